// The updater's built-in commands as the page calls them: check, then
// download and install with progress on the page's channel, or download
// and install apart with the downloaded-bytes handle.
#include <gtest/gtest.h>

#include "desktop/built_in_commands.h"
#include "updater_fixture.h"

namespace brelvo::desktop {
namespace {

using namespace updater::testing;

// The updater commands need no page files, so the context is built over an empty table.
AssetTable no_assets;

// Builds a signed 0.3.0 release, a server, an installed folder and the command table anew for each
// test. The hooks write to messages_ and restarts_, so a test can see what would have reached the
// page or restarted the program.
class UpdaterCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("brelvo-updater-commands-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "www");
    make_key_pair(root_, "release");
    make_certificates(root_, "good", "IP:127.0.0.1");
    write_text(root_ / "next" / "brelvo", "#!/bin/sh\necho 0.3.0\n");
    fs::permissions(root_ / "next" / "brelvo", fs::perms::owner_all);
    ASSERT_EQ(run_shell("bash " + std::string(BRELVO_SOURCE_DIR) + "/scripts/package-release " +
                        quote(root_ / "next") + " 0.3.0 " + quote(root_ / "release.key") + " " +
                        quote(root_ / "www")),
              0);
    std::string archive = "brelvo-0.3.0-linux-x86_64.tar.gz";
    // The server has to run before the manifest is written, because the package URL includes its
    // port.
    server_ = std::make_unique<HttpsServer>(root_ / "www", root_ / "good-server.pem",
                                            root_ / "good-server.key");
    json::Json manifest = {
        {"version", "0.3.0"},
        {"notes", "Bản mới"},
        {"pub_date", "2026-12-01T08:00:00Z"},
        {"platforms",
         {{"linux-x86_64",
           {{"url", server_->url(archive)},
            {"signature", base64_of_file(root_ / "www" / (archive + ".minisig"))}}}}}};
    write_text(root_ / "www" / "latest.json", manifest.dump());

    write_text(root_ / "app" / "brelvo" / "brelvo", "#!/bin/sh\necho 0.1.4\n");
    fs::permissions(root_ / "app" / "brelvo" / "brelvo", fs::perms::owner_all);
    // Without this marker the folder does not count as installed from a release, and the install
    // would be refused.
    write_text(root_ / "app" / "brelvo" / "brelvo-release", "0.1.4\n");
    context_ = std::make_unique<AppContext>(build_app_context(FrontEndAssets(no_assets)).value());
    // The current version stays as updater_settings provides it. Only the endpoint, the key and
    // the certificate authority are replaced, so that the test's own release is found and
    // accepted.
    updater::UpdaterSettings settings =
        updater::updater_settings(*context_, root_ / "app" / "brelvo");
    settings.endpoints = {server_->url("latest.json")};
    settings.pubkey = base64_of_file(root_ / "release.pub");
    settings.fetch.ca_file = (root_ / "good-ca.pem").string();
    // Counts restarts instead of performing them, which keeps the test process alive.
    BuiltInHooks hooks{[this] { ++restarts_; }, "2.50.6"};
    hooks.updater = std::make_shared<const updater::Updater>(std::move(settings));
    // Each message must be valid JSON, since the parsed value is taken without a check.
    hooks.send_to_channel = [this](std::uint32_t channel, std::string message) {
      messages_.emplace_back(channel, json::parse(message).value());
    };
    built_ins_ = std::make_unique<BuiltInCommands>(*context_, std::move(hooks));
  }
  void TearDown() override {
    server_.reset();
    fs::remove_all(root_);
  }

  // Works only while run_async answers before it returns: the callback writes to a local through a
  // reference, and the local is read straight afterwards.
  CommandOutcome call(const std::string& name, json::Json args) {
    std::optional<CommandOutcome> answer;
    built_ins_->run_async(CommandInput{name, std::move(args)},
                          [&answer](CommandOutcome outcome) { answer = std::move(outcome); });
    EXPECT_TRUE(answer.has_value());
    return std::move(*answer);
  }

  json::Json checked() {
    CommandOutcome found = call("plugin:updater|check", {{"timeout", 15000}});
    EXPECT_TRUE(found.has_value());
    return json::parse(found->json).value();
  }

  // Runs the program in the installed folder, so its output tells which version is in place. At
  // most 63 bytes are read, plenty for a version line.
  std::string program_output() {
    FILE* pipe = ::popen(quote(root_ / "app" / "brelvo" / "brelvo").c_str(), "r");
    char buffer[64] = {};
    std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, pipe);
    ::pclose(pipe);
    return std::string(buffer, n);
  }

  fs::path root_;
  std::unique_ptr<HttpsServer> server_;
  std::unique_ptr<AppContext> context_;
  // Declared after the context, so it is destroyed first and the context it was given outlives it.
  std::unique_ptr<BuiltInCommands> built_ins_;
  std::vector<std::pair<std::uint32_t, json::Json>> messages_;
  int restarts_ = 0;
};

TEST_F(UpdaterCommandsTest, DownloadAndInstallReportsProgressThenRestarts) {
  json::Json update = checked();
  EXPECT_EQ(update["version"], "0.3.0");
  EXPECT_EQ(update["currentVersion"], "0.1.4");
  EXPECT_EQ(update["body"], "Bản mới");
  EXPECT_EQ(update["date"], "2026-12-01T08:00:00Z");
  ASSERT_TRUE(update["rid"].is_number_unsigned());

  // The number after the colon is the channel id, so every message below must arrive on channel 7.
  CommandOutcome installed = call("plugin:updater|download_and_install",
                                  {{"rid", update["rid"]}, {"onEvent", "__CHANNEL__:7"}});
  ASSERT_TRUE(installed.has_value());
  EXPECT_EQ(installed->json, "null");
  ASSERT_GE(messages_.size(), 3u);
  EXPECT_EQ(messages_.front().second["event"], "Started");
  std::uint64_t total = messages_.front().second["data"]["contentLength"].get<std::uint64_t>();
  std::uint64_t received = 0;
  // The events between the first and the last must be progress, and their chunks must add up to
  // the length announced at the start.
  for (std::size_t i = 1; i + 1 < messages_.size(); ++i) {
    EXPECT_EQ(messages_[i].second["event"], "Progress");
    received += messages_[i].second["data"]["chunkLength"].get<std::uint64_t>();
  }
  EXPECT_EQ(received, total);
  EXPECT_EQ(messages_.back().second["event"], "Finished");
  for (const auto& [channel, message] : messages_) EXPECT_EQ(channel, 7u);
  EXPECT_EQ(program_output(), "0.3.0\n");

  EXPECT_FALSE(call("plugin:updater|download_and_install", {{"rid", update["rid"]}}).has_value());
  ASSERT_TRUE(call("plugin:process|restart", json::Json::object()).has_value());
  // Exactly one restart, from the explicit command: installing must not call the hook by itself.
  EXPECT_EQ(restarts_, 1);
}

TEST_F(UpdaterCommandsTest, DownloadThenInstallWithTheBytesHandle) {
  json::Json update = checked();
  CommandOutcome bytes = call("plugin:updater|download", {{"rid", update["rid"]}});
  ASSERT_TRUE(bytes.has_value());
  // The command's whole result is a handle; the downloaded bytes stay on the program's side and
  // are passed to install by that number.
  json::Json bytes_rid = json::parse(bytes->json).value();
  // An update handle is not a bytes handle, even though both are plain numbers. The refused call
  // must also leave both handles usable, because the next call passes them again.
  EXPECT_FALSE(
      call("plugin:updater|install", {{"updateRid", update["rid"]}, {"bytesRid", update["rid"]}})
          .has_value());
  ASSERT_TRUE(
      call("plugin:updater|install", {{"updateRid", update["rid"]}, {"bytesRid", bytes_rid}})
          .has_value());
  EXPECT_EQ(program_output(), "0.3.0\n");
  // Installing does not release the handles. Both can still be closed afterwards, and the empty
  // resource table shows that nothing else was left open.
  EXPECT_TRUE(call("plugin:resources|close", {{"rid", bytes_rid}}).has_value());
  EXPECT_TRUE(call("plugin:resources|close", {{"rid", update["rid"]}}).has_value());
  EXPECT_EQ(built_ins_->resources().size(), 0u);
}

}  // namespace
}  // namespace brelvo::desktop
