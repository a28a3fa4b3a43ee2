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
  CbcOutcome Decrypt(ByteView key, int inFd, int outFd, uint64_t& bytesOut);

  // Pads and encrypts everything readable from `inFd` into `outFd`.
  CbcOutcome Encrypt(ByteView key, int inFd, int outFd);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Whole reads and writes that survive signals and short transfers.
// ReadFull returns the bytes read (less than `size` only at the end of the
// input) or -1; WriteFull returns false on failure.
long ReadFull(int fd, uint8_t* data, size_t size);
bool WriteFull(int fd, const uint8_t* data, size_t size);

}  // namespace retrivo::backupcrypto
