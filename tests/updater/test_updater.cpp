/*
 * Tests the updater from release feed to installed folder, using real keys, certificates and a
 * package made by the release script. The suite builds one signed 0.2.0 package and serves it over
 * local HTTPS under several manifests that differ in version, signature or download path. Each
 * test gets its own installed 0.1.4 folder, and drives check, download and install in that order
 * or calls install_package directly. Folder snapshots and the output of the installed program show
 * which version is in place.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "updater/minisign.h"
#include "updater/updater.h"
#include "updater_fixture.h"

namespace brelvo::updater {
namespace {

using namespace testing;

desktop::SemanticVersion version(std::string_view text) {
  return desktop::parse_semantic_version(text).value();
}

std::vector<std::uint8_t> bytes_of(const std::string& text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

// Only linux-x86_64 is listed. The signature is passed in separately from the version, which lets
// a test pair the same package with a version it was not signed for.
std::string manifest_json(const std::string& version, const std::string& url,
                          const std::string& signature) {
  json::Json manifest = {
      {"version", version},
      {"notes", "Sửa lỗi"},
      {"pub_date", "2026-12-01T08:00:00Z"},
      {"platforms", {{"linux-x86_64", {{"url", url}, {"signature", signature}}}}}};
  return manifest.dump();
}

// A program folder whose program prints its version.
void make_program_folder(const fs::path& folder, const std::string& version) {
  // Clear the folder first: the model file is named after the version, so a rebuild over another
  // version would otherwise keep both models.
  fs::remove_all(folder);
  write_text(folder / "brelvo", "#!/bin/sh\necho " + version + "\n");
  // The program is started through a shell, which needs the execute bits.
  fs::permissions(folder / "brelvo", fs::perms::owner_all | fs::perms::group_read |
                                         fs::perms::group_exec | fs::perms::others_read |
                                         fs::perms::others_exec);
  write_text(folder / "runtime" / "geometry.js", "// program " + version + "\n");
  // The versioned name makes a mix of two versions visible as an extra or missing file, not just
  // as changed text.
  write_text(folder / "models" / (version + ".onnx"), std::string(4096, 'm'));
  // install_package refuses a folder without this marker, as the broken-archive test shows.
  write_text(folder / "brelvo-release", version + "\n");
}

// Maps relative path to content, so folders in different places can be compared directly. Only
// regular files count: empty folders and permissions go unnoticed, and a missing folder gives an
// empty map.
std::map<std::string, std::string> folder_contents(const fs::path& folder) {
  std::map<std::string, std::string> files;
  if (!fs::exists(folder)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      files[fs::relative(entry.path(), folder).string()] = read_text(entry.path());
    }
  }
  return files;
}

// A program that is missing or cannot run yields empty text, since the shell's complaint on stderr
// is thrown away. Comparing with a version line therefore also proves that the program starts.
std::string program_output(const fs::path& folder) {
  FILE* pipe = ::popen((quote(folder / "brelvo") + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return "";
  std::string out;
  char buffer[256];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

// The keys, package, manifests and servers are static and shared by the whole suite, so tests must
// not change them. Only program_dir_ belongs to a single test.
class UpdaterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id keeps test processes running at the same time out of each other's folders.
    root_ = fs::temp_directory_path() / ("brelvo-updater-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "www");
    make_key_pair(root_, "release");
    make_key_pair(root_, "other");
    // "good" and "stranger" are both issued for the address the servers listen on and differ in
    // who issued them; "wrong" carries a different host name.
    make_certificates(root_, "good", "IP:127.0.0.1");
    make_certificates(root_, "wrong", "DNS:wrong.example");
    make_certificates(root_, "stranger", "IP:127.0.0.1");

    // The release of 0.2.0, packaged and signed as a release is.
    make_program_folder(root_ / "build-0.2.0", "0.2.0");
    ASSERT_EQ(run_shell("bash " + std::string(BRELVO_SOURCE_DIR) + "/scripts/package-release " +
                        quote(root_ / "build-0.2.0") + " 0.2.0 " + quote(root_ / "release.key") +
                        " " + quote(root_ / "www")),
              0);
    // The package gets a short name to be served under, and its signature leaves the served
    // folder: clients receive the signature inside the manifest, as base64 of the whole .minisig
    // file.
    fs::rename(root_ / "www" / "brelvo-0.2.0-linux-x86_64.tar.gz", root_ / "www" / "pkg");
    fs::rename(root_ / "www" / "brelvo-0.2.0-linux-x86_64.tar.gz.minisig", root_ / "pkg.minisig");
    good_signature_ = base64_of_file(root_ / "pkg.minisig");

    // The same package under a foreign key and under comments that do
    // not name its version.
    fs::copy_file(root_ / "www" / "pkg", root_ / "pkg-copy");
    // Every sign_file call below writes to the same pkg-copy.minisig, so each signature must be
    // read before the next one is made.
    sign_file(root_ / "pkg-copy", root_ / "other.key", "version:0.2.0");
    foreign_signature_ = base64_of_file(root_ / "pkg-copy.minisig");
    sign_file(root_ / "pkg-copy", root_ / "release.key", "timestamp:1\tfile:pkg");
    unnamed_signature_ = base64_of_file(root_ / "pkg-copy.minisig");
    // The right key, but the signed comment names 0.1.9 while the manifest will say 0.2.0.
    sign_file(root_ / "pkg-copy", root_ / "release.key", "timestamp:1\tversion:0.1.9");
    older_named_signature_ = base64_of_file(root_ / "pkg-copy.minisig");

    server_ = std::make_unique<HttpsServer>(root_ / "www", root_ / "good-server.pem",
                                            root_ / "good-server.key");
    wrong_name_server_ = std::make_unique<HttpsServer>(root_ / "www", root_ / "wrong-server.pem",
                                                       root_ / "wrong-server.key");
    ASSERT_NE(server_->port(), 0);
    ASSERT_NE(wrong_name_server_->port(), 0);
    // Needs the running server, because the package URL contains its port.
    auto publish = [](const std::string& name, const std::string& version, const std::string& path,
                      const std::string& signature) {
      write_text(root_ / "www" / name, manifest_json(version, server_->url(path), signature));
    };
    publish("latest.json", "0.2.0", "pkg", good_signature_);
    publish("lower.json", "0.1.3", "pkg", good_signature_);
    // The leading v must not make this version differ from the running 0.1.4.
    publish("equal.json", "v0.1.4", "pkg", good_signature_);
    publish("foreign.json", "0.2.0", "pkg", foreign_signature_);
    publish("unnamed.json", "0.2.0", "pkg", unnamed_signature_);
    publish("older-named.json", "0.2.0", "pkg", older_named_signature_);
    // The first download from this path breaks off and a later one succeeds, which the
    // cut-download test depends on.
    publish("flaky.json", "0.2.0", "flaky/pkg", good_signature_);
  }

  static void TearDownTestSuite() {
    // Stop the servers before removing the folder they serve from.
    server_.reset();
    wrong_name_server_.reset();
    fs::remove_all(root_);
  }

  void SetUp() override {
    // Named after the running test, so no test sees a folder that another one has updated.
    program_dir_ = root_ /
                   ("install-" +
                    std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())) /
                   "brelvo";
    make_program_folder(program_dir_, "0.1.4");
  }

  // Describes a 0.1.4 installation that trusts the suite's release key and the "good" authority.
  // Tests take this as a working base and change one thing to provoke a refusal.
  UpdaterSettings settings(const std::string& feed) const {
    UpdaterSettings settings;
    settings.endpoints = {server_->url(feed)};
    settings.pubkey = base64_of_file(root_ / "release.pub");
    settings.current_version = version("0.1.4");
    settings.fetch.ca_file = (root_ / "good-ca.pem").string();
    settings.layout.program_dir = program_dir_;
    return settings;
  }

  // check() has two layers: the outer one says whether the feed could be read, the inner one
  // whether it offers an update. Use this only for feeds that offer one, since both layers are
  // unwrapped.
  UpdateManifest checked(const std::string& feed) const {
    auto update = Updater(settings(feed)).check();
    EXPECT_TRUE(update.has_value()) << update.error();
    EXPECT_TRUE(update.has_value() && update->has_value());
    return update.value().value();
  }

  static inline fs::path root_;
  static inline std::string good_signature_, foreign_signature_, unnamed_signature_,
      older_named_signature_;
  static inline std::unique_ptr<HttpsServer> server_, wrong_name_server_;
  fs::path program_dir_;
};

TEST(MinisignTest, VerifiesLegacyAndPrehashedSignaturesAndRefusesTampering) {
  fs::path folder = fs::temp_directory_path() / ("brelvo-minisign-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  make_key_pair(folder, "k");
  make_key_pair(folder, "other");
  write_text(folder / "message", "gói cập nhật");
  auto key = parse_minisign_public_key(read_text(folder / "k.pub"));
  // The first key is read from the plain .pub text and this one from its base64 form; the parser
  // must take both.
  auto other = parse_minisign_public_key(base64_of_file(folder / "other.pub"));
  ASSERT_TRUE(key.has_value()) << key.error();
  ASSERT_TRUE(other.has_value()) << other.error();
  for (bool legacy : {true, false}) {
    SCOPED_TRACE(legacy ? "legacy" : "prehashed");
    sign_file(folder / "message", folder / "k.key", "version:1.2.3", legacy);
    auto signature = parse_minisign_signature(base64_of_file(folder / "message.minisig"));
    ASSERT_TRUE(signature.has_value()) << signature.error();
    EXPECT_EQ(signature->prehashed, !legacy);
    // A successful verification returns the signed comment, which is where the updater finds the
    // version name.
    auto comment = verify_minisign(*key, *signature, bytes_of(read_text(folder / "message")));
    ASSERT_TRUE(comment.has_value()) << comment.error();
    EXPECT_EQ(*comment, "version:1.2.3");

    EXPECT_FALSE(verify_minisign(*key, *signature, bytes_of("gói cập nhật khác")).has_value());
    EXPECT_FALSE(
        verify_minisign(*other, *signature, bytes_of(read_text(folder / "message"))).has_value());
    // The message and its signature stay intact here. Minisign signs the trusted comment as well,
    // so changing the comment alone must break verification.
    MinisignSignature altered = *signature;
    altered.trusted_comment = "version:9.9.9";
    EXPECT_FALSE(
        verify_minisign(*key, altered, bytes_of(read_text(folder / "message"))).has_value());
  }
  EXPECT_FALSE(parse_minisign_signature("not a signature").has_value());
  EXPECT_FALSE(parse_minisign_public_key("dW50cnVzdGVkIGNvbW1lbnQ6IHgK").has_value());
  fs::remove_all(folder);
}

// Parses the public key constant the program itself uses and pins the first byte of its id, so
// replacing the key means updating the byte here.
TEST(MinisignTest, TheBuildsPublicKeyParses) {
  auto key = parse_minisign_public_key(desktop::kUpdatePublicKey);
  ASSERT_TRUE(key.has_value()) << key.error();
  EXPECT_EQ(key->key_id[0], 0xEF);  // key id A6B8D0D02B2229EF, stored little-endian
}

TEST(ReleaseFeedTest, OrdersVersionsBySemanticPrecedence) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  };
  // Number parts compare as numbers, so 0.1.10 is above 0.1.4 and alpha.10 above alpha.2. A
  // pre-release ranks below its release, a numeric identifier below a textual one, and build
  // metadata is ignored.
  for (const Case& c : std::vector<Case>{{"0.1.4", "0.1.4", 0},
                                         {"0.1.4", "0.1.10", -1},
                                         {"0.2.0", "0.1.99", 1},
                                         {"1.0.0-rc.1", "1.0.0", -1},
                                         {"1.0.0-alpha", "1.0.0-alpha.1", -1},
                                         {"1.0.0-alpha.2", "1.0.0-alpha.10", -1},
                                         {"1.0.0-1", "1.0.0-alpha", -1},
                                         {"1.0.0+build.5", "1.0.0", 0}}) {
    int order = compare_versions(version(c.a), version(c.b));
    // Only the sign of the result counts: 5 would reduce to 1 - 0 = 1, and -3 to 0 - 1 = -1.
    EXPECT_EQ((order > 0) - (order < 0), c.order) << c.a << " vs " << c.b;
  }
}

TEST(ReleaseFeedTest, RefusesManifestsWithoutThisPlatformOrWithPlainHttp) {
  EXPECT_FALSE(parse_update_manifest(R"({"version":"0.2.0","platforms":{}})").has_value());
  EXPECT_FALSE(
      parse_update_manifest(
          R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":"http://x/p","signature":"s"}}})")
          .has_value());
  EXPECT_FALSE(
      parse_update_manifest(
          R"({"version":"zwei","platforms":{"linux-x86_64":{"url":"https://x/p","signature":"s"}}})")
          .has_value());
  EXPECT_TRUE(names_signed_version("timestamp:1\tversion:0.2.0\thashed", "0.2.0"));
  // The version must fill its whole tab-separated field; a match on the beginning would wrongly
  // accept 0.2.01 for 0.2.0.
  EXPECT_FALSE(names_signed_version("timestamp:1\tversion:0.2.01", "0.2.0"));
}

TEST_F(UpdaterTest, OffersOnlyAHigherVersion) {
  UpdateManifest update = checked("latest.json");
  EXPECT_EQ(update.version_text, "0.2.0");
  EXPECT_EQ(update.notes, "Sửa lỗi");
  EXPECT_EQ(update.url, server_->url("pkg"));
  // A lower or equal version is a successful check with nothing to offer, not an error.
  for (const char* feed : {"lower.json", "equal.json"}) {
    auto none = Updater(settings(feed)).check();
    ASSERT_TRUE(none.has_value()) << none.error();
    EXPECT_FALSE(none->has_value()) << feed;
  }
}

TEST_F(UpdaterTest, DownloadReportsProgressInOrderAndVerifies) {
  UpdateManifest update = checked("latest.json");
  std::vector<DownloadEvent> events;
  auto package = Updater(settings("latest.json")).download(update, [&](const DownloadEvent& event) {
    events.push_back(event);
  });
  ASSERT_TRUE(package.has_value()) << package.error();
  EXPECT_EQ(*package, bytes_of(read_text(root_ / "www" / "pkg")));
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front().kind, DownloadEvent::Kind::Started);
  EXPECT_EQ(events.front().content_length, package->size());
  EXPECT_EQ(events.back().kind, DownloadEvent::Kind::Finished);
  std::size_t received = 0;
  // Skips the first and last events, Started and Finished, and adds up the chunks between them.
  // Writing i + 1 < size avoids subtracting from an unsigned size.
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i].kind, DownloadEvent::Kind::Progress);
    received += events[i].chunk_length;
  }
  EXPECT_EQ(received, package->size());
  EXPECT_EQ(
      download_event_json(events.front()),
      R"({"data":{"contentLength":)" + std::to_string(package->size()) + R"(},"event":"Started"})");
  EXPECT_EQ(download_event_json(events.back()), R"({"event":"Finished"})");
}

TEST_F(UpdaterTest, RefusesPackagesWhoseSignatureDoesNotHold) {
  // The check itself succeeds for this feed: the signature is judged only once the package has
  // been downloaded.
  auto foreign = Updater(settings("foreign.json")).download(checked("foreign.json"));
  ASSERT_FALSE(foreign.has_value());
  EXPECT_NE(foreign.error().find("khóa khác"), std::string::npos) << foreign.error();

  // Both signatures come from the release key and fit the package. They are refused because the
  // manifest's version is not covered by the package signature, so the signed comment has to name
  // it.
  for (const char* feed : {"unnamed.json", "older-named.json"}) {
    auto unnamed = Updater(settings(feed)).download(checked(feed));
    ASSERT_FALSE(unnamed.has_value()) << feed;
    EXPECT_EQ(unnamed.error(), kUnsignedVersionText);
  }
  UpdaterSettings lenient = settings("unnamed.json");
  // With the requirement off, a signature by the release key is enough even when its comment names
  // no version.
  lenient.require_signed_version = false;
  EXPECT_TRUE(Updater(lenient).download(checked("unnamed.json")).has_value());
}

TEST_F(UpdaterTest, RefusesWrongHostNamesAndUntrustedCertificates) {
  UpdaterSettings wrong_name = settings("latest.json");
  wrong_name.endpoints = {wrong_name_server_->url("latest.json")};
  auto refused = Updater(wrong_name).check();
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().find("127.0.0.1"), std::string::npos) << refused.error();

  UpdaterSettings stranger = settings("latest.json");
  // The server is the good one, but the only authority given is one that did not issue its
  // certificate.
  stranger.fetch.ca_file = (root_ / "stranger-ca.pem").string();
  EXPECT_FALSE(Updater(stranger).check().has_value());

  UpdaterSettings plain = settings("latest.json");
  plain.endpoints = {"http://127.0.0.1:" + std::to_string(server_->port()) + "/latest.json"};
  EXPECT_FALSE(Updater(plain).check().has_value());
}

TEST_F(UpdaterTest, CutDownloadLeavesTheRunningVersionAndAllowsAnotherTry) {
  auto before = folder_contents(program_dir_);
  Updater updater(settings("flaky.json"));
  UpdateManifest update = checked("flaky.json");
  std::vector<DownloadEvent> events;
  auto cut = updater.download(update, [&](const DownloadEvent& event) { events.push_back(event); });
  ASSERT_FALSE(cut.has_value());
  // Some progress may have been reported before the cut, or none at all, but never Finished: a
  // listener can take that event as proof of a complete download.
  EXPECT_TRUE(events.empty() || events.back().kind != DownloadEvent::Kind::Finished);
  EXPECT_EQ(folder_contents(program_dir_), before);

  // The same Updater and the same manifest are used again, so the failed attempt must leave
  // nothing behind that blocks a retry.
  auto again = updater.download(update);
  ASSERT_TRUE(again.has_value()) << again.error();
  Status installed = updater.install(*again);
  ASSERT_TRUE(installed.has_value()) << installed.error();
  EXPECT_EQ(program_output(program_dir_), "0.2.0\n");
}

TEST_F(UpdaterTest, InstallSwapsInTheNewVersionAndNextStartRemovesTheOld) {
  Updater updater(settings("latest.json"));
  auto package = updater.download(checked("latest.json"));
  ASSERT_TRUE(package.has_value()) << package.error();
  // Take the snapshot before installing, because afterwards these files are expected in old_dir.
  auto old_contents = folder_contents(program_dir_);
  Status installed = updater.install(*package);
  ASSERT_TRUE(installed.has_value()) << installed.error();
  EXPECT_EQ(program_output(program_dir_), "0.2.0\n");
  // Equality in both directions: nothing of 0.1.4, such as its model file, may remain beside the
  // new files.
  EXPECT_EQ(folder_contents(program_dir_), folder_contents(root_ / "build-0.2.0"));
  EXPECT_EQ(folder_contents(settings("latest.json").layout.old_dir()), old_contents);

  // Stands for the next start of the program. Until it runs, the previous version stays on disk.
  ASSERT_TRUE(finish_pending_install(settings("latest.json").layout).has_value());
  EXPECT_FALSE(fs::exists(settings("latest.json").layout.old_dir()));
  EXPECT_FALSE(fs::exists(settings("latest.json").layout.staging_dir()));
}

TEST_F(UpdaterTest, RefusesArchivesThatAreBrokenOrLackTheProgram) {
  InstallLayout layout = settings("latest.json").layout;
  auto before = folder_contents(program_dir_);
  std::vector<std::uint8_t> package = bytes_of(read_text(root_ / "www" / "pkg"));
  std::vector<std::uint8_t> truncated(package.begin(), package.begin() + package.size() / 2);
  EXPECT_FALSE(install_package(truncated, layout).has_value());

  // A readable archive that has files but no brelvo program, so the refusal comes from its content
  // and not from its format.
  fs::path empty = root_ / "no-program";
  write_text(empty / "runtime" / "x.js", "x");
  ASSERT_EQ(
      run_shell("tar -czf " + quote(root_ / "no-program.tar.gz") + " -C " + quote(empty) + " ."),
      0);
  EXPECT_FALSE(
      install_package(bytes_of(read_text(root_ / "no-program.tar.gz")), layout).has_value());
  // An entry that climbs out of the staging folder.
  ASSERT_EQ(run_shell("python3 -c 'import tarfile,sys; t=tarfile.open(sys.argv[1],\"w:gz\"); "
                      "t.add(sys.argv[2], arcname=\"../escaped\"); t.close()' " +
                      quote(root_ / "escape.tar.gz") + " " + quote(empty / "runtime" / "x.js")),
            0);
  EXPECT_FALSE(install_package(bytes_of(read_text(root_ / "escape.tar.gz")), layout).has_value());
  EXPECT_FALSE(fs::exists(program_dir_.parent_path() / "escaped"));
  EXPECT_EQ(folder_contents(program_dir_), before);

  // A folder that was not installed from a release package is left alone.
  fs::remove(program_dir_ / "brelvo-release");
  // The marker was just removed, so the earlier snapshot no longer describes the folder.
  before = folder_contents(program_dir_);
  // The package is the intact one that installs elsewhere, which leaves the missing marker as the
  // reason for refusal.
  EXPECT_FALSE(install_package(package, layout).has_value());
  EXPECT_EQ(folder_contents(program_dir_), before);
  EXPECT_FALSE(fs::exists(layout.staging_dir()));
}

// A process killed at any point of the install leaves one whole version,
// which starts after the next start's clean-up.
TEST_F(UpdaterTest, KillAtEveryStepOfTheInstallLeavesOneWholeVersion) {
  InstallLayout layout = settings("latest.json").layout;
  std::vector<std::uint8_t> package = bytes_of(read_text(root_ / "www" / "pkg"));
  auto old_contents = folder_contents(program_dir_);
  auto new_contents = folder_contents(root_ / "build-0.2.0");
  bool completed = false;
  // Each pass stops the install one step later until a child gets through without being stopped.
  // If the install reports N steps, passes 1 to N stop and pass N + 1 completes. The limit of 100
  // keeps the loop finite, and the check after it catches a run that never completed.
  for (int stop_at = 1; !completed && stop_at < 100; ++stop_at) {
    SCOPED_TRACE("stopped at step " + std::to_string(stop_at));
    // The previous pass may have left 0.2.0 in place, so every pass starts again from a whole
    // 0.1.4.
    make_program_folder(program_dir_, "0.1.4");
    // The install runs in a child so that it can die midway without taking the test down. The
    // child must leave through _exit: a normal exit or return would run the test program's own
    // clean-up a second time.
    pid_t child = ::fork();
    if (child == 0) {
      int steps = 0;
      Status installed = install_package(package, layout, [&](InstallStep) {
        // Exit code 0 means stopped at the chosen step, 3 means the install finished, and 4 means
        // it failed by itself, which the parent treats as an error at any step.
        if (++steps == stop_at) ::_exit(0);
      });
      ::_exit(installed ? 3 : 4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 4);
    completed = WEXITSTATUS(status) == 3;

    // The folder may be between two states right after the kill; only after this clean-up must it
    // hold a whole version.
    ASSERT_TRUE(finish_pending_install(layout).has_value());
    auto contents = folder_contents(program_dir_);
    std::string output = program_output(program_dir_);
    // Files and output must belong to the same version, so old files with a new program would
    // fail.
    EXPECT_TRUE((contents == old_contents && output == "0.1.4\n") ||
                (contents == new_contents && output == "0.2.0\n"))
        << output;
  }
  EXPECT_TRUE(completed);
  // The last pass ran without a stop, so here only the new version is acceptable.
  EXPECT_EQ(program_output(program_dir_), "0.2.0\n");
}

}  // namespace
}  // namespace brelvo::updater
