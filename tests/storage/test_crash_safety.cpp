// Writers killed at arbitrary moments must leave the target either in its
// old form or in the new one, never cut short.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <string>

#include "project_fixture.h"
#include "storage/atomic_writer.h"
#include "storage/journal.h"
#include "temp_folder.h"

namespace brelvo::storage {
namespace {

using brelvo::testing::folder_names;
using brelvo::testing::read_all;
using brelvo::testing::TempFolder;
using brelvo::testing::valid_project;
using json::Json;

// A JSON document of roughly `bytes` bytes whose every element names `tag`.
std::string large_document(const std::string& tag, std::size_t bytes) {
  std::string out = "{\"tag\":\"" + tag + "\",\"items\":[";
  for (std::size_t i = 0; out.size() < bytes; ++i) {
    if (i > 0) out += ',';
    out += "{\"n\":" + std::to_string(i) + ",\"tag\":\"" + tag + "\"}";
  }
  out += "]}";
  return out;
}

// Starts `body` in a child that loops until killed, lets it run for a
// random time, then kills it with SIGKILL.
template <class Body>
void kill_at_random(std::mt19937& random, int max_delay_us, Body body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    for (int round = 0;; ++round) body(round);
  }
  ::usleep(std::uniform_int_distribution<int>(0, max_delay_us)(random));
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

void expect_only_target_and_temporaries(const std::filesystem::path& folder,
                                        const std::string& target_name) {
  for (const std::string& name : folder_names(folder)) {
    if (name != target_name) {
      EXPECT_TRUE(is_temp_name(name)) << name;
    }
  }
}

TEST(CrashSafety, LargeWritesKilledAtRandom) {
  TempFolder dir;
  auto target = dir / "design.json";
  const std::string old_text = large_document("old", 6 << 20);
  const std::string first = large_document("first", 6 << 20);
  const std::string second = large_document("second", 7 << 20);
  ASSERT_TRUE(write_file_atomically(target, old_text));

  std::mt19937 random(12345);
  for (int trial = 0; trial < 20; ++trial) {
    kill_at_random(random, 150'000, [&](int round) {
      (void)write_file_atomically(target, round % 2 == 0 ? first : second);
    });
    std::string now = read_all(target);
    ASSERT_TRUE(now == old_text || now == first || now == second)
        << "trial " << trial << ": " << now.size() << " bytes";
    ASSERT_TRUE(json::parse(now)) << "trial " << trial;
  }
  // Kills that landed inside a write leave its temporary file; without
  // any, the test would not have exercised an interrupted write.
  EXPECT_GT(folder_names(dir.path()).size(), 1u);
  expect_only_target_and_temporaries(dir.path(), "design.json");
}

TEST(CrashSafety, SnapshotsKilledAtRandom) {
  TempFolder data;
  ASSERT_TRUE(ensure_journal_dir(data.path()));
  Json project = valid_project("aaaaaaaa-e89b-12d3-a456-426614174000", 3);
  ASSERT_TRUE(write_project_file(journal_snapshot_path(data.path(), project), project));
  auto snapshot = journal_snapshot_path(data.path(), project);

  std::mt19937 random(777);
  for (int trial = 0; trial < 40; ++trial) {
    kill_at_random(random, 20'000, [&](int round) {
      Json changed = project;
      changed["name"] = "Lần " + std::to_string(round);
      ::close(2);  // the index diagnostics are not wanted here
      (void)write_journal_snapshot(data.path(), changed);
    });
    auto back = read_project_file(snapshot);
    ASSERT_TRUE(back) << "trial " << trial << ": " << back.error().message;
  }
  auto recovered = recover_projects(data.path());
  ASSERT_TRUE(recovered);
  EXPECT_EQ(recovered->size(), 1u);
  expect_only_target_and_temporaries(data.path() / "journal", snapshot.filename().string());
}

}  // namespace
}  // namespace brelvo::storage
