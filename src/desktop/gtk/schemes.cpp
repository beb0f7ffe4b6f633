// The two custom schemes of the web context: the app's own scheme, served
// from the embedded front end, and the ipc scheme that carries command
// calls. Both are registered secure (the page is a secure context) and
// CORS-enabled (the page's fetches to the ipc scheme are cross-origin).
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "desktop/app_scheme.h"
#include "desktop/gtk/reply_stream.h"
#include "desktop/gtk/shell.h"

namespace brelvo::gtk {
namespace {

void set_label_data(GObject* object, std::string_view label) {
  g_object_set_data_full(object, "brelvo-label", g_strndup(label.data(), label.size()), g_free);
}

void finish(WebKitURISchemeRequest* request, desktop::HttpResponse response) {
  auto* body = new std::vector<std::uint8_t>(std::move(response.body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(),
      [](gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); }, body);
  GInputStream* stream = reply_stream_new(bytes);
  WebKitURISchemeResponse* reply =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(reply, static_cast<guint>(response.status), nullptr);
  webkit_uri_scheme_response_set_content_type(reply, response.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The page reads the type from the headers (bytes or JSON): the response's
  // own content type does not appear among them.
  soup_message_headers_replace(headers, "Content-Type", response.content_type.c_str());
  for (const auto& [key, value] : response.headers) {
    soup_message_headers_append(headers, key.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(reply, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, reply);
  g_object_unref(reply);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// The path of "scheme://host/path?query#fragment", as it stands.
std::string path_of(const char* uri) {
  std::string_view text = uri ? uri : "";
  std::size_t authority = text.find("://");
  if (authority == std::string_view::npos) return "/";
  std::size_t start = text.find('/', authority + 3);
  if (start == std::string_view::npos) return "/";
  std::size_t end = text.find_first_of("?#", start);
  return std::string(
      text.substr(start, end == std::string_view::npos ? text.size() - start : end - start));
}

void serve_app(WebKitURISchemeRequest* request, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  std::string path = path_of(webkit_uri_scheme_request_get_uri(request));
  desktop::HttpResponse response =
      desktop::serve_app_request(*shell->context, path, [](std::string_view line) {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
      });
  finish(request, std::move(response));
}

// One ipc request while its body is read and until it is answered. The
// answer may come from a runtime thread; it is passed to the main thread,
// which alone touches the request. A request dropped unanswered is
// answered with a failure, so the page never waits for ever.
class PendingRequest {
 public:
  explicit PendingRequest(WebKitURISchemeRequest* request)
      : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))) {}
  ~PendingRequest() {
    if (request_ != nullptr) {
      desktop::HttpResponse dropped;
      dropped.status = 500;
      std::string text = json::dump(json::Json(std::string(desktop::kIpcCallDropped)));
      dropped.body.assign(text.begin(), text.end());
      answer(std::move(dropped));
    }
  }
  PendingRequest(const PendingRequest&) = delete;
  PendingRequest& operator=(const PendingRequest&) = delete;

  // Finishes on the main thread: at once when called there.
  void answer(desktop::HttpResponse response) {
    WebKitURISchemeRequest* request = std::exchange(request_, nullptr);
    if (request == nullptr) return;
    struct Finish {
      WebKitURISchemeRequest* request;
      desktop::HttpResponse response;
    };
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* job = static_cast<Finish*>(data);
          finish(job->request, std::move(job->response));
          g_object_unref(job->request);
          return G_SOURCE_REMOVE;
        },
        new Finish{request, std::move(response)},
        [](gpointer data) { delete static_cast<Finish*>(data); });
  }

  desktop::IpcRequest call;
  GInputStream* body = nullptr;
  Shell* shell = nullptr;

 private:
  WebKitURISchemeRequest* request_;
};

void dispatch_pending(PendingRequest* pending) {
  Shell& shell = *pending->shell;
  desktop::IpcRequest call = std::move(pending->call);
  auto owner = std::shared_ptr<PendingRequest>(pending);
  shell.bridge->handle(std::move(call), [owner](desktop::HttpResponse response) {
    owner->answer(std::move(response));
  });
}

// Answers the page with the channel's sentence; the detail goes to the log.
void refuse_pending(PendingRequest* pending, int status, std::string_view text,
                    std::string_view detail) {
  std::fprintf(stderr, "ipc: refused a request: %.*s\n", static_cast<int>(detail.size()),
               detail.data());
  desktop::HttpResponse response;
  response.status = status;
  std::string body = json::dump(json::Json(std::string(text)));
  response.body.assign(body.begin(), body.end());
  const std::string* origin = pending->call.header("Origin");
  if (origin != nullptr && *origin == desktop::kAppOrigin) {
    response.headers.emplace_back("Access-Control-Allow-Origin", std::string(desktop::kAppOrigin));
  }
  pending->answer(std::move(response));
  delete pending;
}

constexpr gsize kReadChunk = 1 << 20;

void read_body(PendingRequest* pending);

void on_body_read(GObject* source, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<PendingRequest*>(data);
  GError* error = nullptr;
  GBytes* chunk = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
  if (chunk == nullptr) {
    std::string text =
        std::string("the request body could not be read: ") + (error ? error->message : "");
    g_clear_error(&error);
    g_clear_object(&pending->body);
    refuse_pending(pending, 400, desktop::kIpcBodyUnreadable, text);
    return;
  }
  gsize size = 0;
  const auto* bytes = static_cast<const std::uint8_t*>(g_bytes_get_data(chunk, &size));
  if (size == 0) {
    g_bytes_unref(chunk);
    g_clear_object(&pending->body);
    dispatch_pending(pending);
    return;
  }
  if (pending->call.body.size() + size > desktop::kMaxIpcBody) {
    g_bytes_unref(chunk);
    g_clear_object(&pending->body);
    refuse_pending(pending, 413, desktop::kIpcBodyTooLarge,
                   "the request body is larger than 256 MiB");
    return;
  }
  pending->call.body.insert(pending->call.body.end(), bytes, bytes + size);
  g_bytes_unref(chunk);
  read_body(pending);
}

void read_body(PendingRequest* pending) {
  g_input_stream_read_bytes_async(pending->body, kReadChunk, G_PRIORITY_DEFAULT, nullptr,
                                  on_body_read, pending);
}

void serve_ipc(WebKitURISchemeRequest* request, gpointer data) {
  auto* pending = new PendingRequest(request);
  pending->shell = static_cast<Shell*>(data);
  desktop::IpcRequest& call = pending->call;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  call.method = method ? method : "GET";
  call.path = path_of(webkit_uri_scheme_request_get_uri(request));
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  if (view != nullptr) {
    call.label = view_label(view);
    call.page_uri = committed_page(view);
  }
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    soup_message_headers_foreach(
        headers,
        [](const char* name, const char* value, gpointer list) {
          static_cast<Headers*>(list)->emplace_back(name, value);
        },
        &call.headers);
  }
  if (const std::string* length = call.header("Content-Length")) {
    if (std::strtoull(length->c_str(), nullptr, 10) > desktop::kMaxIpcBody) {
      refuse_pending(pending, 413, desktop::kIpcBodyTooLarge,
                     "the request body is larger than 256 MiB");
      return;
    }
  }
  pending->body = webkit_uri_scheme_request_get_http_body(request);
  if (pending->body == nullptr) {
    dispatch_pending(pending);
    return;
  }
  read_body(pending);
}

}  // namespace

void set_view_label(WebKitWebView* view, std::string_view label) {
  set_label_data(G_OBJECT(view), label);
}

void track_committed_page(WebKitWebView* view) {
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView* loading, WebKitLoadEvent event, gpointer) {
                     if (event != WEBKIT_LOAD_COMMITTED) return;
                     const char* uri = webkit_web_view_get_uri(loading);
                     g_object_set_data_full(G_OBJECT(loading), "brelvo-page",
                                            g_strdup(uri ? uri : ""), g_free);
                   }),
                   nullptr);
}

std::string committed_page(WebKitWebView* view) {
  const char* page = static_cast<const char*>(g_object_get_data(G_OBJECT(view), "brelvo-page"));
  return page ? page : "";
}

std::string view_label(WebKitWebView* view) {
  const char* label = static_cast<const char*>(g_object_get_data(G_OBJECT(view), "brelvo-label"));
  return label ? label : "";
}

void register_schemes(Shell& shell) {
  std::string app(desktop::kAppScheme);
  std::string ipc(desktop::kIpcScheme);
  webkit_web_context_register_uri_scheme(shell.web_context, app.c_str(), serve_app, &shell,
                                         nullptr);
  webkit_web_context_register_uri_scheme(shell.web_context, ipc.c_str(), serve_ipc, &shell,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(shell.web_context);
  for (const std::string& scheme : {app, ipc}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  }
}

}  // namespace brelvo::gtk
