// The access token of the local publisher service: a random text made at
// the service's first start and kept in "service-token" in its data folder
// (the folder 0700, the file 0600), so that only this user's programs can
// read it. The desktop program reads the same file to connect by itself.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/expected.h"

namespace brelvo::service {

inline constexpr std::string_view kServiceFolder = "service";
inline constexpr std::string_view kTokenFile = "service-token";
inline constexpr std::size_t kTokenBytes = 32;  // 64 hexadecimal digits
inline constexpr std::size_t kMaxTokenFileBytes = 8'192;

// The service's data folder inside the application data folder.
std::filesystem::path service_data_dir(const std::filesystem::path& app_data_dir);

// The stored token, or a new one written atomically when the file is
// missing, unreadable as a token, or readable by other users (a token that
// others could read is no secret any more). Fails with a short English
// reason when the folder or the file cannot be made.
Expected<std::string> load_or_create_token(const std::filesystem::path& service_dir);

// The stored token when the file exists, is a regular file of this user
// with no group or other access and holds a valid token; nothing otherwise.
// Never creates anything.
std::optional<std::string> read_existing_token(const std::filesystem::path& service_dir);

// Printable ASCII without blanks, 24 to 8,192 bytes.
bool valid_token(std::string_view token);

}  // namespace brelvo::service
