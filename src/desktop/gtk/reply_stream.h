// The stream that hands a command's answer to the web view. The web view
// reads an answer 8 KiB at a time, and a memory stream answers each read
// in a main loop turn of its own: 1,100 turns for the 8.7 MB of a 1280 x
// 1280 picture, the page waiting between them. This stream answers up to
// kRepliesPerTurn reads at once (the web view asks for the next one from
// within the answer to the last), then lets one turn of the main loop go
// by, which keeps the stack shallow and the window answering.
#pragma once

#include <gio/gio.h>

#include <cstddef>

namespace brelvo::gtk {

inline constexpr int kRepliesPerTurn = 64;

// A stream over `bytes` (it takes a reference).
GInputStream* reply_stream_new(GBytes* bytes);

}  // namespace brelvo::gtk
