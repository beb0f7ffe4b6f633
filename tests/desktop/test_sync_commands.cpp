#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "../storage/project_fixture.h"
#include "common/base64.h"
#include "desktop/native_state.h"
#include "desktop/sync_commands.h"
#include "file_command_support.h"

namespace brelvo {
namespace {

using testing::call_and_wait;
using testing::error_text;
using testing::file_text;
using testing::FileCommandRig;

const std::string kAddress(kBuiltInServiceAddress);

std::string connection_args(const std::string& url, const std::string& token) {
  return json::dump(json::Json{{"connection", {{"url", url}, {"token", token}}}});
}

std::string save(FileCommandRig& rig, const std::string& url, const std::string& token) {
  return call_and_wait(rig.dispatcher, "save_service_connection", connection_args(url, token));
}

std::string load(FileCommandRig& rig) {
  return call_and_wait(rig.dispatcher, "load_service_connection", "{}");
}

void store(FileCommandRig& rig, const std::string& text) {
  std::ofstream(rig.data() / "service-connection.json", std::ios::binary) << text;
}

TEST(ServiceConnection, NoFileLoadsNullAndForgettingCreatesNothing) {
  FileCommandRig rig;
  EXPECT_EQ(load(rig), "ok null");
  EXPECT_EQ(call_and_wait(rig.dispatcher, "save_service_connection", "{}"), "ok null");
  EXPECT_EQ(call_and_wait(rig.dispatcher, "save_service_connection", R"({"connection":null})"),
            "ok null");
  EXPECT_FALSE(std::filesystem::exists(rig.data() / "service-connection.json"));
}

TEST(ServiceConnection, TokenLengthsCountUtf8BytesAndTheAddressMustMatchExactly) {
  const std::string invalid = error_text("INVALID_INPUT", "Kết nối không hợp lệ");
  struct Case {
    std::string url;
    std::string token;
    bool accepted;
  };
  std::string twelve_letters;
  for (int i = 0; i < 12; ++i) twelve_letters += "ă";  // two bytes each
  const Case cases[] = {
      {kAddress, std::string(23, 't'), false},
      {kAddress, std::string(24, 't'), true},
      {kAddress, std::string(8192, 't'), true},
      {kAddress, std::string(8193, 't'), false},
      {kAddress, std::string(12, 'x') + "ăâêôơư", true},  // 12 + 6 two-byte letters = 24
      {kAddress, twelve_letters, true},
      {kAddress + "/", std::string(30, 't'), false},
      {"HTTP://127.0.0.1:4318", std::string(30, 't'), false},
      {"https://elsewhere.example", std::string(30, 't'), false},
  };
  for (const Case& c : cases) {
    FileCommandRig rig;
    EXPECT_EQ(save(rig, c.url, c.token), c.accepted ? "ok null" : invalid)
        << c.url << " " << c.token.size();
  }
  FileCommandRig rig;
  for (const char* args : {R"({"connection":"text"})", R"({"connection":[1,2]})",
                           R"({"connection":{"url":"http://127.0.0.1:4318"}})"}) {
    EXPECT_EQ(call_and_wait(rig.dispatcher, "save_service_connection", args), invalid) << args;
  }
}

TEST(ServiceConnection, SavedFileHoldsOnlyTheSealedTokenAndTheAddressAndIsPrivate) {
  FileCommandRig rig;
  const std::string token = "secret-token-0123456789-abcdef";
  ASSERT_EQ(call_and_wait(rig.dispatcher, "save_service_connection",
                          R"({"connection":{"url":")" + kAddress + R"(","token":")" + token +
                              R"(","extra":1}})"),
            "ok null");
  const auto path = rig.data() / "service-connection.json";
  const std::string bytes = file_text(path);
  EXPECT_EQ(bytes.find(token), std::string::npos) << bytes;
  auto stored = json::parse(bytes).value();
  EXPECT_EQ(bytes, R"({"token":)" + json::dump(stored["token"]) + R"(,"url":")" + kAddress + "\"}");
  EXPECT_TRUE(stored["token"].get<std::string>().starts_with(platform::kSealedTokenPrefix));
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  EXPECT_EQ(load(rig), "ok " + json::dump(json::Json{{"token", token}, {"url", kAddress}}));
  // Replacing keeps the file private.
  ASSERT_EQ(save(rig, kAddress, std::string(40, 'n')), "ok null");
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  EXPECT_EQ(call_and_wait(rig.dispatcher, "save_service_connection", R"({"connection":null})"),
            "ok null");
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(ServiceConnection, StoredFilesAreReadByTheirRules) {
  const std::string invalid = error_text("INVALID_INPUT", "Kết nối đã lưu không hợp lệ");
  const std::string token(30, 'p');
  struct Case {
    std::string file;
    std::string answer;
  };
  const Case cases[] = {
      // A plain token from an older file; another address is replaced,
      // extra members come back.
      {R"({"token":")" + token + R"(","url":"https://old.example","x":[1]})",
       "ok " + json::dump(json::Json{{"token", token}, {"url", kAddress}, {"x", {1}}})},
      {R"({"token":")" + token + R"("})",
       "ok " + json::dump(json::Json{{"token", token}, {"url", kAddress}})},
      {R"({"token":")" + std::string(23, 'p') + R"("})", invalid},
      {R"({"token":")" + std::string(8193, 'p') + R"("})", invalid},
      {R"({"token":5})", invalid},
      {R"({"url":"x"})", invalid},
      {R"([1,2])", invalid},
      {"not json", invalid},
      // A prefixed value that does not open is never taken as plain; with
      // no key in the key store it is the key that is gone.
      {R"({"token":"kvtp1:)" + base64::encode(std::string(60, 'z')) + R"("})",
       error_text("INVALID_INPUT", std::string(kStoredKeyGone))},
      {R"({"token":"kvtp1:not base64!"})", invalid},
  };
  for (const Case& c : cases) {
    FileCommandRig rig;
    store(rig, c.file);
    EXPECT_EQ(load(rig), c.answer) << c.file.substr(0, 80);
  }
}

TEST(ServiceConnection, FileSizeLimitIs16KiB) {
  const std::string token(30, 'p');
  auto padded = [&](std::size_t size) {
    std::string head = R"({"token":")" + token + R"(","pad":")";
    return head + std::string(size - head.size() - 2, 'a') + "\"}";
  };
  FileCommandRig rig;
  store(rig, padded(16'384));
  EXPECT_TRUE(load(rig).starts_with("ok {")) << "exactly 16,384 bytes";
  store(rig, padded(16'385));
  EXPECT_EQ(load(rig), error_text("INVALID_INPUT", "Tệp kết nối vượt giới hạn"));
}

TEST(ServiceConnection, ATamperedSealedTokenIsRefused) {
  FileCommandRig rig;
  ASSERT_EQ(save(rig, kAddress, std::string(32, 'k')), "ok null");
  const auto path = rig.data() / "service-connection.json";
  auto stored = json::parse(file_text(path)).value();
  std::string sealed = stored["token"].get<std::string>();
  auto bytes = base64::decode(sealed.substr(platform::kSealedTokenPrefix.size())).value();
  bytes[bytes.size() / 2] ^= 0x01;
  stored["token"] = std::string(platform::kSealedTokenPrefix) + base64::encode(bytes);
  store(rig, json::dump(stored));
  EXPECT_EQ(load(rig), error_text("INVALID_INPUT", std::string(kStoredKeyGone)));
  // A sealed token that is not even of the sealed form is a damaged file.
  stored["token"] = std::string(platform::kSealedTokenPrefix) + "AAAA";
  store(rig, json::dump(stored));
  EXPECT_EQ(load(rig), error_text("INVALID_INPUT", "Kết nối đã lưu không hợp lệ"));
}

TEST(ServiceConnection, WithoutAKeyStoreSavingFailsAndWritesNothing) {
  struct NoSecretService final : platform::KeyStore {
    platform::Protected<std::string> load_key() override {
      return unexpected(
          platform::ProtectionFailure{platform::ProtectionFault::KeyStoreUnavailable, "no bus"});
    }
    platform::Protected<void> store_key(std::string_view) override {
      return unexpected(
          platform::ProtectionFailure{platform::ProtectionFault::KeyStoreUnavailable, "no bus"});
    }
  };
  FileCommandRig rig;
  platform::install_token_protector(
      std::make_shared<platform::TokenProtector>(std::make_shared<NoSecretService>()));
  EXPECT_EQ(save(rig, kAddress, std::string(30, 't')),
            error_text("WRITE_FAILED", std::string(kKeyStoreClosedOnSave)));
  EXPECT_FALSE(std::filesystem::exists(rig.data() / "service-connection.json"));
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(rig.data())) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_TRUE(names.empty()) << "no key file beside the connection";
}

TEST(ServiceConnection, APoisonedWriteLockRefusesTheSave) {
  FileCommandRig rig;
  rig.state<NativeState>().write_lock.lock().value().poison();
  EXPECT_EQ(save(rig, kAddress, std::string(30, 't')),
            error_text("WRITE_FAILED", "Không truy cập được trạng thái dự án."));
}

TEST(ServiceConnection, KeyringHoldsTheKeyAcrossReloads) {
  // Runs only inside the keyring hook (scripts/test.d/keyring.sh), which
  // starts a real gnome-keyring-daemon on a private session bus.
  if (std::getenv("BRELVO_KEYRING_TEST") == nullptr) GTEST_SKIP() << "needs the keyring hook";
  testing::DispatchRig rig;
  platform::install_token_protector(nullptr);  // the Secret Service protector
  const std::string token = "keyring-token-abcdefghijklmnopqrstuvwxyz";
  ASSERT_EQ(
      call_and_wait(rig.dispatcher, "save_service_connection", connection_args(kAddress, token)),
      "ok null");
  const auto path = rig.folder.path() / "data" / "service-connection.json";
  const std::string bytes = file_text(path);
  EXPECT_EQ(bytes.find(token), std::string::npos) << bytes;
  // A fresh protector finds the same key in the keyring.
  platform::install_token_protector(nullptr);
  EXPECT_EQ(call_and_wait(rig.dispatcher, "load_service_connection", "{}"),
            "ok " + json::dump(json::Json{{"token", token}, {"url", kAddress}}));
  auto stored = json::parse(bytes).value();
  std::string sealed = stored["token"].get<std::string>();
  sealed[sealed.size() - 3] = sealed[sealed.size() - 3] == 'A' ? 'B' : 'A';
  stored["token"] = sealed;
  std::ofstream(path, std::ios::binary) << json::dump(stored);
  EXPECT_EQ(call_and_wait(rig.dispatcher, "load_service_connection", "{}"),
            "failed " + failure_json(command_error("INVALID_INPUT", kStoredKeyGone)));
}

// The key store as the user may have it, each run by the keyring hook
// (scripts/test.d/keyring.sh) in a session of its own: no Secret Service
// at all, a keyring locked with no one to type its password, and a
// keyring that does not answer (its daemon stopped). Each failure names
// the key store, and the window's thread never waits for it.

// A connection file whose token was sealed under a key the key store
// under test does not hold (or cannot give).
void store_sealed_elsewhere(const std::filesystem::path& data) {
  platform::TokenProtector elsewhere(std::make_shared<testing::MemoryKeys>());
  const std::string sealed = elsewhere.protect(std::string(40, 'q')).value();
  std::ofstream(data / "service-connection.json", std::ios::binary)
      << json::dump(json::Json{{"token", sealed}, {"url", kAddress}});
}

std::string failed_with(std::string_view code, std::string_view message) {
  return "failed " + failure_json(command_error(code, message));
}

TEST(ServiceConnection, WithoutASecretServiceTheFailuresNameTheKeyStore) {
  if (std::getenv("BRELVO_KEYRING_ABSENT") == nullptr) GTEST_SKIP() << "needs the keyring hook";
  testing::DispatchRig rig;
  platform::install_token_protector(nullptr);  // the Secret Service protector
  EXPECT_EQ(call_and_wait(rig.dispatcher, "save_service_connection",
                          connection_args(kAddress, std::string(30, 't'))),
            failed_with("WRITE_FAILED", kKeyStoreClosedOnSave));
  const auto data = rig.folder.path() / "data";
  EXPECT_FALSE(std::filesystem::exists(data / "service-connection.json"));
  store_sealed_elsewhere(data);
  EXPECT_EQ(call_and_wait(rig.dispatcher, "load_service_connection", "{}"),
            failed_with("READ_FAILED", kKeyStoreClosedOnLoad));
  EXPECT_TRUE(std::filesystem::exists(data / "service-connection.json")) << "the file stays";
}

TEST(ServiceConnection, ALockedKeyringKeepsTheStoredConnectionAndSaysSo) {
  if (std::getenv("BRELVO_KEYRING_LOCKED") == nullptr) GTEST_SKIP() << "needs the keyring hook";
  testing::DispatchRig rig;
  platform::install_token_protector(nullptr);
  const std::string token = "keyring-token-abcdefghijklmnopqrstuvwxyz";
  ASSERT_EQ(
      call_and_wait(rig.dispatcher, "save_service_connection", connection_args(kAddress, token)),
      "ok null");
  // Locked as after a new login that did not open it; nobody can type its
  // password (there is no prompter on this session).
  GError* error = nullptr;
  SecretService* service =
      secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
  ASSERT_NE(service, nullptr) << (error ? error->message : "");
  GList* collections = secret_service_get_collections(service);
  secret_service_lock_sync(service, collections, nullptr, nullptr, &error);
  ASSERT_EQ(error, nullptr) << error->message;
  g_list_free_full(collections, g_object_unref);
  g_object_unref(service);

  platform::install_token_protector(nullptr);  // forgets the key it had read
  const auto path = rig.folder.path() / "data" / "service-connection.json";
  const std::string before = file_text(path);
  EXPECT_EQ(call_and_wait(rig.dispatcher, "load_service_connection", "{}"),
            failed_with("READ_FAILED", kKeyStoreClosedOnLoad));
  EXPECT_EQ(call_and_wait(rig.dispatcher, "save_service_connection",
                          connection_args(kAddress, std::string(30, 'n'))),
            failed_with("WRITE_FAILED", kKeyStoreClosedOnSave));
  EXPECT_EQ(file_text(path), before) << "a refused save keeps the stored connection";
}

TEST(ServiceConnection, ASilentKeyringHoldsNeitherTheWindowNorTheCommandForever) {
  const std::optional<pid_t> keyring = testing::patient_keyring_hook();
  if (!keyring) GTEST_SKIP() << "needs the keyring hook";
  testing::DispatchRig rig;
  const auto data = rig.folder.path() / "data";
  ASSERT_EQ(::kill(*keyring, SIGSTOP), 0);
  auto saving = std::make_shared<testing::Recorder>();
  deliver_call(rig.dispatcher,
               testing::make_call("save_service_connection",
                                  connection_args(kAddress, std::string(30, 's')), saving));
  // The delivering thread (the window's, in the program) is free again
  // while the key store has not answered.
  EXPECT_EQ(saving->answers(), 0);
  ASSERT_EQ(::kill(*keyring, SIGCONT), 0);
  ASSERT_TRUE(saving->wait());
  EXPECT_EQ(saving->text(), "ok null");

  // A short one: the stopped key store is given up, in its own words.
  platform::install_token_protector(std::make_shared<platform::TokenProtector>(
      platform::secret_service_key_store(std::chrono::milliseconds(300))));
  ASSERT_EQ(::kill(*keyring, SIGSTOP), 0);
  EXPECT_EQ(call_and_wait(rig.dispatcher, "load_service_connection", "{}"),
            failed_with("READ_FAILED", kKeyStoreSilentOnLoad));
  EXPECT_EQ(call_and_wait(rig.dispatcher, "save_service_connection",
                          connection_args(kAddress, std::string(30, 'u'))),
            failed_with("WRITE_FAILED", kKeyStoreSilentOnSave));
  ASSERT_EQ(::kill(*keyring, SIGCONT), 0);
  EXPECT_TRUE(std::filesystem::exists(data / "service-connection.json"));
  platform::install_token_protector(nullptr);
}

TEST(SyncCommands, RecoverProjectsOnAFirstStartIsEmptyAndMakesTheJournal) {
  FileCommandRig rig;
  EXPECT_EQ(call_and_wait(rig.dispatcher, "recover_projects", "{}"), "ok []");
  EXPECT_TRUE(std::filesystem::is_directory(rig.data() / "journal"));
  ASSERT_EQ(call_and_wait(rig.dispatcher, "checkpoint_project",
                          json::dump(json::Json{{"project", testing::valid_project()}})),
            "ok null");
  auto recovered = call_and_wait(rig.dispatcher, "recover_projects", "{}");
  EXPECT_NE(recovered.find("123e4567-e89b-12d3-a456-426614174000"), std::string::npos) << recovered;
}

TEST(SyncCommands, OpenPublisherWebsiteFailsWithItsBareTextWhenNothingCanStart) {
  FileCommandRig rig;
  const char* old_path = std::getenv("PATH");
  std::string saved = old_path ? old_path : "";
  setenv("PATH", "/nonexistent", 1);
  auto answer = call_and_wait(rig.dispatcher, "open_publisher_website", "{}");
  setenv("PATH", saved.c_str(), 1);
  EXPECT_EQ(answer, "failed \"Không mở được website.\"");
}

}  // namespace
}  // namespace brelvo
