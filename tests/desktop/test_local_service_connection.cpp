// A fresh data folder beside the local service stores its connection once,
// through save_service_connection's own work; a stored one is never
// replaced. The save runs beside its caller (the window's thread), and the
// connection commands the page sends meanwhile wait for it.
#include <gtest/gtest.h>
#include <signal.h>

#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>

#include "../support/eventually.h"
#include "desktop/local_service_connection.h"
#include "desktop/sync_commands.h"
#include "file_command_support.h"
#include "service/service_token.h"

namespace brelvo {
namespace {

using desktop::LocalServiceAdoption;
using testing::call_and_wait;
using testing::FileCommandRig;
using testing::Recorder;

// Starts the save at start and hands back what it came to, once it has.
std::future<Expected<LocalServiceAdoption>> start_adoption(CommandDispatcher& dispatcher) {
  auto reported = std::make_shared<std::promise<Expected<LocalServiceAdoption>>>();
  auto outcome = reported->get_future();
  desktop::adopt_local_service_connection(
      dispatcher,
      [reported](const Expected<LocalServiceAdoption>& adopted) { reported->set_value(adopted); });
  return outcome;
}

std::string stored_answer(const std::string& token) {
  return "ok " +
         json::dump(json::Json{{"token", token}, {"url", std::string(kBuiltInServiceAddress)}});
}

std::string connection_args(const std::string& token) {
  return json::dump(
      json::Json{{"connection", {{"url", std::string(kBuiltInServiceAddress)}, {"token", token}}}});
}

std::shared_ptr<Recorder> deliver(CommandDispatcher& dispatcher, std::string name,
                                  std::string_view args) {
  auto recorder = std::make_shared<Recorder>();
  deliver_call(dispatcher, testing::make_call(std::move(name), args, recorder));
  return recorder;
}

// An in-memory key store that can be held: while held, every call waits
// until it is released, as a keyring that waits for its password does.
class HeldKeys final : public platform::KeyStore {
 public:
  void hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  void release() {
    std::lock_guard lock(mutex_);
    held_ = false;
    changed_.notify_all();
  }
  int waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_;
  }

  platform::Protected<std::string> load_key() override {
    wait_while_held();
    std::lock_guard lock(mutex_);
    return key_;
  }
  platform::Protected<void> store_key(std::string_view key) override {
    wait_while_held();
    std::lock_guard lock(mutex_);
    key_ = std::string(key);
    return {};
  }

 private:
  void wait_while_held() {
    std::unique_lock lock(mutex_);
    ++waiting_;
    changed_.wait(lock, [this] { return !held_; });
    --waiting_;
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  int waiting_ = 0;
  std::string key_;
};

class RefusingKeys final : public platform::KeyStore {
 public:
  platform::Protected<std::string> load_key() override { return std::string(); }
  platform::Protected<void> store_key(std::string_view) override {
    return unexpected(platform::ProtectionFailure{platform::ProtectionFault::KeyStoreUnavailable,
                                                  "the keyring is locked"});
  }
};

TEST(LocalServiceConnection, SavedOnceWhenTheServiceTokenExistsAndNothingIsStored) {
  FileCommandRig rig;
  auto none = start_adoption(rig.dispatcher).get();
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, LocalServiceAdoption::NoLocalService);
  EXPECT_EQ(call_and_wait(rig.dispatcher, "load_service_connection", "{}"), "ok null");

  const std::string token =
      service::load_or_create_token(service::service_data_dir(rig.data())).value();
  auto saved = start_adoption(rig.dispatcher).get();
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(*saved, LocalServiceAdoption::Saved);
  EXPECT_EQ(call_and_wait(rig.dispatcher, "load_service_connection", "{}"), stored_answer(token));

  // A connection the user saved stays, whatever the service's token is.
  const std::string mine(30, 'm');
  call_and_wait(rig.dispatcher, "save_service_connection", connection_args(mine));
  EXPECT_EQ(start_adoption(rig.dispatcher).get().value(), LocalServiceAdoption::AlreadyStored);
  EXPECT_EQ(call_and_wait(rig.dispatcher, "load_service_connection", "{}"), stored_answer(mine));
}

// While the key store keeps the save at start waiting, its caller is free
// and a connection command the page sends waits for the save: a load then
// finds the saved connection, and the page's own save comes after it.
TEST(LocalServiceConnection, TheSaveRunsBesideItsCallerAndThePageWaitsForIt) {
  FileCommandRig rig;
  auto keys = std::make_shared<HeldKeys>();
  platform::install_token_protector(std::make_shared<platform::TokenProtector>(keys));
  const std::string token =
      service::load_or_create_token(service::service_data_dir(rig.data())).value();
  // Let go on every way out, so that the rig's runtime can stop.
  const std::unique_ptr<HeldKeys, void (*)(HeldKeys*)> released(
      keys.get(), [](HeldKeys* held) { held->release(); });
  const PendingWork& save_at_start = rig.state<NativeState>().connection_at_start;
  // The page's call sent while the save at start waits for the key store.
  const auto sent_during_the_save = [&](std::string name, std::string_view args) {
    keys->hold();
    auto adopted = start_adoption(rig.dispatcher);
    EXPECT_TRUE(testing::eventually([&] { return keys->waiting() == 1; }));
    auto call = deliver(rig.dispatcher, std::move(name), args);
    EXPECT_TRUE(testing::eventually([&] { return save_at_start.waiting() == 1; }));
    EXPECT_EQ(call->answers(), 0);
    keys->release();
    EXPECT_EQ(adopted.get().value(), LocalServiceAdoption::Saved);
    EXPECT_TRUE(call->wait());
    return call->text();
  };

  EXPECT_EQ(sent_during_the_save("load_service_connection", "{}"), stored_answer(token));
  ASSERT_EQ(call_and_wait(rig.dispatcher, "save_service_connection", R"({"connection":null})"),
            "ok null");
  const std::string mine(30, 'm');
  EXPECT_EQ(sent_during_the_save("save_service_connection", connection_args(mine)), "ok null");
  EXPECT_EQ(call_and_wait(rig.dispatcher, "load_service_connection", "{}"), stored_answer(mine));
}

// A save the key store refuses is reported in the command's words, and
// lets the page's commands go: nothing is stored.
TEST(LocalServiceConnection, ARefusedSaveIsReportedAndStoresNothing) {
  FileCommandRig rig;
  platform::install_token_protector(
      std::make_shared<platform::TokenProtector>(std::make_shared<RefusingKeys>()));
  service::load_or_create_token(service::service_data_dir(rig.data())).value();
  auto adopted = start_adoption(rig.dispatcher).get();
  ASSERT_FALSE(adopted);
  EXPECT_EQ(adopted.error(), kKeyStoreClosedOnSave);
  EXPECT_EQ(call_and_wait(rig.dispatcher, "load_service_connection", "{}"), "ok null");
}

// The same beside a real Secret Service whose daemon is stopped (the
// keyring hook, scripts/test.d/keyring.sh).
TEST(LocalServiceConnection, AStoppedKeyringHoldsNeitherTheCallerNorThePagesConnection) {
  const std::optional<pid_t> keyring = testing::patient_keyring_hook();
  if (!keyring) GTEST_SKIP() << "needs the keyring hook";
  testing::DispatchRig rig;
  const auto data = rig.folder.path() / "data";
  const std::string token = service::load_or_create_token(service::service_data_dir(data)).value();
  ASSERT_EQ(::kill(*keyring, SIGSTOP), 0);
  const std::unique_ptr<const pid_t, void (*)(const pid_t*)> continued(
      &*keyring, [](const pid_t* daemon) { ::kill(*daemon, SIGCONT); });
  auto adopted = start_adoption(rig.dispatcher);
  auto loading = deliver(rig.dispatcher, "load_service_connection", "{}");
  const PendingWork& save_at_start = rig.state<NativeState>().connection_at_start;
  EXPECT_TRUE(testing::eventually([&] { return save_at_start.waiting() == 1; }));
  EXPECT_EQ(loading->answers(), 0);
  ASSERT_EQ(::kill(*keyring, SIGCONT), 0);
  EXPECT_EQ(adopted.get().value(), LocalServiceAdoption::Saved);
  ASSERT_TRUE(loading->wait());
  EXPECT_EQ(loading->text(), stored_answer(token));
  platform::install_token_protector(nullptr);
}

}  // namespace
}  // namespace brelvo
