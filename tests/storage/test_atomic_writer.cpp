/*
 * Exercises write_file_atomically on real folders: what the target holds after success, and that a
 * failed write leaves the old target and no temporary file. Cases needing lost permissions or a
 * file-size limit run in a forked child, because those changes would otherwise stay with the whole
 * test program; the parent then inspects the folder. Further tests cover the form of temporary
 * names, requested file modes and the removal of old temporaries.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "storage/atomic_writer.h"
#include "temp_folder.h"

namespace brelvo::storage {
namespace {

using brelvo::testing::folder_names;
using brelvo::testing::read_all;
using brelvo::testing::TempFolder;
using brelvo::testing::write_plain;

// Matches on the prefix alone, so a leftover is noticed even if the rest of its name does not have
// the usual form.
bool holds_temp_file(const std::filesystem::path& folder) {
  auto names = folder_names(folder);
  return std::any_of(names.begin(), names.end(),
                     [](const std::string& n) { return n.starts_with(".kvt-write-"); });
}

// Write permission is ignored for root, so read-only cases need another user.
bool running_as_root() {
  return ::geteuid() == 0;
}

TEST(AtomicWriter, WritesNewFileAndReplacesExisting) {
  TempFolder dir;
  auto target = dir / "a.bin";
  ASSERT_TRUE(write_file_atomically(target, std::string_view("first")));
  EXPECT_EQ(read_all(target), "first");
  ASSERT_TRUE(write_file_atomically(target, std::string_view("second, longer")));
  EXPECT_EQ(read_all(target), "second, longer");
  // The exact listing also shows that neither write left a temporary file behind.
  EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"a.bin"});
}

TEST(AtomicWriter, EmptyPayloadGivesEmptyFile) {
  TempFolder dir;
  auto target = dir / "empty";
  write_plain(target, "old");
  ASSERT_TRUE(write_file_atomically(target, std::string_view()));
  EXPECT_TRUE(std::filesystem::is_regular_file(target));
  EXPECT_EQ(std::filesystem::file_size(target), 0u);
}

TEST(AtomicWriter, BinaryBytesUnchanged) {
  TempFolder dir;
  std::vector<std::uint8_t> bytes(70000);
  // The cast keeps the value modulo 256, and since 31 is odd, each run of 256 bytes holds every
  // byte value once, zero and newline included.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 31);
  ASSERT_TRUE(write_file_atomically(dir / "b", bytes));
  std::string back = read_all(dir / "b");
  ASSERT_EQ(back.size(), bytes.size());
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), back.begin(),
                         [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }));
}

TEST(AtomicWriter, TargetWithoutFolderFails) {
  for (const char* target : {"", "/"}) {
    auto result = write_file_atomically(target, std::string_view("x"));
    ASSERT_FALSE(result) << target;
    EXPECT_EQ(result.error(), command_error("WRITE_FAILED", "Thiếu thư mục đích."));
  }
}

TEST(AtomicWriter, TargetIsAFolderLeavesItAndNoTemporary) {
  TempFolder dir;
  auto target = dir / "taken";
  std::filesystem::create_directory(target);
  write_plain(target / "inside", "keep");
  auto result = write_file_atomically(target, std::string_view("new"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, "WRITE_FAILED");
  // The message is the bare system text with no path after it, unlike the failures below that name
  // the temporary file.
  EXPECT_EQ(result.error().message, std::system_category().message(EISDIR));
  EXPECT_TRUE(std::filesystem::is_directory(target));
  EXPECT_EQ(read_all(target / "inside"), "keep");
  EXPECT_FALSE(holds_temp_file(dir.path()));
}

TEST(AtomicWriter, MissingFolderNamesTheTemporaryPath) {
  TempFolder dir;
  auto result = write_file_atomically(dir / "absent" / "x.json", std::string_view("x"));
  ASSERT_FALSE(result);
  // The middle of the temporary name is random, so only the text before and after it can be
  // compared.
  const std::string prefix = std::system_category().message(ENOENT) + " at path \"" +
                             (dir / "absent").string() + "/.kvt-write-";
  EXPECT_TRUE(result.error().message.starts_with(prefix)) << result.error().message;
  EXPECT_TRUE(result.error().message.ends_with(".tmp\"")) << result.error().message;
}

TEST(AtomicWriter, BackslashesAreDoubledInThePath) {
  TempFolder dir;
  // The folder does not exist, so the write fails and its message shows the path. One backslash in
  // the name must appear there as two.
  auto result = write_file_atomically(dir / "a\\b" / "x", std::string_view("x"));
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().message.find("a\\\\b/.kvt-write-"), std::string::npos)
      << result.error().message;
}

// Runs `body` in a child process that is not root (so that file
// permissions apply) and returns its exit status.
template <class Body>
int run_as_other_user(Body body) {
  // The child leaves through _exit, which skips exit handlers and the destructors of its copied
  // objects; otherwise it could remove the temporary folder the parent still needs.
  pid_t pid = ::fork();
  if (pid == 0) {
    // The group must change first, since after setuid the process no longer has the right to
    // change it. Exit code 90 marks a failure here, apart from the small codes the bodies return.
    if (running_as_root() && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(90);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // 99 stands for a child that a signal ended, so it can't be mistaken for a result of the body.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

TEST(AtomicWriter, ReadOnlyFolderLeavesOldTargetAndNoTemporary) {
  TempFolder dir;
  auto folder = dir / "ro";
  std::filesystem::create_directory(folder);
  auto target = folder / "p.kvtproj";
  write_plain(target, "old content");
  ::chmod(dir.path().c_str(), 0755);
  ::chmod(folder.c_str(), 0555);
  ::chmod(target.c_str(), 0644);
  // mkdtemp creates the outer folder with mode 0700, so it was opened to 0755 for the other user
  // to get through. The inner folder's 0555 then stops the temporary file from being created.
  // Codes 1 to 3 tell which check failed.
  int status = run_as_other_user([&] {
    auto result = write_file_atomically(target, std::string_view("new content"));
    if (result) return 1;
    if (result.error().code != "WRITE_FAILED") return 2;
    std::string expected =
        std::system_category().message(EACCES) + " at path \"" + folder.string() + "/.kvt-write-";
    if (!result.error().message.starts_with(expected)) return 3;
    return 0;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(read_all(target), "old content");
  EXPECT_FALSE(holds_temp_file(folder));
}

// A file-size limit makes the write run out of room halfway, as a full
// disk would.
TEST(AtomicWriter, FullDiskLeavesOldTargetAndNoTemporary) {
  TempFolder dir;
  auto target = dir / "big.bin";
  write_plain(target, "old");
  ::chmod(dir.path().c_str(), 0777);  // writable by the other user
  int status = run_as_other_user([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    // Writing beyond 4096 bytes fails with EFBIG only because SIGXFSZ is ignored above; by default
    // the signal would end the child. The payload of 1048576 bytes is far over the limit, so the
    // write breaks off after part of the data.
    rlimit limit{4096, 4096};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 4;
    std::string payload(1 << 20, 'x');
    auto result = write_file_atomically(target, payload);
    if (result) return 1;
    std::string expected = std::system_category().message(EFBIG) + " at path \"";
    if (!result.error().message.starts_with(expected)) return 2;
    return 0;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(read_all(target), "old");
  EXPECT_FALSE(holds_temp_file(dir.path()));
}

TEST(AtomicWriter, TemporaryNameForm) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    auto name = random_temp_name();
    ASSERT_TRUE(name);
    // The prefix ".kvt-write-" has 11 characters, the random part 6 and ".tmp" 4, which makes 21.
    EXPECT_EQ(name->size(), 21u);
    EXPECT_TRUE(is_temp_name(*name)) << *name;
    seen.insert(*name);
  }
  // The names are random, so a few repeats among the 200 are tolerated.
  EXPECT_GT(seen.size(), 195u);
  // The first name has a dash among its six characters, the second has seven characters, and the
  // third does not start with the prefix.
  EXPECT_FALSE(is_temp_name(".kvt-write-abc-ef.tmp"));
  EXPECT_FALSE(is_temp_name(".kvt-write-abcdefg.tmp"));
  EXPECT_FALSE(is_temp_name("x.kvt-write-abcdef.tmp"));
}

// A write in progress keeps its temporary file beside the target: a size
// limit whose SIGXFSZ kills the writer inside write(2) shows what was
// there at that moment.
TEST(AtomicWriter, TemporaryLiesInTargetFolder) {
  TempFolder dir;
  auto target = dir / "t.bin";
  pid_t pid = ::fork();
  if (pid == 0) {
    // SIGXFSZ keeps its default action here, so the child dies once it tries to write past 1024 of
    // the 4096 bytes and has no chance to clean up.
    rlimit limit{1024, 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    (void)write_file_atomically(target, std::string(4096, 'y'));
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child that ended normally would mean that the limit never struck, and the folder would then
  // show nothing about a write in progress.
  ASSERT_TRUE(WIFSIGNALED(status));
  auto names = folder_names(dir.path());
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(is_temp_name(names[0])) << names[0];
  EXPECT_FALSE(std::filesystem::exists(target));
}

}  // namespace
}  // namespace brelvo::storage

namespace brelvo::storage {
namespace {

mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  return info.st_mode & 0777;
}

// A requested mode holds whatever the umask, from the first write on and
// across replaces; without one the umask decides.
TEST(AtomicWriter, KeepsARequestedModeAcrossReplaces) {
  TempFolder dir;
  // With no umask, a file made without a requested mode shows the full 0666; a umask of 0022 would
  // give 0644. The umask belongs to the whole process, so it is put back at the end.
  const mode_t old_mask = ::umask(0);
  auto secret = dir / "secret.json";
  ASSERT_TRUE(write_file_atomically(secret, std::string_view("a"), 0600));
  EXPECT_EQ(mode_of(secret), 0600u);
  ::chmod(secret.c_str(), 0644);
  // The target was widened to 0644 just before, so the 0600 found afterwards comes from the
  // request and not from the replaced file.
  ASSERT_TRUE(write_file_atomically(secret, std::string_view("b"), 0600));
  EXPECT_EQ(mode_of(secret), 0600u);
  auto plain = dir / "plain.json";
  ASSERT_TRUE(write_file_atomically(plain, std::string_view("c")));
  EXPECT_EQ(mode_of(plain), 0666u);
  ::umask(old_mask);
}

TEST(AtomicWriter, RemovesOnlyTemporariesOlderThanTheGivenTime) {
  TempFolder dir;
  const auto now = std::filesystem::file_time_type::clock::now();
  auto make = [&](const std::string& name, std::chrono::hours age) {
    std::ofstream(dir / name) << "x";
    // The time is set after the content is written, because writing would move it back to the
    // present.
    std::filesystem::last_write_time(dir / name, now - age);
  };
  make(".kvt-write-Old123.tmp", std::chrono::hours(2));
  make(".kvt-write-New456.tmp", std::chrono::hours(0));
  make("kept.json", std::chrono::hours(2));
  make(".kvt-write-toolong1.tmp", std::chrono::hours(2));  // not the writer's form
  // This name has the right form and the time is old enough, but it is a folder, and folders are
  // left alone.
  std::filesystem::create_directory(dir / ".kvt-write-Dir789.tmp");
  std::filesystem::last_write_time(dir / ".kvt-write-Dir789.tmp", now - std::chrono::hours(2));
  // The limit is one minute before now: Old123, two hours old, is the one file removed, while
  // New456 is too recent.
  EXPECT_EQ(remove_stale_temporaries(dir.path(), now - std::chrono::minutes(1)), 1u);
  EXPECT_EQ(folder_names(dir.path()),
            (std::vector<std::string>{".kvt-write-Dir789.tmp", ".kvt-write-New456.tmp",
                                      ".kvt-write-toolong1.tmp", "kept.json"}));
  // A folder that does not exist counts as nothing removed, not as a failure.
  EXPECT_EQ(remove_stale_temporaries(dir / "missing", now), 0u);
}

}  // namespace
}  // namespace brelvo::storage
