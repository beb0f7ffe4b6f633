// The maker job's cancellation point: every long maker loop reads the
// job's cancel flag at fixed places and ends its work with the sentence
// "Đã hủy dựng Maker." once the flag is set. Header only, portable C++20.
#pragma once

#include <string>

#include "common/cancel.h"
#include "common/expected.h"

namespace brelvo::maker {

inline constexpr const char* kMakerCancelled = "Đã hủy dựng Maker.";

// Nothing while the flag is clear; the cancellation text once it is set.
inline Status check_maker_cancel(const CancelFlag& cancel) {
  if (cancel.is_cancelled()) return unexpected(std::string(kMakerCancelled));
  return {};
}

}  // namespace brelvo::maker
