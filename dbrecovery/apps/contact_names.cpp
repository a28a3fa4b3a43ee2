/*
 * Builds a lookup from address-book contacts to their names: Index adds live contacts before
 * deleted ones, and Add stores each name once, then files its e-mail addresses under their
 * lower-case form and its phone numbers by bucket. Phones without digits are filed under their
 * exact text. NameOf picks the map by the kind of address and, for numbers, compares only the
 * entries of the matching bucket, returning the first that SameNumberDigits accepts.
 */
#include "dbrecovery/apps/contact_names.h"

#include "dbrecovery/apps/contacts_db.h"
#include "dbrecovery/apps/phone_numbers.h"

namespace retrivo::dbrecovery {

namespace {

// The bucket of a number: numbers that may be the same share it (the last
// digits every rule of SameNumberDigits compares), short codes have their own.
std::string NumberBucket(std::string_view digits) {
  // The "#" prefix keeps short codes out of the buckets of longer numbers, whose keys are digits
  // only, so a short code can meet only an identical short code.
  if (digits.size() < kMinSubscriberDigits) return "#" + std::string(digits);
  return std::string(digits.substr(digits.size() - (kMinSubscriberDigits - 1)));
}

// Calls visit(line) for each non-empty line of a one-value-a-line field.
template <typename Visit>
void ForEachLine(std::string_view field, Visit&& visit) {
  size_t start = 0;
  // Using <= lets an empty field or a trailing newline end cleanly: the final pass finds no text,
  // visits nothing, and start passes the size.
  while (start <= field.size()) {
    size_t end = field.find('\n', start);
    if (end == std::string_view::npos) end = field.size();
    if (end > start) visit(field.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace

ContactNames::ContactNames(std::span<const ContactItem> contacts) {
  Index(contacts);
}

Status ContactNames::Load(const std::filesystem::path& contactsDb, bool iosTwelveOrLater) {
  std::vector<ContactItem> contacts;
  uint64_t largestRowId = 0;
  const Status status = ReadAddressBook(contactsDb, iosTwelveOrLater, contacts, largestRowId);
  // Indexing runs even when the read fails; the list is then empty and NameOf answers "" for every
  // address.
  Index(contacts);
  return status;
}

void ContactNames::Index(std::span<const ContactItem> contacts) {
  // Live contacts go in first, so their names get lower indexes and win both the first-come map
  // entries and the list-order search in a bucket.
  for (const int deleted : {0, 1}) {
    for (const ContactItem& contact : contacts) {
      if ((contact.deleted != 0) == (deleted != 0)) Add(contact);
    }
  }
}

void ContactNames::Add(const ContactItem& contact) {
  if (contact.name.empty()) return;
  // Taken before the push, so it is the index the new name gets.
  const auto who = static_cast<uint32_t>(names_.size());
  names_.push_back(contact.name);
  ForEachLine(contact.phones, [&](std::string_view phone) { AddPhone(phone, who); });
  ForEachLine(contact.email, [&](std::string_view email) {
    emails_.emplace(LowerAscii(email), who);  // the first one given keeps an address
  });
}

void ContactNames::AddPhone(std::string_view phone, uint32_t who) {
  std::string digits = NumberDigits(phone);
  if (digits.empty()) {
    // A phone field with no digits, such as a sender name, can only match the same text exactly.
    texts_.emplace(std::string(phone), who);
    return;
  }
  // Entries keep insertion order, so live contacts precede deleted ones among candidates for the
  // same number.
  numbers_[NumberBucket(digits)].push_back({std::move(digits), who});
}

std::string ContactNames::NameOf(std::string_view address) const {
  if (address.empty()) return {};
  if (IsEmailAddress(address)) {
    const auto found = emails_.find(LowerAscii(address));
    return found != emails_.end() ? names_[found->second] : std::string();
  }
  const std::string digits = NumberDigits(address);
  if (digits.empty()) {
    const auto found = texts_.find(std::string(address));
    return found != texts_.end() ? names_[found->second] : std::string();
  }
  const auto bucket = numbers_.find(NumberBucket(digits));
  if (bucket == numbers_.end()) return {};
  for (const NumberEntry& entry : bucket->second) {
    if (SameNumberDigits(digits, entry.digits)) return names_[entry.who];
  }
  return {};
}

}  // namespace retrivo::dbrecovery
