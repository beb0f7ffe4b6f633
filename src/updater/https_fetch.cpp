/*
 * Downloads one resource into memory through a libcurl easy handle. https_get sets up the handle
 * and a Transfer on its stack, and curl calls on_body with that Transfer for each piece received.
 * on_body keeps the bytes, enforces the size limit and reports progress; https_get then turns the
 * flags, curl's code and the HTTP status into a body or an error text.
 */
#include "updater/https_fetch.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace brelvo::updater {

namespace {

// State shared between https_get and the curl callback. The pointers are borrowed, so what they
// point to must last until the transfer ends.
struct Transfer {
  CURL* curl = nullptr;
  const FetchOptions* options = nullptr;
  const FetchProgress* progress = nullptr;
  std::vector<std::uint8_t> body;
  bool started = false;
  bool too_large = false;
};

// Called for the first kept piece and again after success, so that an empty 200 response is
// reported as started too; the flag stops a second report.
void start_once(Transfer& transfer) {
  if (transfer.started) return;
  transfer.started = true;
  if (!transfer.progress->started) return;
  // curl gives -1 when the server announced no length, which is passed on as nullopt.
  curl_off_t length = -1;
  curl_easy_getinfo(transfer.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  transfer.progress->started(length >= 0 ? std::optional<std::uint64_t>(length) : std::nullopt);
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  std::size_t length = size * count;
  long status = 0;
  curl_easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &status);
  // The body of a failed response is neither kept nor reported.
  if (status != 200) return length;
  // Tested before the insert, so the body never grows past max_bytes; a body of exactly that size
  // is accepted.
  if (transfer.body.size() + length > transfer.options->max_bytes) {
    transfer.too_large = true;
    return CURL_WRITEFUNC_ERROR;
  }
  start_once(transfer);
  transfer.body.insert(transfer.body.end(), data, data + length);
  if (transfer.progress->chunk) transfer.progress->chunk(length);
  return length;
}

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

Expected<std::vector<std::uint8_t>> https_get(const std::string& url, const FetchOptions& options,
                                              const FetchProgress& progress) {
  if (!url.starts_with("https://")) {
    return unexpected(std::string("chỉ tải qua HTTPS: ") + url);
  }
  global_init();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return unexpected(std::string("không khởi tạo được libcurl"));
  Transfer transfer{curl.get(), &options, &progress, {}, false, false};
  CURL* handle = curl.get();
  char error_text[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  // Keeps curl from using signals for its time-outs, which is unsuitable in a program with several
  // threads.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(handle, CURLOPT_USERAGENT, "Brelvo-updater");
  if (!options.ca_file.empty()) curl_easy_setopt(handle, CURLOPT_CAINFO, options.ca_file.c_str());
  if (options.timeout_ms > 0) curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, options.timeout_ms);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);

  CURLcode code = curl_easy_perform(handle);
  // Comes before the code check, because the refused write also makes curl fail and its general
  // message would hide the real reason.
  if (transfer.too_large) return unexpected(std::string("tệp tải về vượt giới hạn kích thước"));
  if (code != CURLE_OK) {
    std::string detail = error_text[0] != 0 ? error_text : curl_easy_strerror(code);
    return unexpected("không tải được " + url + ": " + detail);
  }
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  // curl counts a completed 404 or 500 response as a success, so the status needs its own check.
  if (status != 200) {
    return unexpected("máy chủ trả lời " + std::to_string(status) + " cho " + url);
  }
  start_once(transfer);
  return std::move(transfer.body);
}

}  // namespace brelvo::updater
