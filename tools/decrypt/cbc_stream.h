// AES-256-CBC over whole files, streamed in fixed chunks: memory stays the
// same whatever the file size.
//
// Every encrypted file of a backup (and the newer generation's Manifest.db)
// is AES-256-CBC with an all-zero IV over the plain bytes padded PKCS#7-style:
//
//   plain bytes | n bytes of value n  (1 <= n <= 16; a full block when the
//                                      length is already a multiple of 16)
//
// The padding, not the size a manifest records, says where the file ends.
// The decryptor holds the last plain block back until the input ends, checks
// the padding there and strips it; a file whose padding is not valid keeps
// all its bytes (a damaged end is better than a lost file) and is reported.
//
// The one exception is the newer generation's Manifest.db: the phone encrypts
// its whole pages without any padding (8192 bytes stay 8192 bytes), so its
// last block is page bytes. Its caller asks for every byte (kKeepAll) and
// decides from the database's own page size where the file ends.
#pragma once

#include <cstdint>
#include <memory>

#include "tools/decrypt/bytes.h"

namespace retrivo::backupcrypto {

enum class CbcOutcome {
  kOk,
  kBadPadding,     // decrypted, padding invalid: all bytes kept
  kNotBlockSized,  // input length not a multiple of 16: nothing useful written
  kReadError,
  kWriteError,
  kCipherError,
};

const char* Describe(CbcOutcome outcome);

// The length of a valid PKCS#7 padding at the end of the 16-byte
// `lastBlock` (1..16), or 0 when it holds none.
size_t PaddingLength(ByteView lastBlock);

// What Decrypt does with the last block.
enum class CbcPadding {
  kStrip,    // PKCS#7: checked and removed (kBadPadding keeps it when invalid)
  kKeepAll,  // no padding expected: every decrypted byte is written
};

// Reusable chunk buffers and cipher context.
class CbcStream {
 public:
  static constexpr size_t kChunkBytes = size_t{1} << 20;  // a multiple of 16

  CbcStream();
  ~CbcStream();
  CbcStream(const CbcStream&) = delete;
  CbcStream& operator=(const CbcStream&) = delete;

  // Decrypts everything readable from `inFd` with the 32-byte `key` and an
  // all-zero IV into `outFd`. `bytesOut` receives the plain length written.
  CbcOutcome Decrypt(ByteView key, int inFd, int outFd, uint64_t& bytesOut,
                     CbcPadding padding = CbcPadding::kStrip);

  // Encrypts everything readable from `inFd` into `outFd`, padded (kStrip)
  // or, with kKeepAll, unpadded: then the input must be a whole number of
  // blocks (kNotBlockSized otherwise).
  CbcOutcome Encrypt(ByteView key, int inFd, int outFd, CbcPadding padding = CbcPadding::kStrip);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Whole reads and writes that survive signals and short transfers.
// ReadFull returns the bytes read (less than `size` only at the end of the
// input) or -1; WriteFull returns false on failure (errno tells why: ENOSPC
// for a full disk).
long ReadFull(int fd, uint8_t* data, size_t size);
bool WriteFull(int fd, const uint8_t* data, size_t size);

}  // namespace retrivo::backupcrypto
