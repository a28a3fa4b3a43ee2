#include "dbrecovery/sqlite/record_finder.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "dbrecovery/sqlite/format.h"

namespace retrivo::dbrecovery {

using format::Get2;
using format::GetVarint;

namespace {

// Bytes of the varint that stores `value`.
size_t VarintLength(uint64_t value) {
  size_t n = 1;
  while (n < 9 && value >= (uint64_t{1} << (7 * n))) ++n;
  return n;
}

}  // namespace

// Content sizes a column of these kinds may take when its serial type is
// lost, with the serial type each size gives (the first kind that fits).
// Text and blob lengths stop where the serial type would need two bytes.
std::vector<RecordFinder::LostType> RecordFinder::LostTypeChoices(uint8_t kinds) {
  std::vector<LostType> choices;
  const bool integer = (kinds & kKindInteger) != 0;
  const bool real = (kinds & kKindReal) != 0;
  if ((kinds & kKindNull) != 0) {
    choices.push_back({0, 0, integer});
  } else if (integer) {
    choices.push_back({8, 0, true});  // 0 or 1: the type byte told which
  }
  if (integer) {
    for (const uint64_t t : {1u, 2u, 3u, 4u, 5u}) {
      choices.push_back({t, uint32_t(format::ContentSize(t)), false});
    }
    choices.push_back({6, 8, real});
  } else if (real) {
    choices.push_back({7, 8, false});
  }
  const bool text = (kinds & kKindText) != 0;
  const bool blob = (kinds & kKindBlob) != 0;
  for (uint32_t length = 0; length <= 57 && (text || blob); ++length) {
    choices.push_back(
        {text ? 13 + 2 * uint64_t(length) : 12 + 2 * uint64_t(length), length, text && blob});
  }
  std::stable_sort(choices.begin(), choices.end(),
                   [](const LostType& a, const LostType& b) { return a.size < b.size; });
  return choices;
}

namespace {

bool IsControl(uint8_t byte) {
  return byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r';
}

}  // namespace

bool IsPlausibleText(std::span<const uint8_t> text, bool cut) {
  for (size_t i = 0; i < text.size();) {
    if (text[i] < 0x80) {
      if (IsControl(text[i])) return false;
      ++i;
      continue;
    }
    const Utf8Character c = DecodeUtf8Character(text.subspan(i));
    if (c.length == 0) return cut && c.truncated;  // a character the cut ended
    if (c.codePoint == 0xFFFD) return false;
    i += c.length;
  }
  return true;
}

namespace {

// Appends the serial types stored in [from, to) of `page` (already checked
// to read) to `types`.
void AppendSerialTypes(std::span<const uint8_t> page, size_t from, size_t to,
                       std::vector<uint64_t>& types) {
  for (size_t pos = from; pos < to;) {
    const format::Varint v = GetVarint(page, pos, to - pos);
    if (v.length == 0) break;
    types.push_back(v.value);
    pos += v.length;
  }
}

}  // namespace

// The serial types of a header: their byte length, their count and the
// body length they call for.
struct RecordFinder::Types {
  size_t bytes = 0;
  int count = 0;
  uint64_t body = 0;
};

RecordFinder::RecordFinder(const RecordShape& shape, uint32_t pageSize, uint32_t usable)
    : shape_(shape),
      pageSize_(pageSize),
      usable_(std::min(usable, pageSize)),
      firstColumnChoices_(shape.Columns() > 0 ? LostTypeChoices(shape.AllowedKinds(0))
                                              : std::vector<LostType>{}) {}

uint64_t RecordFinder::LocalPayload(uint64_t payloadLength) const {
  const uint64_t u = usable_;
  const uint64_t maxLocal = shape_.WithoutRowId() ? (u - 12) * 64 / 255 - 23 : u - 35;
  const uint64_t minLocal = (u - 12) * 32 / 255 - 23;
  if (payloadLength <= maxLocal) return payloadLength;
  const uint64_t k = minLocal + (payloadLength - minLocal) % (u - 4);
  return k <= maxLocal ? k : minLocal;
}

// `count` serial types from `at` (all before `end`), for record positions
// firstPosition.., each of a kind the shape allows there.
bool RecordFinder::ReadTypes(std::span<const uint8_t> page, size_t at, size_t end,
                             int firstPosition, int count, Types& types) const {
  types = Types{};
  size_t pos = at;
  for (int i = 0; i < count; ++i) {
    if (pos >= end) return false;
    const format::Varint v = GetVarint(page, pos, end - pos);
    if (!v.complete || !shape_.Allows(firstPosition + i, v.value)) return false;
    pos += v.length;
    types.body += format::ContentSize(v.value);
  }
  types.bytes = pos - at;
  types.count = count;
  return true;
}

// The serial types that fill [at, headerEnd) exactly: between the shape's
// fewest and full column count, each allowed.
bool RecordFinder::ReadTypesUpTo(std::span<const uint8_t> page, size_t at, size_t headerEnd,
                                 Types& types) const {
  types = Types{};
  size_t pos = at;
  int count = 0;
  while (pos < headerEnd) {
    if (count >= shape_.Columns()) return false;
    const format::Varint v = GetVarint(page, pos, headerEnd - pos);
    if (!v.complete || !shape_.Allows(count, v.value)) return false;
    pos += v.length;
    types.body += format::ContentSize(v.value);
    ++count;
  }
  if (pos != headerEnd || count < shape_.MinColumns()) return false;
  types.bytes = pos - at;
  types.count = count;
  return true;
}

// Places the body of a record whose payload starts at `payloadAt` (where its
// header size is or was) with `headerBytes` of header: its local part, the
// overflow page behind it, and the cut where the region ends first.
bool RecordFinder::Place(std::span<const uint8_t> page, size_t payloadAt, size_t headerBytes,
                         size_t regionEnd, FoundRecord& found) const {
  const uint64_t payload = headerBytes + found.bodyLength;
  if (payload > format::kMaxPayload) return false;
  const uint64_t local = LocalPayload(payload);
  if (local < headerBytes) return false;
  const uint64_t localBody = local - headerBytes;
  const uint64_t bodyAt = payloadAt + headerBytes;
  if (bodyAt > regionEnd) return false;
  found.bodyAt = uint32_t(bodyAt);
  uint64_t claimEnd = bodyAt + localBody;
  found.overflowPage = 0;
  if (local < payload) {
    claimEnd += 4;
    if (claimEnd <= regionEnd) {
      found.overflowPage = format::Get4(page, size_t(bodyAt + localBody));
      if (found.overflowPage == 0) return false;
    }
  }
  found.cut = claimEnd > regionEnd;
  found.bodyOnPage = uint32_t(std::min<uint64_t>(localBody, regionEnd - bodyAt));
  found.end = uint32_t(std::min<uint64_t>(claimEnd, regionEnd));
  return true;
}

bool RecordFinder::TryIntact(std::span<const uint8_t> page, size_t p, size_t end,
                             FoundRecord& found) const {
  const format::Varint payload = GetVarint(page, p, end - p);
  if (!payload.complete || payload.value < 2) return false;
  size_t h = p + payload.length;
  format::Varint rowId;
  if (!shape_.WithoutRowId()) {
    if (h >= end) return false;
    rowId = GetVarint(page, h, end - h);
    if (!rowId.complete) return false;
    h += rowId.length;
  }
  if (h >= end) return false;
  const format::Varint header = GetVarint(page, h, end - h);
  if (!header.complete || header.value <= header.length || header.value > payload.value ||
      header.value > end - h) {
    return false;
  }
  Types types;
  if (!ReadTypesUpTo(page, h + header.length, h + size_t(header.value), types)) return false;
  if (header.value + types.body != payload.value) return false;
  found.form = FoundForm::kIntactCell;
  found.start = uint32_t(p);
  found.rowId = rowId.value;
  found.hasRowId = !shape_.WithoutRowId();
  found.bodyLength = types.body;
  found.firstTypeUnsure = false;
  if (!Place(page, h, size_t(header.value), end, found)) return false;
  found.serialTypes.clear();
  AppendSerialTypes(page, h + header.length, h + header.value, found.serialTypes);
  return true;
}

bool RecordFinder::IntactCellAt(std::span<const uint8_t> page, size_t offset, size_t end,
                                FoundRecord& found) const {
  end = std::min<size_t>(end, std::min<size_t>(page.size(), usable_));
  if (offset + 3 > end) return false;
  if (!TryIntact(page, offset, end, found)) return false;
  found.cut = false;  // a whole cell: its body is all there
  return ValuesPlausible(page, found);
}

// | next (2) | size (2) | ...: a freeblock header, written when the cell was
// freed. `next` named a later freeblock or none; the size covered the cell.
bool RecordFinder::TryFreed(std::span<const uint8_t> page, size_t p, size_t end,
                            FoundRecord& found) const {
  if (p + 5 > end) return false;
  const uint32_t next = Get2(page, p);
  const uint32_t size = Get2(page, p + 2);
  if (next != 0 && (next <= p + 3 || next >= usable_)) return false;
  if (size < 5 || p + size > usable_) return false;
  const size_t blockEnd = std::min<size_t>(p + size, end);
  found.start = uint32_t(p);
  found.hasRowId = false;
  found.rowId = 0;
  found.firstTypeUnsure = false;
  return TryFreedWithHeaderSize(page, p, blockEnd, end, found) ||
         TryFreedTypes(page, p, blockEnd, end, found) ||
         TryFirstTypeLost(page, p, blockEnd, end, found);
}

// The header size survived: right behind the freeblock header, or behind
// the last bytes of a long row id.
bool RecordFinder::TryFreedWithHeaderSize(std::span<const uint8_t> page, size_t p, size_t blockEnd,
                                          size_t end, FoundRecord& found) const {
  const size_t q = p + 4;
  const size_t tails = shape_.WithoutRowId() ? 0 : 5;
  for (size_t tail = 0; tail <= tails; ++tail) {
    if (tail > 0) {
      if (q + tail >= blockEnd) return false;  // no byte left for the header size
      const uint8_t last = page[q + tail - 1];
      if ((last & 0x80) != 0) continue;  // the row id goes on
      bool continued = true;
      for (size_t k = 0; k + 1 < tail; ++k) continued = continued && (page[q + k] & 0x80) != 0;
      if (!continued) break;
    }
    const size_t h = q + tail;
    if (h >= blockEnd) return false;
    const format::Varint header = GetVarint(page, h, blockEnd - h);
    if (!header.complete || header.value <= header.length || header.value > blockEnd - h) {
      if (tail > 0) break;
      continue;
    }
    Types types;
    if (!ReadTypesUpTo(page, h + header.length, h + size_t(header.value), types)) {
      if (tail > 0) break;
      continue;
    }
    // The freeblock header took the payload length and the row id's first
    // bytes: together 4 + tail bytes, the row id at least tail + 1 of them.
    const size_t payloadBytes = VarintLength(header.value + types.body);
    if (payloadBytes >= 4 + tail) return false;
    found.form = FoundForm::kFreedWithHeaderSize;
    found.bodyLength = types.body;
    if (!Place(page, h, size_t(header.value), end, found)) return false;
    if (found.end > blockEnd) {
      // The block was shrunk from its end: what lies behind it is newer.
      found.cut = true;
      found.bodyOnPage = uint32_t(std::max<int64_t>(0, int64_t(blockEnd) - int64_t(found.bodyAt)));
      found.end = uint32_t(blockEnd);
    }
    found.serialTypes.clear();
    AppendSerialTypes(page, h + header.length, h + header.value, found.serialTypes);
    return true;
  }
  return false;
}

// The header size is lost: the serial types start right behind the
// freeblock header. The column count is the one whose record fills the
// block exactly, else the largest that reads.
bool RecordFinder::TryFreedTypes(std::span<const uint8_t> page, size_t p, size_t blockEnd,
                                 size_t end, FoundRecord& found) const {
  const size_t q = p + 4;
  const size_t size = Get2(page, p + 2);
  int chosen = -1;
  Types best;
  for (int count = shape_.Columns(); count >= std::max(1, shape_.MinColumns()); --count) {
    Types types;
    if (!ReadTypes(page, q, blockEnd, 0, count, types)) continue;
    const uint64_t headerSize = types.bytes + VarintLength(types.bytes + 1);
    const uint64_t payload = headerSize + types.body;
    // The 4 bytes held the payload length, the row id and the header size.
    const size_t lost = VarintLength(payload) + VarintLength(headerSize);
    if (shape_.WithoutRowId() ? lost != 4 : lost > 3) continue;
    const uint64_t local = LocalPayload(payload);
    const uint64_t cell = 4 + types.bytes + (local - headerSize) + (local < payload ? 4 : 0);
    if (chosen < 0) {
      chosen = count;
      best = types;
    }
    if (cell == size) {
      chosen = count;
      best = types;
      break;
    }
  }
  if (chosen < 0) return false;
  found.form = FoundForm::kFreedTypes;
  found.bodyLength = best.body;
  const size_t headerSize = best.bytes + VarintLength(best.bytes + 1);
  if (!Place(page, q - (headerSize - best.bytes), headerSize, end, found)) return false;
  if (found.end > blockEnd) {
    found.cut = true;
    found.bodyOnPage = uint32_t(std::max<int64_t>(0, int64_t(blockEnd) - int64_t(found.bodyAt)));
    found.end = uint32_t(blockEnd);
  }
  found.serialTypes.clear();
  AppendSerialTypes(page, q, q + best.bytes, found.serialTypes);
  return true;
}

// The freeblock header also took the first serial type: rebuild it from
// what column 0 may hold and the sizes that fit. Each size is judged by
// what lies where the record would end: the end of its freeblock (the block
// held this cell alone) is best, then an intact cell, then another freed
// cell's header whose block ends within this one; among equals, the type
// the table's rows hold most often there. When the block was shrunk from its
// end, its size tells nothing and only that type can be taken.
bool RecordFinder::TryFirstTypeLost(std::span<const uint8_t> page, size_t p, size_t blockEnd,
                                    size_t end, FoundRecord& found) const {
  if (shape_.Columns() < 2) return false;
  const size_t q = p + 4;
  const size_t size = Get2(page, p + 2);
  const std::vector<LostType>& choices = firstColumnChoices_;
  if (choices.empty()) return false;
  const int typical = TypicalFirstType();
  for (int count = shape_.Columns(); count >= std::max(2, shape_.MinColumns()); --count) {
    Types rest;
    if (!ReadTypes(page, q, blockEnd, 1, count - 1, rest)) continue;
    // One byte each for the header size and the lost type.
    const uint64_t headerSize = 2 + rest.bytes;
    if (headerSize >= 128) continue;
    const bool shrunk = size < 4 + rest.bytes + rest.body;
    const LostType* pick = nullptr;
    int best = 0;
    for (const LostType& choice : choices) {
      const uint64_t payload = headerSize + choice.size + rest.body;
      // Row id tables: the payload length and the row id took a byte each.
      // WITHOUT ROWID: the payload length took two.
      if (shape_.WithoutRowId() ? (payload < 128 || payload > 16383) : payload > 127) continue;
      const uint64_t cellEnd = q + rest.bytes + choice.size + rest.body;
      int score = 0;
      if (shrunk) {
        score = int(choice.serialType) == typical ? 1 : 0;
      } else if (cellEnd == p + size) {
        score = 8;
      } else if (cellEnd < blockEnd) {
        FoundRecord next;
        if (TryIntact(page, size_t(cellEnd), blockEnd, next)) {
          score = 6;
        } else if (FreedCellHeaderAt(page, size_t(cellEnd), blockEnd)) {
          score = 4;
        }
      }
      if (score > 0 && int(choice.serialType) == typical) ++score;
      if (score > best) {
        best = score;
        pick = &choice;
      }
    }
    if (pick == nullptr) continue;
    found.form = FoundForm::kFreedFirstTypeLost;
    found.firstTypeUnsure = pick->unsure && int(pick->serialType) != typical;
    found.bodyLength = pick->size + rest.body;
    if (!Place(page, q - 2, size_t(headerSize), end, found)) return false;
    found.bodyAt = uint32_t(q + rest.bytes);
    found.serialTypes.clear();
    found.serialTypes.push_back(pick->serialType);
    AppendSerialTypes(page, q, q + rest.bytes, found.serialTypes);
    const uint64_t claimEnd = uint64_t(found.bodyAt) + found.bodyLength;
    found.cut = claimEnd > std::min(blockEnd, end);
    found.end = uint32_t(std::min<uint64_t>(claimEnd, std::min(blockEnd, end)));
    found.bodyOnPage = found.end - found.bodyAt;
    return true;
  }
  return false;
}

// A freed cell's freeblock header at `p`, inside a block that ends at
// `blockEnd`, with serial types the shape allows
// behind it: all of them, all but the first, or a header size and its types
// a few bytes in (the rest of a row id, or of a cell written over and freed
// again).
bool RecordFinder::FreedCellHeaderAt(std::span<const uint8_t> page, size_t p,
                                     size_t blockEnd) const {
  if (p + 5 > blockEnd) return false;
  const uint32_t next = Get2(page, p);
  const uint32_t size = Get2(page, p + 2);
  if (next != 0 && (next <= p + 3 || next >= usable_)) return false;
  if (size < 5 || p + size > usable_) return false;
  // Its size may be older than the block it lies in (that block was shrunk
  // since): only what lies within both is read.
  const size_t inner = std::min<size_t>(p + size, blockEnd);
  Types types;
  const int columns = shape_.Columns();
  if (ReadTypes(page, p + 4, inner, 0, columns, types) ||
      ReadTypes(page, p + 4, inner, 1, columns - 1, types)) {
    return true;
  }
  FoundRecord record;
  for (size_t skip = 0; skip <= 6 && p + 4 + skip < inner; ++skip) {
    if (TryHeaderOnly(page, p + 4 + skip, inner, record)) return true;
  }
  return false;
}

// The first serial type live rows hold most often, else the one records
// found whole hold most often, else -1.
int RecordFinder::TypicalFirstType() const {
  const int live = shape_.TypicalSerialType(0);
  if (live >= 0) return live;
  const auto most = std::max_element(foundFirstTypes_.begin(), foundFirstTypes_.end());
  return *most > 0 ? int(most - foundFirstTypes_.begin()) : -1;
}

// | H | serial types | body | with nothing before it that reads.
bool RecordFinder::TryHeaderOnly(std::span<const uint8_t> page, size_t p, size_t end,
                                 FoundRecord& found) const {
  const format::Varint header = GetVarint(page, p, end - p);
  if (!header.complete || header.value <= header.length || header.value > end - p) return false;
  Types types;
  if (!ReadTypesUpTo(page, p + header.length, p + size_t(header.value), types)) return false;
  if (types.count != shape_.Columns()) return false;
  found.form = FoundForm::kHeaderOnly;
  found.start = uint32_t(p);
  found.hasRowId = false;
  found.rowId = 0;
  found.firstTypeUnsure = false;
  found.bodyLength = types.body;
  if (!Place(page, p, size_t(header.value), end, found)) return false;
  found.serialTypes.clear();
  AppendSerialTypes(page, p + header.length, p + header.value, found.serialTypes);
  return true;
}

// Whether the values found on the page could be a row: texts read as
// text, reals are numbers, and something other than the alias is there.
bool RecordFinder::ValuesPlausible(std::span<const uint8_t> page, const FoundRecord& found) const {
  size_t at = found.bodyAt;
  const size_t onPage = size_t(found.bodyAt) + found.bodyOnPage;
  int values = 0;
  for (size_t i = 0; i < found.serialTypes.size(); ++i) {
    const uint64_t t = found.serialTypes[i];
    const uint64_t size = format::ContentSize(t);
    if (at >= onPage) break;
    const size_t have = size_t(std::min<uint64_t>(size, onPage - at));
    const bool whole = have == size;
    const auto content = page.subspan(at, have);
    const uint8_t kind = KindOfSerialType(t);
    if (kind == kKindText) {
      if (!IsPlausibleText(content, !whole)) return false;
      if (have > 0) ++values;
    } else if (kind == kKindReal) {
      if (!whole) break;
      uint64_t bits = 0;
      for (const uint8_t b : content) bits = bits << 8 | b;
      if (!std::isfinite(std::bit_cast<double>(bits))) return false;
      ++values;
    } else if (kind == kKindInteger || kind == kKindBlob) {
      if (whole && int(i) != shape_.AliasColumn()) ++values;
    }
    at += have;
  }
  return values > 0;
}

void RecordFinder::FindInRegion(std::span<const uint8_t> page, size_t begin, size_t end,
                                std::vector<FoundRecord>& found) const {
  end = std::min<size_t>(end, std::min<size_t>(page.size(), usable_));
  if (begin + 3 > end) return;
  std::vector<FoundRecord> matches;
  FoundRecord record;
  for (size_t p = begin; p + 3 <= end; ++p) {
    if (page[p] == 0 && page[p + 1] == 0 && page[p + 2] == 0) {
      // No form starts with three zero bytes but a freeblock header whose
      // size is in its fourth: jump to three bytes before the next non-zero.
      size_t nonZero = p + 3;
      while (nonZero < end && page[nonZero] == 0) ++nonZero;
      if (nonZero > p + 3) {
        p = nonZero - 4;
        continue;
      }
    }
    if (TryIntact(page, p, end, record) && ValuesPlausible(page, record)) {
      matches.push_back(record);
    }
    if (TryFreed(page, p, end, record) && ValuesPlausible(page, record)) {
      matches.push_back(record);
    }
    if (TryHeaderOnly(page, p, end, record) && !record.cut && ValuesPlausible(page, record)) {
      matches.push_back(record);
    }
  }
  std::stable_sort(matches.begin(), matches.end(), [](const FoundRecord& a, const FoundRecord& b) {
    if (a.form != b.form) return a.form > b.form;
    if (a.cut != b.cut) return !a.cut;
    return a.start < b.start;
  });
  std::vector<std::pair<uint32_t, uint32_t>> taken;
  for (FoundRecord& match : matches) {
    const bool overlaps = std::any_of(taken.begin(), taken.end(), [&](const auto& range) {
      return match.start < range.second && range.first < match.end;
    });
    if (overlaps) continue;
    taken.emplace_back(match.start, match.end);
    if (match.form != FoundForm::kFreedFirstTypeLost && !match.serialTypes.empty() &&
        match.serialTypes[0] < foundFirstTypes_.size()) {
      ++foundFirstTypes_[match.serialTypes[0]];
    }
    found.push_back(std::move(match));
  }
}

namespace {

// Length of the text without a character the cut left incomplete at its end.
size_t WholeCharacters(std::span<const uint8_t> text) {
  size_t n = text.size();
  size_t back = 0;
  while (back < n && back < 3 && (text[n - 1 - back] & 0xC0) == 0x80) ++back;
  if (back == n) return n;
  const uint8_t lead = text[n - 1 - back];
  const size_t need = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  return need > back ? n - 1 - back : n;
}

}  // namespace

bool DecodeFoundRecord(const CSqliteFileParser& parser, std::span<const uint8_t> page,
                       const FoundRecord& found, const OverflowPageUseOf& useOf,
                       std::vector<uint8_t>& buffer, DecodedRow& row, bool& partial,
                       size_t& wholeColumns) {
  row.columns.clear();
  row.firstColumn = 0;
  row.deleted = 1;
  row.rowId = found.hasRowId ? found.rowId : 0;
  partial = found.cut || found.firstTypeUnsure;
  wholeColumns = 0;
  if (found.bodyAt > page.size()) return false;
  std::span<const uint8_t> body =
      page.subspan(found.bodyAt, std::min<size_t>(found.bodyOnPage, page.size() - found.bodyAt));
  // Body bytes the freelist wrote over, as [from, to) ranges.
  std::vector<std::pair<size_t, size_t>> damaged;
  if (found.overflowPage != 0 && !found.cut) {
    buffer.assign(body.begin(), body.end());
    const uint32_t pageSize = parser.PageSize();
    const uint32_t usable = parser.UsableSize();
    std::vector<uint8_t> overflow(pageSize);
    std::vector<uint32_t> seen;
    uint64_t remaining = found.bodyLength - body.size();
    for (uint32_t next = found.overflowPage; remaining > 0 && next != 0;) {
      if (next > parser.PageCount() || std::find(seen.begin(), seen.end(), next) != seen.end()) {
        break;
      }
      const OverflowPageUse use = useOf(next - 1);
      if (use == OverflowPageUse::kTaken || parser.ReadPage(next - 1, overflow) != kStatusOk) break;
      seen.push_back(next);
      const size_t take = size_t(std::min<uint64_t>(remaining, usable - 4));
      if (use == OverflowPageUse::kFreelistTrunk) {
        const size_t leaves = std::min<size_t>(format::Get4(overflow, 4), pageSize / 4 - 2);
        damaged.emplace_back(buffer.size(), buffer.size() + std::min(take, 4 + 4 * leaves));
      }
      buffer.insert(buffer.end(), overflow.begin() + 4, overflow.begin() + 4 + long(take));
      remaining -= take;
      next = use == OverflowPageUse::kFreelistTrunk ? 0 : format::Get4(overflow, 0);
    }
    body = buffer;
  }
  // The first damaged byte in [from, to), or `to`.
  const auto intactUpTo = [&](size_t from, size_t to) {
    for (const auto& [begin, finish] : damaged) {
      if (begin < to && finish > from) return std::max(begin, from);
    }
    return to;
  };
  size_t at = 0;
  bool reached = true;  // every column so far is whole
  for (const uint64_t t : found.serialTypes) {
    ColumnValue value;
    value.serialType = t;
    const uint64_t size = format::ContentSize(t);
    const uint8_t kind = KindOfSerialType(t);
    const bool onPage = at + size <= body.size();
    const size_t intact = onPage ? intactUpTo(at, at + size_t(size)) : body.size();
    if (onPage && intact == at + size) {
      const auto content = body.subspan(at, size_t(size));
      value.bytes = content;
      if (kind == kKindNull) {
        value.kind = ColumnKind::kNull;
      } else if (kind == kKindText) {
        value.kind = ColumnKind::kText;
      } else if (kind == kKindBlob) {
        value.kind = ColumnKind::kBlob;
      } else if (kind == kKindReal) {
        uint64_t bits = 0;
        for (const uint8_t b : content) bits = bits << 8 | b;
        value.kind = ColumnKind::kReal;
        value.real = std::bit_cast<double>(bits);
      } else {
        value.kind = ColumnKind::kInteger;
        if (t == 8 || t == 9) {
          value.integer = t == 9 ? 1 : 0;
        } else {
          uint64_t v = (content[0] & 0x80) ? ~uint64_t{0} : 0;
          for (const uint8_t b : content) v = v << 8 | b;
          value.integer = int64_t(v);
        }
      }
    } else {
      // Cut by the end of what was found, or crossed by overwritten bytes.
      if (reached) wholeColumns = row.columns.size();
      reached = false;
      partial = true;
      const size_t keep = std::min(intact, body.size());
      if ((kind == kKindText || kind == kKindBlob) && at < keep) {
        value.kind = kind == kKindText ? ColumnKind::kText : ColumnKind::kBlob;
        value.bytes = body.subspan(at, keep - at);
        if (kind == kKindText) value.bytes = value.bytes.first(WholeCharacters(value.bytes));
      } else {
        value.kind = ColumnKind::kNull;
        value.serialType = 0;
      }
    }
    at += size_t(size);
    row.columns.push_back(value);
  }
  if (reached) wholeColumns = row.columns.size();
  return !row.columns.empty() && !body.empty();
}

}  // namespace retrivo::dbrecovery
