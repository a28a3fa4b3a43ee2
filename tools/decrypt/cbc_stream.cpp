/*
 * Streams AES-256-CBC with a zero IV between file descriptors in 1 MiB chunks. Each CbcStream
 * keeps one OpenSSL context and its buffers in Impl and rekeys the context at the start of every
 * Decrypt or Encrypt, so calls on one stream must not overlap. Decrypt strips the padding itself
 * through PaddingLength.
 */
#include "tools/decrypt/cbc_stream.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace retrivo::backupcrypto {

namespace {
constexpr size_t kBlock = 16;
constexpr uint8_t kZeroIv[kBlock] = {};
}  // namespace

// Every padding byte is checked: a block ending 03 03 03 gives 3, one ending 02 03 gives 0, and a
// final byte of 0 or above 16 gives 0.
size_t PaddingLength(ByteView lastBlock) {
  if (lastBlock.size() != kBlock) return 0;
  const uint8_t pad = lastBlock[kBlock - 1];
  if (pad < 1 || pad > kBlock) return 0;
  for (size_t i = kBlock - pad; i < kBlock; ++i) {
    if (lastBlock[i] != pad) return 0;
  }
  return pad;
}

const char* Describe(CbcOutcome outcome) {
  switch (outcome) {
    case CbcOutcome::kOk:
      return "ok";
    case CbcOutcome::kBadPadding:
      return "invalid padding, all bytes kept";
    case CbcOutcome::kNotBlockSized:
      return "length is not a multiple of 16";
    case CbcOutcome::kReadError:
      return "read failed";
    case CbcOutcome::kWriteError:
      return "write failed";
    case CbcOutcome::kCipherError:
      return "cipher failed";
  }
  return "unknown";
}

long ReadFull(int fd, uint8_t* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<long>(done);
}

bool WriteFull(int fd, const uint8_t* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

struct CbcStream::Impl {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  std::vector<uint8_t> in = std::vector<uint8_t>(kChunkBytes);
  // One held-back block in front of a chunk's worth of output.
  std::vector<uint8_t> out = std::vector<uint8_t>(kChunkBytes + 2 * kBlock);
  ~Impl() { EVP_CIPHER_CTX_free(ctx); }

  bool Start(ByteView key, bool encrypt) {
    // Decryption runs with OpenSSL padding off, so update returns every block and Decrypt strips
    // the padding itself; encryption starts with padding on.
    if (!ctx || key.size() != 32) return false;
    return EVP_CipherInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key.data(), kZeroIv,
                             encrypt ? 1 : 0) == 1 &&
           EVP_CIPHER_CTX_set_padding(ctx, encrypt ? 1 : 0) == 1;
  }
};

CbcStream::CbcStream() : impl_(std::make_unique<Impl>()) {}
CbcStream::~CbcStream() = default;

// Decrypts in place: the buffer holds the last plain block of the previous
// chunk in front of the current chunk,
//
//   in[0..16)          held-back plain block (once the first chunk is done)
//   in[16..16+n)       this chunk, ciphertext, then plain text
//
// so each chunk goes out in one write without a second buffer.
CbcOutcome CbcStream::Decrypt(ByteView key, int inFd, int outFd, uint64_t& bytesOut,
                              CbcPadding padding) {
  bytesOut = 0;
  if (!impl_->Start(key, false)) return CbcOutcome::kCipherError;
  uint8_t* buf = impl_->out.data();
  // Chunks land 16 bytes into the buffer so the held-back block sits right before them.
  uint8_t* chunk = buf + kBlock;
  size_t held = 0;
  for (;;) {
    const long got = ReadFull(inFd, chunk, kChunkBytes);
    if (got < 0) return CbcOutcome::kReadError;
    if (got == 0) break;
    const size_t n = static_cast<size_t>(got);
    if (n % kBlock != 0) return CbcOutcome::kNotBlockSized;
    int len = 0;
    // With padding off, update returns exactly as many bytes as it was given; any other count is a
    // cipher failure.
    if (EVP_DecryptUpdate(impl_->ctx, chunk, &len, chunk, static_cast<int>(n)) != 1 ||
        static_cast<size_t>(len) != n) {
      return CbcOutcome::kCipherError;
    }
    // All but the chunk's last block goes out, after the block held from the chunk before. A
    // 40-byte file encrypted to 48 bytes: held 0, n 48, so 32 bytes are written and the last 16
    // are kept.
    const size_t ready = held + n - kBlock;
    if (!WriteFull(outFd, chunk - held, ready)) return CbcOutcome::kWriteError;
    bytesOut += ready;
    // The last plain block moves to the front, where the next write, starting at chunk - held,
    // takes it along.
    std::memcpy(buf, chunk + n - kBlock, kBlock);
    held = kBlock;
    // A short read ends the input; after a full chunk the next read may return 0.
    if (n < kChunkBytes) break;
  }
  if (held == 0) return CbcOutcome::kOk;  // empty input, empty output
  // For the 40-byte file the held block ends in eight 08 bytes: pad 8, keep 8, 40 bytes in all.
  // Invalid padding keeps all 16.
  const size_t pad = padding == CbcPadding::kStrip ? PaddingLength(ByteView(buf, kBlock)) : 0;
  const bool padOk = padding == CbcPadding::kKeepAll || pad != 0;
  const size_t keep = kBlock - pad;
  if (!WriteFull(outFd, buf, keep)) return CbcOutcome::kWriteError;
  bytesOut += keep;
  return padOk ? CbcOutcome::kOk : CbcOutcome::kBadPadding;
}

CbcOutcome CbcStream::Encrypt(ByteView key, int inFd, int outFd, CbcPadding padding) {
  if (!impl_->Start(key, true)) return CbcOutcome::kCipherError;
  // kKeepAll turns padding off so no extra block is added.
  if (padding == CbcPadding::kKeepAll && EVP_CIPHER_CTX_set_padding(impl_->ctx, 0) != 1) {
    return CbcOutcome::kCipherError;
  }
  for (;;) {
    const long got = ReadFull(inFd, impl_->in.data(), kChunkBytes);
    if (got < 0) return CbcOutcome::kReadError;
    if (padding == CbcPadding::kKeepAll && got % kBlock != 0) return CbcOutcome::kNotBlockSized;
    int len = 0;
    if (got > 0) {
      if (EVP_EncryptUpdate(impl_->ctx, impl_->out.data(), &len, impl_->in.data(),
                            static_cast<int>(got)) != 1) {
        return CbcOutcome::kCipherError;
      }
      if (!WriteFull(outFd, impl_->out.data(), static_cast<size_t>(len))) {
        return CbcOutcome::kWriteError;
      }
    }
    if (static_cast<size_t>(got) < kChunkBytes) break;
  }
  int len = 0;
  // With kStrip, 40 plain bytes give 32 bytes from update and here a final 16-byte block of 8 data
  // and 8 padding bytes.
  if (EVP_EncryptFinal_ex(impl_->ctx, impl_->out.data(), &len) != 1) {
    return CbcOutcome::kCipherError;
  }
  return WriteFull(outFd, impl_->out.data(), static_cast<size_t>(len)) ? CbcOutcome::kOk
                                                                       : CbcOutcome::kWriteError;
}

}  // namespace retrivo::backupcrypto
