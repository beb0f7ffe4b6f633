// Opening an address in the user's default program (the web browser for
// https addresses): "xdg-open" is started with the address as its only
// argument, found on PATH, without a shell, and not waited for; a thread of
// its own reaps it when it ends.
#pragma once

#include <string_view>

#include "common/expected.h"

namespace brelvo::platform {

inline constexpr const char* kUrlOpenerProgram = "xdg-open";

// Fails when the program cannot be started (for example it is not
// installed), or for an address that the program would read as an option.
Status open_url(std::string_view address);

}  // namespace brelvo::platform
