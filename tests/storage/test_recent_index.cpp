/*
 * Tests the SQLite index of recent projects, both through journal checkpoints and through direct
 * upserts. The RecentIndex fixture runs a checkpoint and returns what it printed to standard
 * error, while rows_of reads the table back over a separate SQLite connection. A project has one
 * row, replaced when the incoming revision is equal or higher. The index is secondary to the
 * journal: when the database cannot be used, the checkpoint still succeeds and prints one line,
 * whereas a direct upsert returns the error.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <tuple>
#include <vector>

#include "project_fixture.h"
#include "storage/journal.h"
#include "storage/recent_index.h"
#include "storage/validation.h"
#include "temp_folder.h"

namespace brelvo::storage {
namespace {

using brelvo::testing::read_all;
using brelvo::testing::TempFolder;
using brelvo::testing::valid_project;
using brelvo::testing::write_plain;
using json::Json;

constexpr const char* kIdA = "aaaaaaaa-e89b-12d3-a456-426614174000";
constexpr const char* kIdB = "bbbbbbbb-e89b-12d3-a456-426614174000";
constexpr const char* kUnavailable = "Recent project index unavailable: ";

using Row = std::tuple<std::string, std::string, std::int64_t, std::string>;

// Reads the table with plain SQLite calls, so the result does not depend on the code under test.
// Rows come back sorted by id, and a database that cannot be opened or queried gives an empty
// list.
std::vector<Row> rows_of(const std::filesystem::path& database) {
  sqlite3* db = nullptr;
  std::vector<Row> rows;
  // Opening read-only never creates the database, so looking at the rows cannot hide that a file
  // is absent.
  if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT project_id, path, revision, updated_at FROM projects "
                       "ORDER BY project_id",
                       -1, &statement, nullptr);
    // The statement stays null when preparing fails, for instance when the table does not exist,
    // and the loop is then skipped.
    while (statement != nullptr && sqlite3_step(statement) == SQLITE_ROW) {
      auto text = [&](int column) {
        return std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)),
                           sqlite3_column_bytes(statement, column));
      };
      rows.emplace_back(text(0), text(1), sqlite3_column_int64(statement, 2), text(3));
    }
    // The statement has to be finalized before the close, because sqlite3_close refuses a
    // connection with open statements.
    sqlite3_finalize(statement);
  }
  // Also reached after a failed open, since SQLite may hand out a handle even then; closing a null
  // handle does nothing.
  sqlite3_close(db);
  return rows;
}

// Dereferences without a check, so it may be given valid projects only.
Json validated(const Json& project) {
  return *validate_text_keychain_project(project);
}

class RecentIndex : public ::testing::Test {
 protected:
  std::filesystem::path database() const { return data_.path() / "recent.sqlite"; }
  std::filesystem::path journal_path(const char* id, int revision) const {
    return data_.path() / "journal" /
           (std::string(id) + "-" + std::to_string(revision) + ".kvtproj");
  }
  // A checkpoint as the shell runs it; returns what went to standard error.
  std::string checkpoint(const Json& project) {
    EXPECT_TRUE(ensure_journal_dir(data_.path()));
    ::testing::internal::CaptureStderr();
    auto result = write_journal_snapshot(data_.path(), project);
    // The capture is ended here in both outcomes, since GoogleTest allows just one at a time.
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(result) << result.error().message;
    return err;
  }

  TempFolder data_;
};

TEST_F(RecentIndex, FirstSaveCreatesTableAndRow) {
  // Empty output means the index was updated, because an index failure would show up only on
  // standard error.
  EXPECT_EQ(checkpoint(valid_project(kIdA, 2)), "");
  EXPECT_EQ(rows_of(database()),
            (std::vector<Row>{{kIdA, journal_path(kIdA, 2).string(), 2, "2025-03-01T08:30:00Z"}}));
}

TEST_F(RecentIndex, TwoSavesUpsertRows) {
  checkpoint(valid_project(kIdA, 1));
  checkpoint(valid_project(kIdB, 3, "2025-04-01T00:00:00Z"));
  checkpoint(valid_project(kIdA, 2, "2025-05-01T00:00:00Z"));
  EXPECT_EQ(rows_of(database()),
            (std::vector<Row>{{kIdA, journal_path(kIdA, 2).string(), 2, "2025-05-01T00:00:00Z"},
                              {kIdB, journal_path(kIdB, 3).string(), 3, "2025-04-01T00:00:00Z"}}));
}

TEST_F(RecentIndex, LowerRevisionLeavesRow) {
  checkpoint(valid_project(kIdA, 5));
  // Revision 4 carries a later time but is lower than 5, so the row stays. Here the revision
  // decides, unlike journal recovery, where updatedAt comes first.
  checkpoint(valid_project(kIdA, 4, "2030-01-01T00:00:00Z"));
  EXPECT_EQ(rows_of(database()),
            (std::vector<Row>{{kIdA, journal_path(kIdA, 5).string(), 5, "2025-03-01T08:30:00Z"}}));
}

TEST_F(RecentIndex, SaveAfterSnapshotLeavesUserFile) {
  Json project = valid_project(kIdA, 5);
  checkpoint(project);
  auto user_file = data_.path() / "Móc khóa.kvtproj";
  ASSERT_TRUE(write_project_file(user_file, project));
  // The stored revision is also 5, so an equal revision must replace the row for the path to move
  // from the snapshot to the user's file.
  ASSERT_TRUE(upsert_recent_project(data_.path(), validated(project), user_file));
  EXPECT_EQ(rows_of(database()),
            (std::vector<Row>{{kIdA, user_file.string(), 5, "2025-03-01T08:30:00Z"}}));
}

TEST_F(RecentIndex, QuotesAndKeywordsAreData) {
  // These values bypass project validation, as upsert_recent_index takes them directly. They must
  // come back unchanged, which would fail if they were pasted into the SQL text.
  Json project = {{"id", "x'); DROP TABLE projects; --"},
                  {"revision", 1},
                  {"updatedAt", "2025-01-01T00:00:00Z\""}};
  auto path = data_.path() / "it's \"quoted\"; DELETE FROM projects";
  ASSERT_TRUE(upsert_recent_index(data_.path(), project, path));
  EXPECT_EQ(rows_of(database()), (std::vector<Row>{{"x'); DROP TABLE projects; --", path.string(),
                                                    1, "2025-01-01T00:00:00Z\""}}));
}

TEST_F(RecentIndex, PathThatIsNotUnicodeIsStoredWithReplacement) {
  auto path = data_.path() / "bad\xFF\xC3name";
  ASSERT_TRUE(upsert_recent_index(data_.path(), validated(valid_project(kIdA)), path));
  auto rows = rows_of(database());
  ASSERT_EQ(rows.size(), 1u);
  // 0xFF can never occur in UTF-8, and 0xC3 needs a continuation byte but is followed by "n". Each
  // becomes one U+FFFD, written as EF BF BD.
  EXPECT_EQ(std::get<1>(rows[0]), data_.path().string() + "/bad\xEF\xBF\xBD\xEF\xBF\xBDname");
}

TEST(PathText, LossyConversion) {
  EXPECT_EQ(path_text_lossy("/a/Việt"), "/a/Việt");
  // One replacement per maximal ill-formed subpart.
  EXPECT_EQ(path_text_lossy("a\xE1\x80"
                            "b"),
            "a\xEF\xBF\xBD"
            "b");
  // The first three bytes of a four-byte character form one valid but unfinished start, so they
  // share a single replacement.
  EXPECT_EQ(path_text_lossy("\xF0\x9F\x98"), "\xEF\xBF\xBD");
  // After 0xED only 80 to 9F may follow, so A0 does not continue it and each of the three bytes is
  // replaced separately.
  EXPECT_EQ(path_text_lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
  // 0xC0 is never a valid first byte and 0xAF is then a stray continuation byte, which makes two
  // replacements.
  EXPECT_EQ(path_text_lossy("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST_F(RecentIndex, MissingMembersAreRefusedByTheTable) {
  // Without revision and updatedAt the table's own NOT NULL constraint refuses the row. The direct
  // call gives SQLite's text, and upsert_recent_project wraps that same text in WRITE_FAILED.
  auto result = upsert_recent_index(data_.path(), Json{{"id", "x"}}, data_.path() / "f");
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("NOT NULL"), std::string::npos) << result.error();
  auto wrapped = upsert_recent_project(data_.path(), Json{{"id", "x"}}, data_.path() / "f");
  ASSERT_FALSE(wrapped);
  EXPECT_EQ(wrapped.error(), command_error("WRITE_FAILED", result.error()));
}

TEST_F(RecentIndex, CorruptDatabaseDoesNotFailTheCheckpoint) {
  // 4096 bytes of "J" lack the header of an SQLite database, so SQLite rejects the file when it is
  // first used.
  write_plain(database(), std::string(4096, 'J'));
  std::string err = checkpoint(valid_project(kIdA, 1));
  EXPECT_EQ(err, std::string(kUnavailable) + "file is not a database\n");
  EXPECT_TRUE(read_project_file(journal_path(kIdA, 1)));
  // The unusable file is left as it was, neither replaced nor repaired.
  EXPECT_EQ(read_all(database()), std::string(4096, 'J'));
}

TEST_F(RecentIndex, DatabaseInPlaceOfAFolderDoesNotFailTheCheckpoint) {
  std::filesystem::create_directory(database());
  std::string err = checkpoint(valid_project(kIdA, 1));
  EXPECT_TRUE(err.starts_with(kUnavailable)) << err;
  // Only the prefix and the single line are checked, because the wording after the prefix comes
  // from SQLite.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
  EXPECT_TRUE(read_project_file(journal_path(kIdA, 1)));
}

// Permissions do not hold for root, so the read-only case runs as another
// user in a child process, its standard error sent to a file.
TEST_F(RecentIndex, ReadOnlyDatabaseDoesNotFailTheCheckpoint) {
  // Creates the database and its row while it is still writable, before the permissions change.
  checkpoint(valid_project(kIdA, 1));
  ::chmod(data_.path().c_str(), 0777);
  ::chmod((data_.path() / "journal").c_str(), 0777);
  ::chmod(database().c_str(), 0444);
  auto err_file = data_.path() / "stderr.txt";
  pid_t pid = ::fork();
  // The child leaves through _exit on each path, so it never runs the rest of the tests or the
  // parent's clean-up. It reports by exit status: 90 if the user could not be changed, 1 if the
  // snapshot failed, 0 otherwise.
  if (pid == 0) {
    // The group is changed first, because after setuid the process no longer has the right to
    // change it. Without root the permissions already apply, and the step is skipped.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(90);
    int fd = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    ::dup2(fd, 2);
    auto result = write_journal_snapshot(data_.path(), valid_project(kIdA, 2));
    ::_exit(result ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // The exit code has a meaning only if the child ended normally rather than by a signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_all(err_file),
            std::string(kUnavailable) + "attempt to write a readonly database\n");
  EXPECT_TRUE(read_project_file(journal_path(kIdA, 2)));
  // Snapshot 2 is in the journal, but the row still names revision 1, since the index could not be
  // written.
  EXPECT_EQ(rows_of(database()),
            (std::vector<Row>{{kIdA, journal_path(kIdA, 1).string(), 1, "2025-03-01T08:30:00Z"}}));
}

TEST(RecentIndexReport, OneLine) {
  ::testing::internal::CaptureStderr();
  // The function adds both the prefix and the final newline, so callers pass the bare reason.
  report_recent_index_unavailable("disk I/O error");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Recent project index unavailable: disk I/O error\n");
}

}  // namespace
}  // namespace brelvo::storage
