// The request side of the geometry host: one frame exchange (writer thread,
// waits in 20 ms slices under the cancel flag and the deadline) and the
// request call with its font and size limits.
#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

#include "common/unicode.h"
#include "native_js_node/host_state.h"

namespace brelvo::native_js {

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<std::uint64_t> begun_requests{0};
std::atomic<std::uint64_t> delivered_requests{0};

std::string text(std::string_view code) {
  return std::string(code);
}

// What the writer thread hands back: the pipe end, and whether every byte
// of the frame was written.
struct WriterOutcome {
  platform::FileDescriptor pipe;
  bool written = false;
};

bool write_frame(int fd, const FramePayload& payload) {
  auto size = static_cast<std::uint32_t>(payload.size);
  const unsigned char header[4] = {
      static_cast<unsigned char>(size), static_cast<unsigned char>(size >> 8),
      static_cast<unsigned char>(size >> 16), static_cast<unsigned char>(size >> 24)};
  if (!platform::write_all(fd, header, sizeof header)) return false;
  for (const auto& segment : payload.segments) {
    auto bytes = segment.bytes();
    if (!platform::write_all(fd, bytes.data(), bytes.size())) return false;
  }
  return true;
}

// Body of the writer thread of one exchange. When the exchange has already
// given up, the send fails and the pipe end closes with the dropped
// outcome, so it is never lost unclosed.
void write_worker_frames(FramePayload payload, platform::FileDescriptor pipe,
                         Sender<WriterOutcome> sender) {
  bool written = write_frame(pipe.get(), payload);
  payload = {};
  try {
    sender.send(WriterOutcome{std::move(pipe), written});
  } catch (...) {
    // Out of memory while handing over: the exchange sees the channel close.
  }
}

Unexpected<std::string> fail(GeometryHost& host, std::string failure) {
  interrupt_geometry_host(host);
  return unexpected(std::move(failure));
}

// A failure while the writer may still be writing. Once interrupted, the
// side process is gone and a busy writer meets a closed pipe at once;
// waiting for it keeps the payload's borrowed bytes alive until it has let
// go of them.
Unexpected<std::string> fail_while_writing(GeometryHost& host, Receiver<WriterOutcome>& writer,
                                           std::string failure) {
  interrupt_geometry_host(host);
  std::optional<WriterOutcome> outcome;
  while (writer.receive_for(std::chrono::seconds(1), outcome) ==
         ChannelCore<WriterOutcome>::Wait::Empty) {
  }
  return unexpected(std::move(failure));
}

// Blocking receives of at most one slice each, so that a cancel is seen
// within a slice and the deadline is kept.
template <class T>
Expected<T> wait_in_slices(Receiver<T>& receiver, Clock::time_point deadline,
                           const CancelFlag& cancel, std::string_view closed) {
  for (;;) {
    auto now = Clock::now();
    if (now >= deadline) return unexpected(text(kCancelledOrTimedOut));
    std::optional<T> item;
    auto slice = std::min<Clock::duration>(kWaitSlice, deadline - now);
    switch (receiver.receive_for(slice, item)) {
      case ChannelCore<T>::Wait::Item:
        return std::move(*item);
      case ChannelCore<T>::Wait::Closed:
        return unexpected(text(closed));
      case ChannelCore<T>::Wait::Empty:
        if (cancel.is_cancelled()) return unexpected(text(kCancelledOrTimedOut));
        break;
    }
  }
}

std::optional<std::string> error_reply_text(const json::Json& reply) {
  if (!reply.is_object()) return std::nullopt;
  auto error = reply.find("error");
  if (error == reply.end() || !error->is_string()) return std::nullopt;
  return error->get<std::string>();
}

}  // namespace

Expected<json::Json> exchange_payload(GeometryHost& host, FramePayload payload,
                                      const CancelFlag& cancel, std::chrono::seconds limit) {
  if (host.interrupted()) return unexpected(text(kSessionInterrupted));
  if (payload.size > kInputFrameLimit) return unexpected(text(kRequestLimit));
  HostState& state = *host_state(host);
  if (!state.input.is_open()) return unexpected(text(kPipeFailure));

  const bool is_request = payload.is_request;
  auto writer = make_channel<WriterOutcome>();
  if (!start_host_thread(write_worker_frames, std::move(payload), std::move(state.input),
                         std::move(writer.sender)))
    return fail(host, text(kThreadUnavailable));
  if (is_request) begun_requests.fetch_add(1);
  auto deadline = Clock::now() + limit;
  if (cancel.is_cancelled())
    return fail_while_writing(host, writer.receiver, text(kCancelledOrTimedOut));

  auto outcome = wait_in_slices(writer.receiver, deadline, cancel, kPipeFailure);
  if (!outcome) return fail_while_writing(host, writer.receiver, std::move(outcome).error());
  state.input = std::move(outcome->pipe);
  if (!outcome->written) return fail(host, text(kPipeFailure));
  if (is_request) delivered_requests.fetch_add(1);

  if (cancel.is_cancelled()) return fail(host, text(kCancelledOrTimedOut));
  auto item = wait_in_slices(state.replies, deadline, cancel, kWorkerExited);
  if (!item) return fail(host, std::move(item).error());
  if (auto* failure = std::get_if<std::string>(&*item)) return fail(host, std::move(*failure));

  json::Json reply = std::move(std::get<json::Json>(*item));
  if (auto error = error_reply_text(reply)) {
    // The bootstrap's time limits leave a process that may still be busy.
    if (error->find("timed out") != std::string::npos) interrupt_geometry_host(host);
    return unexpected(std::move(*error));
  }
  return reply;
}

Expected<json::Json> exchange_host_frame(GeometryHost& host, const json::Json& message,
                                         const CancelFlag& cancel, std::chrono::seconds limit) {
  if (host.interrupted()) return unexpected(text(kSessionInterrupted));
  std::string written = json::dump(message);
  if (!unicode::is_valid_utf8(written)) return unexpected(text(kRequestInvalid));
  FramePayload payload;
  payload.append(std::move(written));
  return exchange_payload(host, std::move(payload), cancel, limit);
}

namespace {

Status check_font_totals(std::span<const HostFont> fonts) {
  if (fonts.size() > kFontCountLimit) return unexpected(text(kFontLimit));
  std::size_t total = 0;
  for (const auto& font : fonts) total += font.bytes.size();
  if (total > kFontBytesLimit) return unexpected(text(kFontLimit));
  return {};
}

bool is_valid_font(const HostFont& font) {
  return !font.name.empty() && font.name.size() <= kFontNameLimit && !font.bytes.empty() &&
         unicode::is_valid_utf8(font.name);
}

// The attached form: {"fonts":[{"name":"...","size":N},...],"request":
// <request>} (keys in byte order as everywhere on the native side), a zero
// byte, then the fonts' bytes in order. The zero byte cannot occur in the
// JSON text, whose control characters are all escaped.
Expected<FramePayload> request_message(std::string request, std::span<const HostFont> fonts) {
  FramePayload payload;
  payload.is_request = true;
  std::string head = "{\"fonts\":[";
  for (std::size_t i = 0; i < fonts.size(); ++i) {
    const HostFont& font = fonts[i];
    if (!is_valid_font(font)) return unexpected(text(kFontInvalid));
    head += i == 0 ? "{\"name\":" : ",{\"name\":";
    json::append_quoted(head, font.name);
    head += ",\"size\":" + std::to_string(font.bytes.size()) + '}';
  }
  head += "],\"request\":";
  payload.append(std::move(head));
  payload.append(std::move(request));
  payload.append(std::string("}\0", 2));
  for (const HostFont& font : fonts) payload.borrow(font.bytes);
  return payload;
}

}  // namespace

Expected<json::Json> call_geometry_host(GeometryHost& host, const json::Json& request,
                                        std::span<const HostFont> fonts, const CancelFlag& cancel) {
  if (host.interrupted()) return unexpected(text(kSessionInterrupted));
  if (cancel.is_cancelled()) return fail(host, text(kCancelledBeforeStart));
  BRELVO_CHECK(check_font_totals(fonts));
  // Measured before any font is encoded, so an oversized request costs no
  // Base64 work; the measured text then goes into the frame as it is.
  std::string written = json::dump(request);
  if (!unicode::is_valid_utf8(written)) return unexpected(text(kRequestInvalid));
  if (written.size() > kRequestJsonLimit) return unexpected(text(kRequestLimit));
  BRELVO_TRY(FramePayload payload, request_message(std::move(written), fonts));

  BRELVO_TRY(json::Json reply,
             exchange_payload(host, std::move(payload), cancel, kRequestTimeLimit));
  if (reply.is_object()) {
    auto result = reply.find("result");
    if (result != reply.end()) return json::Json(std::move(*result));
  }
  return unexpected(geometry_output_invalid());
}

std::string geometry_output_invalid() {
  return text(kOutputInvalid);
}

RequestCounts request_counts() {
  // Delivered first: a request seen delivered is always seen begun.
  std::uint64_t delivered = delivered_requests.load();
  return RequestCounts{begun_requests.load(), delivered};
}

}  // namespace brelvo::native_js
