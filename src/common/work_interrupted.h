// The failure of work that could not go on for want of a system resource:
// a helper thread (a geometry host's reader or writer) that the system
// would not create. A command whose blocking work fails with a text that
// holds it answers its builder's own interrupted message instead ("Dựng sản
// phẩm chữ bị gián đoạn." and the like), as when the work ends abnormally,
// but the work has returned normally: nothing it held (a cache lock) is
// left unusable, so the next build can start afresh. (The page still has a
// sentence for the bare code, should it reach it some other way.)
#pragma once

#include <string_view>

namespace brelvo {

inline constexpr std::string_view kThreadUnavailable = "THREAD_UNAVAILABLE";

// True for kThreadUnavailable and for any failure text built around it
// (a builder's prefix, an export's request to rebuild).
inline bool is_thread_unavailable(std::string_view failure) {
  return failure.find(kThreadUnavailable) != std::string_view::npos;
}

}  // namespace brelvo
