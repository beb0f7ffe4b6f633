#include "platform/dialogs.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "common/json.h"

namespace brelvo::platform {
namespace {

class UnavailableDialogs final : public DialogProvider {
 public:
  Expected<DialogChoice> open_file(const OpenFileDialog&) override { return failure(); }
  Expected<DialogChoice> save_file(const SaveFileDialog&) override { return failure(); }

 private:
  static Expected<DialogChoice> failure() {
    return unexpected(std::string("no file dialog is available"));
  }
};

// Holds a descriptor and its whole-file lock for one exchange.
class LockedFile {
 public:
  LockedFile(const std::string& path, int flags)
      : fd_(::open(path.c_str(), flags | O_CLOEXEC, 0644)) {
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) close_now();
  }
  ~LockedFile() { close_now(); }
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;
  int fd() const { return fd_; }

 private:
  void close_now() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_;
};

Expected<std::string> read_all(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got == 0) return text;
    if (got < 0) {
      if (errno == EINTR) continue;
      return unexpected(std::string("cannot read the dialog script: ") + std::strerror(errno));
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

bool write_all_at_start(int fd, std::string_view text) {
  if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) return false;
  while (!text.empty()) {
    ssize_t put = ::write(fd, text.data(), text.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

// Takes the first non-empty line off the file.
Expected<std::string> take_line(const std::string& script_file) {
  LockedFile file(script_file, O_RDWR);
  if (file.fd() < 0) {
    return unexpected("cannot open the dialog script " + script_file + ": " + std::strerror(errno));
  }
  BRELVO_TRY(std::string text, read_all(file.fd()));
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    start = end + 1;
    if (line.empty()) continue;
    std::string rest = start < text.size() ? text.substr(start) : std::string();
    if (!write_all_at_start(file.fd(), rest)) {
      return unexpected("cannot rewrite the dialog script " + script_file);
    }
    return line;
  }
  return unexpected("the dialog script " + script_file + " has no answer left");
}

void append_log(const std::string& log_file, std::string_view kind, const FileFilter& filter,
                const std::string* default_name) {
  if (log_file.empty()) return;
  json::Json entry = {{"kind", kind},
                      {"filter", {{"name", filter.name}, {"extensions", filter.extensions}}}};
  if (default_name) entry["defaultName"] = *default_name;
  std::string line = json::dump(entry) + "\n";
  LockedFile file(log_file, O_WRONLY | O_CREAT | O_APPEND);
  if (file.fd() < 0) return;
  (void)!::write(file.fd(), line.data(), line.size());
}

std::mutex provider_mutex;
std::shared_ptr<DialogProvider> installed_provider;

}  // namespace

Expected<DialogChoice> ScriptedDialogs::open_file(const OpenFileDialog& dialog) {
  return answer("open", dialog.filter, nullptr);
}

Expected<DialogChoice> ScriptedDialogs::save_file(const SaveFileDialog& dialog) {
  return answer("save", dialog.filter, &dialog.default_name);
}

Expected<DialogChoice> ScriptedDialogs::answer(std::string_view kind, const FileFilter& filter,
                                               const std::string* default_name) {
  append_log(log_file_, kind, filter, default_name);
  BRELVO_TRY(std::string line, take_line(script_file_));
  if (line == "cancel") return DialogChoice();
  std::size_t space = line.find(' ');
  std::string_view word = std::string_view(line).substr(0, space);
  if (space == std::string::npos || space + 1 >= line.size() || word != kind) {
    return unexpected("the dialog script answers `" + line + "` to " + std::string(kind) +
                      " dialog");
  }
  return DialogChoice(line.substr(space + 1));
}

std::shared_ptr<DialogProvider> scripted_dialogs_from_environment() {
  const char* script = std::getenv(kDialogScriptVariable);
  if (script == nullptr || *script == '\0') return nullptr;
  const char* log = std::getenv(kDialogLogVariable);
  return std::make_shared<ScriptedDialogs>(script, log ? log : "");
}

void install_dialog_provider(std::shared_ptr<DialogProvider> provider) {
  std::lock_guard<std::mutex> lock(provider_mutex);
  installed_provider = std::move(provider);
}

std::shared_ptr<DialogProvider> dialog_provider() {
  std::lock_guard<std::mutex> lock(provider_mutex);
  if (!installed_provider) {
    installed_provider = scripted_dialogs_from_environment();
    if (!installed_provider) installed_provider = std::make_shared<UnavailableDialogs>();
  }
  return installed_provider;
}

}  // namespace brelvo::platform
