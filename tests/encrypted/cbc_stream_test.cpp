// Known answers for the file cipher (AES-256-CBC, zero IV, padding) and its
// streaming across chunk boundaries.
#include "tools/decrypt/cbc_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "backup_fixture.h"

namespace retrivo::backupcrypto {
namespace {

namespace fs = std::filesystem;
using testing::PatternBytes;
using testing::ReadFile;
using testing::TempFolder;
using testing::WriteFile;

// The 32-byte key's bytes count up from first, for example 0x01..0x20 for Counting(1).
Bytes Counting(uint8_t first) {
  Bytes out(32);
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(first + i);
  return out;
}

// Runs the cipher from file `in` to file `out`.
CbcOutcome RunCipher(bool decrypt, const Bytes& key, const fs::path& in, const fs::path& out,
                     uint64_t* written = nullptr) {
  const int from = ::open(in.c_str(), O_RDONLY);
  const int to = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  CbcStream cbc;
  uint64_t n = 0;
  // Only Decrypt reports the number of bytes written, so n stays 0 after encryption.
  const CbcOutcome outcome = decrypt ? cbc.Decrypt(key, from, to, n) : cbc.Encrypt(key, from, to);
  ::close(from);
  ::close(to);
  if (written) *written = n;
  return outcome;
}

// "hello world\n" has 12 bytes and pads to one 16-byte block (32 hex digits). The exactly 16-byte
// plaintext gains a whole padding block and becomes 32 bytes.
TEST(CbcStream, MatchesKnownCiphertexts) {
  struct Case {
    uint8_t keyStart;
    std::string plain;
    const char* cipher;
  } cases[] = {
      {0x60, "hello world\n", "c17e131eda3689dd47bf73e5f2d79ee6"},
      {0x60, "0123456789abcdef",
       "d65b3941f1775c6ad8d831ac4b4c32db1d12bae27e137aa1504433e8bdd0c1e4"},
      {0xA0, std::string("SQLite format 3\0", 16),
       "190e35904dabff150caeac1e7d3eef195b408f37da758768aa819d015a6e5620"},
  };
  TempFolder temp;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cipher);
    WriteFile(temp.path() / "plain", c.plain);
    ASSERT_EQ(RunCipher(false, Counting(c.keyStart), temp.path() / "plain", temp.path() / "cipher"),
              CbcOutcome::kOk);
    EXPECT_EQ(ToHex(AsBytes(ReadFile(temp.path() / "cipher"))), c.cipher);
    uint64_t written = 0;
    ASSERT_EQ(RunCipher(true, Counting(c.keyStart), temp.path() / "cipher", temp.path() / "back",
                        &written),
              CbcOutcome::kOk);
    EXPECT_EQ(ReadFile(temp.path() / "back"), c.plain);
    EXPECT_EQ(written, c.plain.size());
  }
}

TEST(CbcStream, StreamsAroundChunkBoundaries) {
  TempFolder temp;
  const Bytes key = Counting(1);
  const size_t chunk = CbcStream::kChunkBytes;
  // The sizes fall just below, at and just past one chunk, past two chunks, and at zero, so both
  // the padding and the chunk seams are exercised.
  for (size_t n : {size_t{0}, chunk - 16, chunk - 1, chunk, chunk + 1, 2 * chunk + 17}) {
    SCOPED_TRACE(n);
    const std::string plain = PatternBytes(n, static_cast<uint32_t>(n));
    WriteFile(temp.path() / "plain", plain);
    ASSERT_EQ(RunCipher(false, key, temp.path() / "plain", temp.path() / "cipher"),
              CbcOutcome::kOk);
    // Padding always adds 1 to 16 bytes; for example, n = 0 gives a single 16-byte block.
    EXPECT_EQ(fs::file_size(temp.path() / "cipher"), (n / 16 + 1) * 16);
    ASSERT_EQ(RunCipher(true, key, temp.path() / "cipher", temp.path() / "back"), CbcOutcome::kOk);
    EXPECT_TRUE(ReadFile(temp.path() / "back") == plain);
  }
  // Empty ciphertext: empty output. A wrong key size: refused.
  WriteFile(temp.path() / "empty", "");
  EXPECT_EQ(RunCipher(true, key, temp.path() / "empty", temp.path() / "back"), CbcOutcome::kOk);
  EXPECT_EQ(fs::file_size(temp.path() / "back"), 0u);
  // This reuses the "cipher" file from the last loop pass; a 16-byte key is refused before any
  // output is produced.
  EXPECT_EQ(RunCipher(true, Bytes(16), temp.path() / "cipher", temp.path() / "back"),
            CbcOutcome::kCipherError);
}

}  // namespace
}  // namespace retrivo::backupcrypto
