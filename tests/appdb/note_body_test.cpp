// The protocol buffers wire reader, gzip inflation and the note body decoder
// of the newer notes store, on bytes built by hand from the formats'
// descriptions.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "dbrecovery/apps/note_body_decoding.h"
#include "dbrecovery/apps/protobuf_wire.h"
#include "dbrecovery/apps/zlib_inflate.h"
#include "note_body_fixtures.h"

using namespace retrivo::dbrecovery;
using namespace appdb_test;

namespace {

TEST(ProtobufWire, VarintExamples) {
  struct Case {
    Bytes bytes;
    std::optional<uint64_t> value;
    size_t len;
  };
  const Case cases[] = {
      {{0x00}, 0, 1},
      {{0x01}, 1, 1},
      {{0x7f}, 127, 1},
      {{0x80, 0x01}, 128, 2},
      {{0x8f, 0x03}, 399, 2},
      {{0xff, 0xff, 0xff, 0xff, 0x0f}, 4294967295u, 5},
      {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}, UINT64_MAX, 10},
      {{0x80, 0x80}, std::nullopt, 0},  // runs past the bytes
      {{}, std::nullopt, 0},
      // a tenth byte holding more than bit 63, and an eleventh byte
      {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x02}, std::nullopt, 0},
      {{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    const auto read = ProtobufReader::ReadVarint(c.bytes, 0);
    ASSERT_EQ(read.has_value(), c.value.has_value()) << ::testing::PrintToString(c.bytes);
    if (!read) continue;
    EXPECT_EQ(read->value, *c.value);
    EXPECT_EQ(read->len, c.len);
  }
}

TEST(ProtobufWire, WalksEveryWireType) {
  const Bytes message = Concat({
      VarintField(1, 150),                                        // 08 96 01
      {0x11, 1, 2, 3, 4, 5, 6, 7, 8},                             // field 2, I64
      LenField(3, BytesOf("abc")),                                // field 3, LEN
      {0x25, 0x78, 0x56, 0x34, 0x12},                             // field 4, I32
      Concat({Varint(uint64_t{536870911} << 3 | 0), Varint(7)}),  // largest number
  });
  ProtobufReader reader(message);
  auto f = reader.Next();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->number, 1u);
  EXPECT_EQ(f->type, WireType::kVarint);
  EXPECT_EQ(f->value, 150u);
  f = reader.Next();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->type, WireType::kFixed64);
  EXPECT_EQ(f->value, 0x0807060504030201u);
  f = reader.Next();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->type, WireType::kLengthDelimited);
  EXPECT_EQ(std::string(f->bytes.begin(), f->bytes.end()), "abc");
  f = reader.Next();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->type, WireType::kFixed32);
  EXPECT_EQ(f->value, 0x12345678u);
  f = reader.Next();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->number, 536870911u);
  EXPECT_FALSE(reader.Next());
  EXPECT_FALSE(reader.Damaged());
}

TEST(ProtobufWire, DamageEndsTheWalk) {
  const Bytes cases[] = {
      {0x00, 0x01},                                                  // field number 0
      {0x0b, 0x00},                                                  // wire type 3 (group start)
      {0x0c},                                                        // wire type 4 (group end)
      {0x0e, 0x00},                                                  // wire type 6
      {0x08},                                                        // varint missing
      {0x09, 1, 2, 3},                                               // I64 cut short
      {0x0d, 1, 2},                                                  // I32 cut short
      {0x12, 0x05, 'a', 'b'},                                        // LEN past the end
      {0x12, 0x80},                                                  // LEN length cut short
      {0x12, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},  // huge length
      {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01},  // key too long
      Concat({Varint(uint64_t{536870912} << 3 | 0), Varint(1)}),           // number beyond 2^29 - 1
  };
  for (const Bytes& bytes : cases) {
    ProtobufReader reader(bytes);
    EXPECT_FALSE(reader.Next()) << ::testing::PrintToString(bytes);
    EXPECT_TRUE(reader.Damaged());
    EXPECT_FALSE(reader.Next());
  }
  // A field before the damage is still read; the search stops at it.
  const Bytes tail = Concat({LenField(2, BytesOf("kept")), {0x0b}});
  ASSERT_TRUE(FindLengthDelimited(tail, 2));
  EXPECT_FALSE(FindLengthDelimited(tail, 3));
}

TEST(ProtobufWire, PathThroughEmbeddedMessagesAndCutTails) {
  const Bytes message = NoteMessage("Title\nBody");
  const auto text = FindPath(message, {2, 3, 2});
  ASSERT_TRUE(text);
  EXPECT_EQ(std::string(text->bytes.begin(), text->bytes.end()), "Title\nBody");
  EXPECT_FALSE(text->cut);
  EXPECT_FALSE(FindPath(message, {2, 4, 2}));
  EXPECT_FALSE(FindPath(message, {1}));  // field 1 is a varint, not LEN

  // Cut after 5 bytes of the text: whole-message reading refuses, cut
  // reading gives the 5 bytes.
  const Bytes cut(message.begin(), message.end() - 5);
  EXPECT_FALSE(FindPath(cut, {2, 3, 2}));
  const auto part = FindPath(cut, {2, 3, 2}, ProtobufTail::kCut);
  ASSERT_TRUE(part);
  EXPECT_TRUE(part->cut);
  EXPECT_EQ(std::string(part->bytes.begin(), part->bytes.end()), "Title");
}

TEST(ZlibInflate, GzipZlibCutDamagedAndCapped) {
  const Bytes plain = BytesOf(std::string(5000, 'x') + "end");
  const Bytes gzip = Gzip(plain);
  ASSERT_TRUE(LooksLikeGzip(gzip));

  Inflated whole = InflateGzipOrZlib(gzip);
  EXPECT_EQ(whole.end, InflateEnd::kComplete);
  EXPECT_EQ(whole.bytes, plain);

  // zlib format (78 DA) is told by its header as well.
  Bytes zlibStream(compressBound(plain.size()));
  uLongf zlibSize = zlibStream.size();
  ASSERT_EQ(compress2(zlibStream.data(), &zlibSize, plain.data(), plain.size(), 9), Z_OK);
  zlibStream.resize(zlibSize);
  EXPECT_EQ(InflateGzipOrZlib(zlibStream).bytes, plain);

  const Bytes cut(gzip.begin(), gzip.begin() + static_cast<ptrdiff_t>(gzip.size() / 2));
  const Inflated part = InflateGzipOrZlib(cut);
  EXPECT_EQ(part.end, InflateEnd::kCutShort);

  Bytes damaged = gzip;
  damaged[12] ^= 0xff;
  damaged[13] ^= 0xff;
  EXPECT_NE(InflateGzipOrZlib(damaged).end, InflateEnd::kComplete);
  EXPECT_EQ(InflateGzipOrZlib(BytesOf("not compressed at all")).end, InflateEnd::kDamaged);
  EXPECT_EQ(InflateGzipOrZlib({}).end, InflateEnd::kDamaged);

  const Inflated capped = InflateGzipOrZlib(gzip, 1000);
  EXPECT_EQ(capped.end, InflateEnd::kTooLarge);
  EXPECT_EQ(capped.bytes.size(), 1000u);

  // A stream that inflates to far more than it is stays within the cap.
  const Bytes bomb = Gzip(Bytes(size_t{8} << 20, 0));
  EXPECT_EQ(InflateGzipOrZlib(bomb, size_t{1} << 20).bytes.size(), size_t{1} << 20);
}

TEST(NoteBody, TextOfAnUnlockedBody) {
  const NoteBody body = DecodeNoteBody(Gzip(NoteMessage("My iOS 17 Note\nTest note 1", {""})));
  EXPECT_EQ(body.kind, NoteBodyKind::kText);
  EXPECT_EQ(body.text, "My iOS 17 Note\nTest note 1");
  EXPECT_FALSE(body.cut);
  EXPECT_EQ(NoteTitleOfText(body.text), "My iOS 17 Note");
}

TEST(NoteBody, AttachmentsAreNamedInPlace) {
  // U+FFFC stands for each attachment; its run names its type.
  const NoteBody body = DecodeNoteBody(Gzip(NoteMessage(
      "Trip\n\xEF\xBF\xBC and \xEF\xBF\xBC\xEF\xBF\xBC", {"public.jpeg", "com.apple.drawing.2"})));
  EXPECT_EQ(body.text,
            "Trip\n[attachment: public.jpeg] and [attachment: com.apple.drawing.2][attachment]");
}

TEST(NoteBody, LockedDamagedAndCutBodies) {
  // Locked bodies: AES-GCM bytes, or an archived key ("bplist00").
  EXPECT_EQ(DecodeNoteBody(Bytes{0x25, 0xff, 0x10, 0x00}).kind, NoteBodyKind::kNotGzip);
  EXPECT_EQ(DecodeNoteBody(BytesOf("bplist00\xd4\x01\x02")).kind, NoteBodyKind::kNotGzip);
  EXPECT_EQ(DecodeNoteBody({}).kind, NoteBodyKind::kNotGzip);
  // A gzip stream of something else.
  EXPECT_EQ(DecodeNoteBody(Gzip(BytesOf("plain text"))).kind, NoteBodyKind::kDamaged);
  EXPECT_EQ(DecodeNoteBody(Gzip(LenField(2, LenField(4, BytesOf("x"))))).kind,
            NoteBodyKind::kDamaged);

  // A stream cut short (its row's tail lost) gives the text up to the cut,
  // without a half character.
  std::string text = "Shopping\n";
  for (int i = 0; i < 300; ++i) text += "item " + std::to_string(i * 7919 % 1000) + " \xC3\xA9\n";
  const Bytes gzip = Gzip(NoteMessage(text));
  for (size_t keep : {gzip.size() - 9, gzip.size() * 2 / 3, gzip.size() / 3}) {
    SCOPED_TRACE(keep);
    const NoteBody part = DecodeNoteBody(Bytes(gzip.begin(), gzip.begin() + keep));
    ASSERT_EQ(part.kind, NoteBodyKind::kText);
    EXPECT_TRUE(part.cut);
    EXPECT_FALSE(part.text.empty());
    EXPECT_TRUE(text.starts_with(part.text));
  }
}

TEST(NoteBody, TitleOfText) {
  EXPECT_EQ(NoteTitleOfText("First line\r\nsecond"), "First line");
  EXPECT_EQ(NoteTitleOfText(""), "");
  // At most 200 bytes, not cutting a character in two.
  const std::string longLine = std::string(199, 'a') + "\xC3\xA9" + "tail";
  EXPECT_EQ(NoteTitleOfText(longLine), std::string(199, 'a'));
}

}  // namespace
