// What a geometry host holds, shared by the process side (start, reader,
// interrupt, close) and the request side (exchange, writer) of this module.
// Internal to the module.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "common/cancel.h"
#include "common/expected.h"
#include "common/json.h"
#include "native_js_node/channel.h"
#include "native_js_node/geometry_host.h"
#include "platform/process.h"

namespace brelvo::native_js {

// One item from the reader thread: a parsed reply frame, or a failure text
// (always the last item).
using ReplyItem = std::variant<json::Json, std::string>;

// True when a HostThreadRefusal refuses the next host thread.
bool host_thread_refused();

struct HostState {
  pid_t pid = -1;
  bool reaped = false;
  platform::FileDescriptor input;  // absent while a writer holds it
  Receiver<ReplyItem> replies;
  bool interrupted = false;
};

HostState* host_state(GeometryHost& host);

// Starts a detached host thread; false when the system would not create it
// (or a HostThreadRefusal says so).
template <class Body, class... Args>
bool start_host_thread(Body&& body, Args&&... args) {
  if (host_thread_refused()) return false;
  try {
    std::thread(std::forward<Body>(body), std::forward<Args>(args)...).detach();
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

// A frame payload kept as the segments it was built from, so that large
// members (the request text, the program text) are written without being
// joined into one more copy. A segment either owns its bytes or borrows
// them (a request's fonts): borrowed bytes must outlive the exchange, which
// returns only once its writer has let go of them.
struct FrameSegment {
  std::string owned;
  std::span<const std::uint8_t> borrowed;

  std::span<const std::uint8_t> bytes() const {
    if (!borrowed.empty()) return borrowed;
    return {reinterpret_cast<const std::uint8_t*>(owned.data()), owned.size()};
  }
};

struct FramePayload {
  std::vector<FrameSegment> segments;
  std::size_t size = 0;
  bool is_request = false;  // a request of call_geometry_host, counted in request_counts

  void append(std::string segment) {
    size += segment.size();
    segments.push_back(FrameSegment{std::move(segment), {}});
  }
  void borrow(std::span<const std::uint8_t> bytes) {
    size += bytes.size();
    segments.push_back(FrameSegment{{}, bytes});
  }
};

// Steps 1 and 3 onwards of an exchange, for a payload already written.
// Returns only once the writer thread has let go of the payload.
Expected<json::Json> exchange_payload(GeometryHost& host, FramePayload payload,
                                      const CancelFlag& cancel, std::chrono::seconds limit);

// The host bootstrap script (geometry/host/bootstrap.js), embedded at build
// time by this module's CMakeLists.txt.
std::span<const std::uint8_t> host_bootstrap_bytes();
std::string_view host_bootstrap_script();

}  // namespace brelvo::native_js
