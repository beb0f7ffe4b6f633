// The geometry host: a Node.js side process that runs one of the
// JavaScript geometry programs the executable carries (gzip-compressed).
// `open_geometry_host` finds the runtime, inflates the program, starts the
// process on the host bootstrap script and waits for its ready reply;
// `call_geometry_host` then runs one request of the program (request value
// plus named byte strings such as fonts) under a job's cancel flag.
//
// Frames on the process's standard input and output are a u32
// little-endian length followed by that many bytes of UTF-8 JSON; the
// program's text, a request's fonts, and a reply's result "bytes" when the
// program answers a byte array, travel as raw bytes after the JSON text and
// a zero byte (the bootstrap's attached form), sparing quoting, Base64 and
// number lists. A program started again in this process is handed the
// runtime's code cache made at its second start (code_cache.h). Every
// failure is a plain text: "NATIVE_JS_..." codes, the program's own error
// texts, or the two cancel sentences below. A host whose request failed in
// transport (time-out, cancel, pipe, exit, unreadable reply) is left
// interrupted; its owner drops it and opens a new one. An ordinary error
// reply of the program leaves the host usable.
//
// A host is used by one thread at a time (its owner's lock); the calls
// block that thread. Dropping a host stops its process and waits for it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/cancel.h"
#include "common/expected.h"
#include "common/json.h"
#include "common/work_interrupted.h"

namespace brelvo::native_js {

// Program limits: gzip size 1..16 MiB, inflated UTF-8 text at most 32 MiB.
inline constexpr std::size_t kProgramGzipLimit = 16'777'216;
inline constexpr std::size_t kProgramTextLimit = 33'554'432;
// Frame payloads to the process and from it.
inline constexpr std::size_t kInputFrameLimit = 134'217'728;
inline constexpr std::size_t kOutputFrameLimit = 268'435'456;
// One request: its value written as JSON, and the named byte strings.
// (A maker picture of 1280 x 1280 alone is 8.7 MB of Base64, so the
// request bound is 16 MiB; builders keep tighter bounds of their own.)
inline constexpr std::size_t kRequestJsonLimit = 16'777'216;
inline constexpr std::size_t kFontCountLimit = 8;
inline constexpr std::size_t kFontBytesLimit = 67'108'864;
inline constexpr std::size_t kFontNameLimit = 160;
inline constexpr std::chrono::seconds kRequestTimeLimit{120};
inline constexpr std::chrono::seconds kProgramTimeLimit{30};
inline constexpr std::chrono::milliseconds kWaitSlice{20};

// Failure texts.
inline constexpr std::string_view kRuntimeUnavailable = "NATIVE_JS_RUNTIME_UNAVAILABLE";
inline constexpr std::string_view kProgramLimit = "NATIVE_JS_PROGRAM_LIMIT";
inline constexpr std::string_view kProgramInvalid = "NATIVE_JS_PROGRAM_INVALID";
inline constexpr std::string_view kPipeFailure = "NATIVE_JS_PIPE";
inline constexpr std::string_view kInitInvalid = "NATIVE_JS_INIT_INVALID";
inline constexpr std::string_view kWorkerExited = "NATIVE_JS_WORKER_EXITED";
inline constexpr std::string_view kOutputLimit = "NATIVE_JS_OUTPUT_LIMIT";
inline constexpr std::string_view kOutputInvalid = "NATIVE_JS_OUTPUT_INVALID";
inline constexpr std::string_view kSessionInterrupted = "NATIVE_JS_SESSION_INTERRUPTED";
inline constexpr std::string_view kFontLimit = "NATIVE_JS_FONT_LIMIT";
inline constexpr std::string_view kFontInvalid = "NATIVE_JS_FONT_INVALID";
inline constexpr std::string_view kRequestInvalid = "NATIVE_JS_REQUEST_INVALID";
inline constexpr std::string_view kRequestLimit = "NATIVE_JS_REQUEST_LIMIT";
// A reader or writer thread could not be created (common/work_interrupted.h):
// the start or the exchange fails with it, the process stopped, and the
// builder's command answers its own interrupted message.
using brelvo::kThreadUnavailable;
// The job was cancelled before the request began.
inline constexpr std::string_view kCancelledBeforeStart = "Đã hủy dựng mô hình.";
// Cancelled, or out of time, while the request ran.
inline constexpr std::string_view kCancelledOrTimedOut = "Đã hủy hoặc hết thời gian dựng mô hình.";

// One named byte string handed to a request; the program finds it as the
// member `name` of `__kvt_font_bytes`. Name 1..160 bytes of UTF-8, content
// at least 1 byte.
struct HostFont {
  std::string name;
  std::vector<std::uint8_t> bytes;
};

struct HostState;

// One running side process. Move-only; dropping it closes it.
class GeometryHost {
 public:
  GeometryHost(GeometryHost&&) noexcept;
  GeometryHost& operator=(GeometryHost&&) noexcept;
  GeometryHost(const GeometryHost&) = delete;
  GeometryHost& operator=(const GeometryHost&) = delete;
  ~GeometryHost();

  // Set by an interrupt, never cleared. A moved-from host counts as
  // interrupted.
  bool interrupted() const;
  // True while the host holds the write end of the process's input.
  bool holds_input() const;
  // The side process's id (-1 for a moved-from host); for diagnostics.
  pid_t process_id() const;

 private:
  explicit GeometryHost(std::unique_ptr<HostState> state);
  std::unique_ptr<HostState> state_;

  friend Expected<GeometryHost> start_geometry_host(std::span<const std::uint8_t>,
                                                    const std::filesystem::path&);
  friend HostState* host_state(GeometryHost& host);
};

// Finds the runtime (`runtime_for_executable` of this executable) and
// starts the host.
Expected<GeometryHost> open_geometry_host(std::span<const std::uint8_t> program_gzip);

// Inflates the program, starts `runtime` on the bootstrap script, starts the
// reader thread and sends the program (30 s for its ready reply). On
// failure no process is left running and every descriptor is closed.
Expected<GeometryHost> start_geometry_host(std::span<const std::uint8_t> program_gzip,
                                           const std::filesystem::path& runtime);

// "<executable folder>/runtime/node" when that is a regular file, else the
// Node.js found when this program was built; "NATIVE_JS_RUNTIME_UNAVAILABLE"
// when the executable has no folder and there is no such fallback.
Expected<std::filesystem::path> runtime_for_executable(const std::filesystem::path& executable);

// The program's text: one gzip member inflated, checked as UTF-8, at most
// 32 MiB ("NATIVE_JS_PROGRAM_LIMIT", "NATIVE_JS_PROGRAM_INVALID").
Expected<std::string> inflate_geometry_program(std::span<const std::uint8_t> program_gzip);

// Stops the process (input closed, SIGKILL, wait). Every later request
// fails with "NATIVE_JS_SESSION_INTERRUPTED".
void interrupt_geometry_host(GeometryHost& host);

// For tests: while one of these lives, every host thread (a start's reader,
// an exchange's writer) after the first `allowed` ones fails to start, as at
// the system's thread limit.
class HostThreadRefusal {
 public:
  explicit HostThreadRefusal(int allowed = 0);
  ~HostThreadRefusal();
  HostThreadRefusal(const HostThreadRefusal&) = delete;
  HostThreadRefusal& operator=(const HostThreadRefusal&) = delete;
};

// Interrupts and releases every descriptor and the reply channel; dropping
// the host does the same.
void close_geometry_host(GeometryHost& host);

// Sends one message frame and waits for its reply, seeing `cancel` and the
// time limit every 20 ms. Transport failures interrupt the host; an error
// reply ({"error": text}) fails with its text and interrupts the host only
// when the text contains "timed out".
Expected<json::Json> exchange_host_frame(GeometryHost& host, const json::Json& message,
                                         const CancelFlag& cancel, std::chrono::seconds limit);

// Runs one request of the program: {"fonts": [{"name", "size"}],
// "request": request} with the fonts' bytes attached, 120 s at most.
// Returns the reply's "result" value; attached result bytes are its
// "bytes" member as a byte string, as a list of byte values would be.
Expected<json::Json> call_geometry_host(GeometryHost& host, const json::Json& request,
                                        std::span<const HostFont> fonts, const CancelFlag& cancel);

// The failure text of a reply that carries no result.
std::string geometry_output_invalid();

// Requests of `call_geometry_host` in this process so far, for tests and
// diagnostics that must act while a program runs. A request is `begun` once
// its frame starts out to the side process: a cancel from then on is
// answered kCancelledOrTimedOut. It is `delivered` once the whole frame is
// written: a side process that ends from then on is answered
// kWorkerExited.
struct RequestCounts {
  std::uint64_t begun = 0;
  std::uint64_t delivered = 0;
};
RequestCounts request_counts();

}  // namespace brelvo::native_js
