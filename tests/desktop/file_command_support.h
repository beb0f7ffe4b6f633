// Helpers for the file command tests: a dialog provider that answers from
// a queue and records what it was asked (optionally holding a dialog open
// until released), an in-memory key store for the token protection, and
// raw-body calls.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "dispatch_support.h"
#include "platform/dialogs.h"
#include "platform/token_protection.h"

namespace brelvo::testing {

class QueuedDialogs final : public platform::DialogProvider {
 public:
  struct Shown {
    std::string kind;
    platform::FileFilter filter;
    std::string default_name;
  };

  void push(platform::DialogChoice choice) {
    std::lock_guard lock(mutex_);
    answers_.push_back(std::move(choice));
  }
  // The next dialog stays open until release() is called.
  void hold_next() {
    std::lock_guard lock(mutex_);
    hold_ = true;
  }
  void release() {
    std::lock_guard lock(mutex_);
    hold_ = false;
    changed_.notify_all();
  }
  bool wait_until_open(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30),
                             [&] { return static_cast<int>(shown_.size()) >= count; });
  }
  std::vector<Shown> shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
  }

  Expected<platform::DialogChoice> open_file(const platform::OpenFileDialog& dialog) override {
    return answer({"open", dialog.filter, ""});
  }
  Expected<platform::DialogChoice> save_file(const platform::SaveFileDialog& dialog) override {
    return answer({"save", dialog.filter, dialog.default_name});
  }

 private:
  Expected<platform::DialogChoice> answer(Shown shown) {
    std::unique_lock lock(mutex_);
    shown_.push_back(std::move(shown));
    changed_.notify_all();
    changed_.wait(lock, [&] { return !hold_; });
    if (answers_.empty()) return unexpected(std::string("no scripted answer"));
    platform::DialogChoice next = std::move(answers_.front());
    answers_.pop_front();
    return next;
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<platform::DialogChoice> answers_;
  std::vector<Shown> shown_;
  bool hold_ = false;
};

class MemoryKeys final : public platform::KeyStore {
 public:
  platform::Protected<std::string> load_key() override { return key_; }
  platform::Protected<void> store_key(std::string_view key) override {
    key_ = std::string(key);
    return {};
  }

 private:
  std::string key_;
};

// Beside the keyring hook (scripts/test.d/keyring.sh): installs the
// Secret Service's own protector with a long time limit, so that the
// answer of a stopped daemon can only come once it runs again, and gives
// the gnome-keyring-daemon a test may stop and continue. Nothing (and
// nothing installed) outside the hook.
inline std::optional<pid_t> patient_keyring_hook() {
  const char* daemon = std::getenv("GNOME_KEYRING_PID");
  if (std::getenv("BRELVO_KEYRING_TEST") == nullptr || daemon == nullptr) return std::nullopt;
  platform::install_token_protector(std::make_shared<platform::TokenProtector>(
      platform::secret_service_key_store(std::chrono::minutes(2))));
  return static_cast<pid_t>(std::stol(daemon));
}

// Installs fresh dialogs and an in-memory protector for one test.
struct FileCommandRig : DispatchRig {
  FileCommandRig() {
    platform::install_dialog_provider(dialogs);
    platform::install_token_protector(
        std::make_shared<platform::TokenProtector>(std::make_shared<MemoryKeys>()));
  }
  ~FileCommandRig() {
    platform::install_dialog_provider(nullptr);
    platform::install_token_protector(nullptr);
  }
  std::filesystem::path data() const { return folder.path() / "data"; }

  std::shared_ptr<QueuedDialogs> dialogs = std::make_shared<QueuedDialogs>();
};

inline std::string raw_call(CommandDispatcher& dispatcher, std::string name,
                            std::vector<std::uint8_t> bytes, Headers headers = {}) {
  auto recorder = std::make_shared<Recorder>();
  deliver_call(dispatcher, Call{std::move(name), RawBody{std::move(bytes), std::move(headers)},
                                std::string(kMainWindowLabel), channel_to(recorder)});
  EXPECT_TRUE(recorder->wait());
  return recorder->text();
}

inline std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::string error_text(std::string_view code, std::string_view message) {
  return "failed " + failure_json(command_error(code, message));
}

}  // namespace brelvo::testing
