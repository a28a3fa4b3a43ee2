/*
 * Wraps one AFC client as a move-only owner that frees it exactly once. Every method returns
 * failure when no client is held. ReadWholeFile stats the file, then opens it, reads it and closes
 * it. OpenForUpdate, Lock and Close pass a file handle straight through to the library, so they
 * must be called in that order for the sync lock.
 */
#include "device/file_service.h"

#include <cstdlib>
#include <cstring>

namespace retrivo::device {

FileService::~FileService() {
  if (client_ != nullptr) afc_client_free(client_);
}

FileService& FileService::operator=(FileService&& other) noexcept {
  if (this != &other) {
    // The client already held is freed before the other one is taken; the self-move check keeps it
    // from freeing its own client.
    if (client_ != nullptr) afc_client_free(client_);
    client_ = other.client_;
    other.client_ = nullptr;
  }
  return *this;
}

std::optional<std::vector<uint8_t>> FileService::ReadWholeFile(const std::string& path) const {
  if (client_ == nullptr) return std::nullopt;
  char** info = nullptr;
  if (afc_get_file_info(client_, path.c_str(), &info) != AFC_E_SUCCESS || info == nullptr) {
    return std::nullopt;
  }
  uint64_t size = 0;
  // The library returns a flat array of key/value strings. The scan stops at the first null key or
  // value, and a later "st_size" overrides an earlier one.
  for (char** item = info; item[0] != nullptr && item[1] != nullptr; item += 2) {
    if (std::strcmp(item[0], "st_size") == 0) size = std::strtoull(item[1], nullptr, 10);
  }
  afc_dictionary_free(info);
  // A zero size is refused, so an empty file reads as absent exactly like a missing "st_size".
  if (size == 0 || size > kMaxDeviceFileBytes) return std::nullopt;

  uint64_t handle = 0;
  if (afc_file_open(client_, path.c_str(), AFC_FOPEN_RDONLY, &handle) != AFC_E_SUCCESS) {
    return std::nullopt;
  }
  std::vector<uint8_t> data(size);
  uint64_t done = 0;
  while (done < size) {
    uint32_t got = 0;
    const uint64_t left = size - done;
    // Reads go in pieces of at most 64 KiB; a 100 000-byte file takes one 65 536-byte read and one
    // 34 464-byte read.
    const uint32_t piece = left > 65536 ? 65536 : static_cast<uint32_t>(left);
    if (afc_file_read(client_, handle, reinterpret_cast<char*>(data.data() + done), piece, &got) !=
            AFC_E_SUCCESS ||
        got == 0) {
      // A zero-byte read stops the loop so that a file shrinking mid-read cannot make it spin.
      break;
    }
    done += got;
  }
  afc_file_close(client_, handle);
  // The handle is closed before this check, so a short read still leaves nothing open on the
  // device.
  if (done != size) return std::nullopt;
  return data;
}

afc_error_t FileService::OpenForUpdate(const std::string& path, uint64_t& handle) const {
  // The handle is zeroed first, so it is 0 whenever the client is missing.
  handle = 0;
  if (client_ == nullptr) return AFC_E_INVALID_ARG;
  return afc_file_open(client_, path.c_str(), AFC_FOPEN_RW, &handle);
}

afc_error_t FileService::Lock(uint64_t handle, afc_lock_op_t operation) const {
  if (client_ == nullptr) return AFC_E_INVALID_ARG;
  return afc_file_lock(client_, handle, operation);
}

afc_error_t FileService::Close(uint64_t handle) const {
  if (client_ == nullptr) return AFC_E_INVALID_ARG;
  return afc_file_close(client_, handle);
}

}  // namespace retrivo::device
