#include "dbrecovery/apps/contact_decoding.h"

#include "dbrecovery/apps/table_reading.h"
#include "dbrecovery/apps/text_conversion.h"

namespace retrivo::dbrecovery {

namespace {

constexpr NameMatch kFts = NameMatch::kFtsSuffix;

// Names as the content table spells them after "c<digits>".
constexpr ColumnRoleSpec kOlderLayout[] = {
    {kContactFirst, 1, {"First"}, kFts},
    {kContactLast, 2, {"Last"}, kFts},
    {kContactOrganization, 7, {"Organization"}, kFts},
    {kContactPhone, 16, {"Phone"}, kFts},
    {kContactEmail, 17, {"Email"}, kFts},
    {kContactAddress, 18, {"Address"}, kFts},
    {kContactSocial, 19, {"SocialProfile"}, kFts},
    {kContactUrl, 20, {"URL"}, kFts},
};
constexpr ColumnRoleSpec kTwelveLayout[] = {
    {kContactFirst, 1, {"First"}, kFts},
    {kContactLast, 2, {"Last"}, kFts},
    {kContactOrganization, 7, {"Organization"}, kFts},
    {kContactPhone, 17, {"Phone"}, kFts},
    {kContactEmail, 18, {"Email"}, kFts},
    {kContactAddress, 19, {"Address"}, kFts},
    {kContactSocial, 20, {"SocialProfile"}, kFts},
    {kContactUrl, 21, {"URL"}, kFts},
};

// Number of characters (code points) of UTF-8 text.
size_t CharacterCount(std::string_view text) {
  size_t count = 0;
  for (char c : text) {
    if ((static_cast<unsigned char>(c) & 0xc0) != 0x80) ++count;
  }
  return count;
}

}  // namespace

ColumnRoles ContactRoles(bool iosTwelveOrLater) {
  return iosTwelveOrLater ? ColumnRoles(kTwelveLayout) : ColumnRoles(kOlderLayout);
}

std::optional<ContactItem> DecodeContact(const DecodedRow& row, const ColumnRoles& roles) {
  ContactItem contact;
  contact.deleted = row.deleted;
  bool clean = true;
  ForEachColumn(row, [&](int p, const ColumnValue& column) {
    if (!column.IsText()) return;
    const std::string_view text = column.Text();
    if (!IsEmptyOrValidText(text)) clean = false;
    if (roles.Is(kContactFirst, p) || roles.Is(kContactLast, p)) contact.name += text;
    if (roles.Is(kContactOrganization, p)) contact.company = text;
    if (roles.Is(kContactPhone, p)) contact.phones = text;
    if (roles.Is(kContactEmail, p)) contact.email = text;
    if (roles.Is(kContactAddress, p)) contact.address = text;
    if (roles.Is(kContactSocial, p)) contact.social = text;
    if (roles.Is(kContactUrl, p)) contact.url = text;
  });
  if (!clean || HasControlCharacter(contact.phones)) return std::nullopt;
  return contact;
}

void ReadContactTable(CSqliteFileParser& parser,
                      const std::function<bool(const DecodedRow&)>& visit) {
  RowHandlers handlers;
  // Live rows teach the column count and the row-id maximum.
  handlers.live = [&](const DecodedRow& row, uint64_t) {
    parser.SetContactColumnCount(static_cast<int32_t>(row.EndColumn()));
    if (row.rowId > parser.ContactRowIdMax()) parser.SetContactRowIdMax(row.rowId);
    return visit(row);
  };
  // Carved rows are read with the live rows' column count (counted in
  // columns: a serial type may take more than one byte), or with the
  // expected column count before any live row was read.
  handlers.carved = [&](std::span<const uint8_t> bytes, int32_t expected) {
    const int32_t learnt = parser.ContactColumnCount();
    const auto row = DecodeCarved(bytes, learnt > 0 ? learnt : expected);
    return row && visit(*row);
  };
  ReadTableRows(parser, kContactTable, handlers);
}

void ReadContactRows(CSqliteFileParser& parser, bool iosTwelveOrLater,
                     std::vector<ContactItem>& contacts) {
  const ColumnRoles roles = SchemaRoles(parser, kContactTable, ContactRoles(iosTwelveOrLater));
  ReadContactTable(parser, [&](const DecodedRow& row) {
    auto contact = DecodeContact(row, roles);
    if (!contact) return false;
    contacts.push_back(std::move(*contact));
    return true;
  });
}

std::string RebuildPhoneText(std::string_view phoneText) {
  std::string rebuilt;
  std::string_view lastNumber;
  size_t start = 0;
  // Only pieces that a space ends are looked at.
  for (size_t space = phoneText.find(' '); space != std::string_view::npos;
       start = space + 1, space = phoneText.find(' ', start)) {
    const std::string_view piece = phoneText.substr(start, space - start);
    if (CharacterCount(piece) < 7) continue;
    if (!lastNumber.empty() && piece[piece.size() - 4] == lastNumber[lastNumber.size() - 4] &&
        piece[piece.size() - 3] == lastNumber[lastNumber.size() - 3]) {
      continue;
    }
    if (!rebuilt.empty()) rebuilt += '\n';
    rebuilt += piece;
    lastNumber = piece;
  }
  return rebuilt;
}

}  // namespace retrivo::dbrecovery
