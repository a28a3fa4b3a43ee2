#include "dbrecovery/chats/chat_table_reader.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "dbrecovery/sqlite/candidate_decoding.h"
#include "dbrecovery/sqlite/deleted_row_recovery.h"
#include "dbrecovery/sqlite/sqlite_file_parser.h"

namespace retrivo::dbrecovery {

namespace {

ChatRow ToChatRow(const DecodedRow& decoded, RowSource source, bool onFreePage) {
  ChatRow row;
  row.source = source;
  row.onFreePage = onFreePage;
  row.rowId = static_cast<int64_t>(decoded.rowId);
  row.columns.resize(decoded.EndColumn());
  for (size_t position = 0; position < decoded.EndColumn(); ++position) {
    if (const ColumnValue* value = decoded.Column(position)) {
      row.columns[position] = ChatColumn{value->serialType, value->bytes};
    }
  }
  return row;
}

// The row of a cell of a b-tree page (the table's, or a free page's).
bool DecodeLive(CSqliteFileParser& parser, const LiveCell& cell, const ChatRowDecoder& decode) {
  CellPayload payload;
  if (parser.ReadCellPayload(cell.page, cell.offset, cell.next, payload) != kStatusOk) return false;
  DecodedRow decoded;
  if (DecodeRecord(payload.Record(), decoded) != kStatusOk) return false;
  decoded.rowId = payload.rowId;
  decoded.deleted = cell.deleted;
  const bool onFreePage = cell.deleted != 0;
  return decode(ToChatRow(decoded, onFreePage ? RowSource::kFreePage : RowSource::kLive,
                          onFreePage));
}

// The row of a record carved from deleted space.
bool DecodeCarved(const CandidateCell& cell, bool onFreePage, const ChatRowDecoder& decode) {
  DecodedRow decoded;
  if (DecodeCandidate(cell.Bytes(), cell.expectedColumnCount, decoded) != kStatusOk) return false;
  return decode(ToChatRow(decoded, RowSource::kCarved, onFreePage));
}

// The root pass alone: the live cells of the table's b-tree, then the
// records carved from its pages.
Status ReadRoots(CSqliteFileParser& parser, std::string_view table, const ChatRowDecoder& decode) {
  std::vector<uint8_t> pageOne = parser.NewPageBuffer();
  if (const Status read = parser.ReadPage(0, pageOne); read != kStatusOk) return read;
  PageKeyMap roots;
  parser.FindRootPages(pageOne, table, roots);
  parser.SetCurrentTable(table);
  const int32_t expectedColumns = ExpectedColumnCount(parser);

  std::vector<uint8_t> root = parser.NewPageBuffer();
  std::vector<uint8_t> leaf = parser.NewPageBuffer();
  for (const auto& [rootIndex, key] : roots) {
    (void)key;
    if (parser.ReadPage(rootIndex, root) != kStatusOk) break;
    CellMap cells;
    (void)parser.CollectLiveCells(root, rootIndex, cells);
    for (const auto& [leafIndex, offsets] : cells) {
      if (parser.ReadPage(leafIndex, leaf) != kStatusOk) continue;
      for (uint16_t offset : offsets) {
        uint32_t next = parser.PageSize();
        for (uint16_t other : offsets) {
          if (other > offset && other < next) next = other;
        }
        (void)DecodeLive(parser, LiveCell{leaf, leafIndex, offset, next, 0}, decode);
      }
    }
    CellMap candidates;
    (void)CollectCandidates(parser, root, rootIndex, candidates);
    for (const auto& [leafIndex, positions] : candidates) {
      if (positions.empty() || parser.ReadPage(leafIndex, leaf) != kStatusOk) continue;
      std::vector<uint16_t> seen;
      for (uint16_t position : positions) {
        if (std::find(seen.begin(), seen.end(), position) != seen.end()) continue;
        seen.push_back(position);
        (void)DecodeCarved(CandidateCell{leaf, leafIndex, position, expectedColumns}, false,
                           decode);
      }
    }
  }
  return kStatusOk;
}

}  // namespace

ChatTableReader::ChatTableReader() : parser_(std::make_unique<CSqliteFileParser>()) {}
ChatTableReader::~ChatTableReader() = default;

Status ChatTableReader::Open(const std::filesystem::path& file) { return parser_->Open(file); }

void ChatTableReader::SetChatMessageColumnCount(int32_t count) {
  parser_->SetChatMessageColumnCount(count);
}

Status ChatTableReader::ReadTable(std::string_view table, TablePasses passes,
                                  const ChatRowDecoder& decode) {
  CSqliteFileParser& parser = *parser_;
  {
    // A file whose first page cannot be read has no tables to look up.
    std::vector<uint8_t> pageOne = parser.NewPageBuffer();
    if (const Status read = parser.ReadPage(0, pageOne); read != kStatusOk) return read;
  }
  if (passes == TablePasses::kRootsOnly) return ReadRoots(parser, table, decode);

  const std::unordered_set<uint32_t> freePages(parser.FreePages().begin(),
                                               parser.FreePages().end());
  const bool freePagesOnly = passes == TablePasses::kFreePagesOnly;
  auto live = [&](const LiveCell& cell) -> Status {
    if (freePagesOnly && cell.deleted == 0) return kStatusMissing;
    return DecodeLive(parser, cell, decode) ? kStatusOk : kStatusMissing;
  };
  auto candidate = [&](const CandidateCell& cell) -> Status {
    const bool onFreePage = freePages.contains(cell.pageIndex);
    if (freePagesOnly && !onFreePage) return kStatusMissing;
    return DecodeCarved(cell, onFreePage, decode) ? kStatusOk : kStatusMissing;
  };
  (void)RecoverTable(parser, table, live, candidate);
  return kStatusOk;
}

}  // namespace retrivo::dbrecovery
