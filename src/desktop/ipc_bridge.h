// The command channel between the page and the native side, free of any
// web-view code: the web view layer hands over each request of the `ipc`
// scheme ("ipc://localhost/<command name>", POST; named arguments as a
// JSON body, or raw bytes with the request headers) together with the
// label of the web view that made it and the address of the page it
// shows; the bridge admits it, runs a built-in command or passes the call
// to the command gate, and answers with one response: 200 and JSON or
// bytes, or a non-2xx status carrying the failure value as JSON.
//
// A call is admitted only from a page of the app's own scheme: the
// request's Origin must be the app's origin and the web view must show an
// app page, so a frame of another origin inside the main view gets nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/command.h"
#include "commands/dispatcher.h"
#include "desktop/app_config.h"
#include "desktop/built_in_commands.h"
#include "runtime/unique_function.h"

namespace brelvo::desktop {

// Request bodies above this size are refused before they are read whole.
inline constexpr std::size_t kMaxIpcBody = 256u * 1024 * 1024;

// The channel's own failures, as the page shows them: one sentence each;
// the technical detail goes to the log only.
inline constexpr std::string_view kIpcBodyTooLarge = "Dữ liệu gửi tới Brelvo vượt quá 256 MiB.";
inline constexpr std::string_view kIpcCallDropped = "Lệnh đã dừng mà không trả lời.";
inline constexpr std::string_view kIpcBodyUnreadable = "Không đọc được dữ liệu gửi tới Brelvo.";
inline constexpr std::string_view kIpcArgumentsNotJson = "Đối số của lệnh không phải JSON hợp lệ.";

// Named arguments with one byte string beside them, for arguments that
// carry megabytes (a picture): the body is the arguments' JSON text, a zero
// byte (never part of a JSON text), then the bytes. The header names the
// member (its names along the way joined by ".") that the JSON holds as an
// empty text; the channel writes the bytes' Base64 there, so the command
// receives exactly the arguments of the all-JSON form.
inline constexpr std::string_view kArgumentsWithBytesType = "application/x-brelvo-arguments+bytes";
inline constexpr std::string_view kBytesMemberHeader = "X-Brelvo-Bytes-Member";

struct IpcRequest {
  std::string method;
  std::string path;      // as in the address, percent-encoded: "/plugin%3Aapp%7Cversion"
  std::string page_uri;  // the calling web view's current address
  std::string label;     // the calling web view's label
  Headers headers;       // every request header, as given
  std::vector<std::uint8_t> body;

  const std::string* header(std::string_view name) const;
};

struct HttpResponse {
  int status = 200;
  std::string content_type = "application/json";
  Headers headers;
  std::vector<std::uint8_t> body;

  std::string_view text() const {
    return {reinterpret_cast<const char*>(body.data()), body.size()};
  }
};

using Responder = runtime::UniqueFunction<void(HttpResponse)>;

// Whether an address is a page of the embedded front end.
bool is_app_page(std::string_view uri);

// The command name of a request path: percent-decoded, without its "/".
std::string command_name_from_path(std::string_view path);

// The response of a finished call. `app_origin` adds the header that lets
// the app's page read it.
HttpResponse response_for(const CommandOutcome& outcome, bool app_origin);

// Called with one line for every refused request.
using IpcLog = std::function<void(std::string_view line)>;

class IpcBridge {
 public:
  IpcBridge(const AppContext& context, CommandDispatcher& dispatcher, BuiltInCommands& built_ins,
            IpcLog log = {})
      : context_(&context),
        dispatcher_(&dispatcher),
        built_ins_(&built_ins),
        log_(std::move(log)) {}

  // Answers exactly once: at once for refusals, built-in and "now"
  // commands, later from a runtime thread for tasks.
  void handle(IpcRequest request, Responder respond);

 private:
  const AppContext* context_;
  CommandDispatcher* dispatcher_;
  BuiltInCommands* built_ins_;
  IpcLog log_;
};

}  // namespace brelvo::desktop
