// project_cache_key: the per-project key of the text and timetable caches
// (both builders use this one function): the SHA-256 over the service
// address without its trailing "/" characters, a zero byte, the token, a
// zero byte and the project id.
#pragma once

#include <string>
#include <string_view>

#include "common/expected.h"
#include "records/product_records.h"

namespace brelvo {

inline constexpr std::string_view kInvalidProjectId = "Mã thiết kế không hợp lệ.";

// 64 lower-case hexadecimal digits; "Mã thiết kế không hợp lệ." when the
// project id is not a UUID. The texts are hashed as received (the UUID is
// not rewritten), so two spellings of one id are two projects.
Expected<std::string> project_cache_key(const Connection& connection, std::string_view project_id);

}  // namespace brelvo
