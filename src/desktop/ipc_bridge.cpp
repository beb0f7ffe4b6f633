#include "desktop/ipc_bridge.h"

#include <cctype>

#include "commands/command_error.h"
#include "common/base64.h"
#include "desktop/front_end_assets.h"

namespace brelvo::desktop {
namespace {

bool equals_ascii_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

HttpResponse failure_response(int status, const CommandFailure& failure, bool app_origin) {
  HttpResponse response;
  response.status = status;
  response.body = bytes_of(failure_json(failure));
  if (app_origin)
    response.headers.emplace_back("Access-Control-Allow-Origin", std::string(kAppOrigin));
  response.headers.emplace_back("Cache-Control", "no-store");
  return response;
}

bool has_media_type(const IpcRequest& request, std::string_view wanted) {
  const std::string* type = request.header("Content-Type");
  if (type == nullptr) return false;
  std::string_view media = *type;
  media = media.substr(0, media.find(';'));
  while (!media.empty() && media.back() == ' ') media.remove_suffix(1);
  return equals_ascii_ignoring_case(media, wanted);
}

Expected<json::Json> parsed_arguments(std::string_view text) {
  auto value = parse_call_arguments(text);
  if (!value) return unexpected("the arguments of the call are no JSON: " + value.error());
  return value;
}

// The empty text that the member path names in `arguments`, or a failure.
Expected<json::Json*> bytes_member(json::Json& arguments, std::string_view path) {
  json::Json* at = &arguments;
  while (true) {
    const std::size_t dot = path.find('.');
    const std::string name(path.substr(0, dot));
    if (!at->is_object() || !at->contains(name)) {
      return unexpected("the arguments have no member `" + name + "` for the bytes");
    }
    at = &(*at)[name];
    if (dot == std::string_view::npos) break;
    path.remove_prefix(dot + 1);
  }
  if (!at->is_string() || !at->get_ref<const std::string&>().empty()) {
    return unexpected(std::string("the member for the bytes is no empty text"));
  }
  return at;
}

Expected<json::Json> arguments_with_bytes(const IpcRequest& request) {
  const std::string* member = request.header(kBytesMemberHeader);
  if (member == nullptr || member->empty()) {
    return unexpected(std::string("the call names no member for its bytes"));
  }
  std::string_view body(reinterpret_cast<const char*>(request.body.data()), request.body.size());
  const std::size_t zero = body.find('\0');
  if (zero == std::string_view::npos) {
    return unexpected(std::string("the call has no zero byte before its bytes"));
  }
  BRELVO_TRY(json::Json arguments, parsed_arguments(body.substr(0, zero)));
  BRELVO_TRY(json::Json * slot, bytes_member(arguments, *member));
  *slot = base64::encode(std::span(request.body).subspan(zero + 1));
  return arguments;
}

Expected<CallBody> call_body(IpcRequest& request) {
  if (has_media_type(request, kArgumentsWithBytesType)) {
    BRELVO_TRY(json::Json arguments, arguments_with_bytes(request));
    return CallBody(std::move(arguments));
  }
  if (!has_media_type(request, "application/json")) {
    return CallBody(RawBody{std::move(request.body), std::move(request.headers)});
  }
  if (request.body.empty()) return CallBody(json::Json::object());
  std::string_view text(reinterpret_cast<const char*>(request.body.data()), request.body.size());
  BRELVO_TRY(json::Json arguments, parsed_arguments(text));
  return CallBody(std::move(arguments));
}

}  // namespace

const std::string* IpcRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (equals_ascii_ignoring_case(key, name)) return &value;
  }
  return nullptr;
}

bool is_app_page(std::string_view uri) {
  return uri.starts_with(kAppOrigin) && uri.size() > kAppOrigin.size() &&
         uri[kAppOrigin.size()] == '/';
}

std::string command_name_from_path(std::string_view path) {
  std::string name = percent_decode_path(path);
  if (name.starts_with('/')) name.erase(0, 1);
  return name;
}

HttpResponse response_for(const CommandOutcome& outcome, bool app_origin) {
  if (!outcome) return failure_response(400, outcome.error(), app_origin);
  HttpResponse response;
  const CommandReply& reply = *outcome;
  if (reply.form == CommandReply::Form::Bytes) {
    response.content_type = "application/octet-stream";
    response.body = reply.bytes;
  } else {
    response.body = bytes_of(reply.json);
  }
  if (app_origin)
    response.headers.emplace_back("Access-Control-Allow-Origin", std::string(kAppOrigin));
  response.headers.emplace_back("Cache-Control", "no-store");
  return response;
}

void IpcBridge::handle(IpcRequest request, Responder respond) {
  const std::string* origin = request.header("Origin");
  const bool app_origin = origin != nullptr && *origin == kAppOrigin;
  const bool from_app_page = app_origin && is_app_page(request.page_uri);
  std::string name = command_name_from_path(request.path);

  auto refuse = [&](int status, std::string text, std::string_view detail = {}) {
    if (log_) {
      log_("ipc: refused `" + name + "` from " + (origin ? *origin : std::string("no origin")) +
           " in " + request.label + " at " + request.page_uri + ": " + text +
           (detail.empty() ? "" : " (" + std::string(detail) + ")"));
    }
    respond(failure_response(status, CommandFailure(std::move(text)), app_origin));
  };

  if (request.method != "POST") return refuse(405, "command calls are POST requests");

  if (name.starts_with("plugin:")) {
    BuiltInVerdict verdict = check_built_in(context_->manifests, context_->permissions, name,
                                            BuiltInCaller{request.label, from_app_page});
    if (verdict != BuiltInVerdict::Allowed) return refuse(403, built_in_refusal(verdict, name));
    auto body = call_body(request);
    if (!body) return refuse(400, std::string(kIpcArgumentsNotJson), body.error());
    CommandInput input{name, std::move(body).value()};
    built_ins_->run_async(std::move(input), [respond = std::move(respond),
                                             app_origin](CommandOutcome outcome) mutable {
      respond(response_for(outcome, app_origin));
    });
    return;
  }

  // The program's commands: a page that is not the app's own is refused
  // as any other window is, whatever the name.
  if (!from_app_page) return refuse(403, std::string(kOtherWindowRefusal));
  auto body = call_body(request);
  if (!body) return refuse(400, std::string(kIpcArgumentsNotJson), body.error());
  Call call{
      std::move(name), std::move(body).value(), std::move(request.label),
      ReplyChannel([respond = std::move(respond), app_origin](CommandOutcome outcome) mutable {
        respond(response_for(outcome, app_origin));
      })};
  deliver_call(*dispatcher_, std::move(call));
}

}  // namespace brelvo::desktop
