// Stored-file names of a backup.
//
// Every file of a backup is stored under its fileId: the SHA-1 digest of its
// domain path (domain + "-" + relative path, e.g. "HomeDomain-Library/SMS/
// sms.db"), written as 40 lowercase hex digits:
//
//   HomeDomain-Library/SMS/sms.db  ->  3d0d7e5fb2ce288813306e4d4636395e047a3d28
#pragma once

#include <string>
#include <string_view>

namespace retrivo {

// Number of hex digits of a fileId.
inline constexpr size_t kFileIdLength = 40;

// fileId of `domainPath`: 40 lowercase hex digits of the SHA-1 of its bytes.
[[nodiscard]] std::string FileIdOf(std::string_view domainPath);

// fileId of `domain` + "-" + `relativePath`.
[[nodiscard]] std::string FileIdOf(std::string_view domain, std::string_view relativePath);

// True when `text` is exactly 40 hex digits (either case): the only names a
// stored file can have.
[[nodiscard]] bool IsFileId(std::string_view text);

}  // namespace retrivo
