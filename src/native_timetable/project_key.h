// The identity of the project a builder's cache belongs to: the SHA-256 of
// the service address without its trailing "/" characters, a zero byte,
// the token, a zero byte and the project id, as 64 lower-case hexadecimal
// digits. The project id must be a UUID.
#pragma once

#include <string>
#include <string_view>

#include "common/expected.h"
#include "records/product_records.h"

namespace brelvo {

inline constexpr std::string_view kInvalidProjectId = "Mã thiết kế không hợp lệ.";

Expected<std::string, std::string> project_cache_key(const Connection& connection,
                                                     std::string_view project_id);

}  // namespace brelvo
