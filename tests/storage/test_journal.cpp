/*
 * Covers project files on disk and the journal of snapshots used for recovery. The first tests fix
 * the text form and the read and write failures of a single project file. The Journal fixture then
 * makes the journal folder in a fresh data folder, writes snapshots through write_journal_snapshot
 * and reads them back with recover_projects. Snapshots are named by id and revision, and recovery
 * returns one project per id. The folder must exist before a snapshot or a recovery, which is why
 * SetUp creates it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "project_fixture.h"
#include "storage/journal.h"
#include "storage/validation.h"
#include "temp_folder.h"

namespace brelvo::storage {
namespace {

using brelvo::testing::folder_names;
using brelvo::testing::read_all;
using brelvo::testing::TempFolder;
using brelvo::testing::valid_project;
using brelvo::testing::write_plain;
using json::Json;

// The two ids differ only in their first group, so kIdA sorts before kIdB wherever results are
// ordered by id.
constexpr const char* kIdA = "aaaaaaaa-e89b-12d3-a456-426614174000";
constexpr const char* kIdB = "bbbbbbbb-e89b-12d3-a456-426614174000";

class Journal : public ::testing::Test {
 protected:
  // Needed first: recover_projects reports READ_FAILED when the journal folder is absent.
  void SetUp() override { ASSERT_TRUE(ensure_journal_dir(data_.path())); }
  std::filesystem::path journal() const { return data_.path() / "journal"; }
  void snapshot(const Json& project) {
    ::testing::internal::CaptureStderr();
    // Standard error is captured around the call because a snapshot may report an unavailable
    // index there. The capture ends before the assertion, so a failure cannot leave it open for
    // the next call.
    auto result = write_journal_snapshot(data_.path(), project);
    ::testing::internal::GetCapturedStderr();
    // In a helper, ASSERT_TRUE returns from the helper alone; the calling test carries on and is
    // marked as failed.
    ASSERT_TRUE(result) << result.error().message;
  }
  // Uses EXPECT because ASSERT needs a function returning void. On failure it yields an empty
  // list, so callers can still check the size.
  std::vector<Json> recover() {
    auto result = recover_projects(data_.path());
    EXPECT_TRUE(result) << result.error().message;
    return result ? *result : std::vector<Json>{};
  }

  TempFolder data_;
};

TEST(ProjectFile, TextForm) {
  Json project = valid_project();
  // Validation drops members it does not know, so "zzz" must not appear in the text below.
  project["zzz"] = "dropped";
  project["parameters"]["text"] = "Nói \"hi\"\\";
  auto document = validate_text_keychain_project(project);
  ASSERT_TRUE(document);
  // The expected text fixes the whole form: keys in sorted order, two spaces per level, no newline
  // at the end. 3.0 and 60 keep the way they were written, and only quotes and backslashes are
  // escaped, not the Vietnamese letters.
  EXPECT_EQ(project_file_text(*document),
            "{\n"
            "  \"id\": \"123e4567-e89b-12d3-a456-426614174000\",\n"
            "  \"name\": \"Móc khóa\",\n"
            "  \"parameters\": {\n"
            "    \"baseColor\": \"#FFaa00\",\n"
            "    \"baseThicknessMm\": 3.0,\n"
            "    \"fontId\": \"be-vietnam-pro-bold\",\n"
            "    \"text\": \"Nói \\\"hi\\\"\\\\\",\n"
            "    \"textColor\": \"#000000\",\n"
            "    \"textHeightMm\": 1.5,\n"
            "    \"widthMm\": 60\n"
            "  },\n"
            "  \"product\": \"text-keychain\",\n"
            "  \"revision\": 1,\n"
            "  \"schemaVersion\": 1,\n"
            "  \"unit\": \"mm\",\n"
            "  \"updatedAt\": \"2025-03-01T08:30:00Z\"\n"
            "}");
}

TEST(ProjectFile, GenericValuesIndentLikeProjects) {
  // Empty arrays and objects stay on one line as [] and {}, while filled ones take a line per
  // element.
  Json value = *json::parse(R"({"b":[1,-2,[],{}],"a":{"x":null,"y":true},"c":1e300})");
  EXPECT_EQ(project_file_text(value),
            "{\n  \"a\": {\n    \"x\": null,\n    \"y\": true\n  },\n  \"b\": [\n    1,\n    -2,\n"
            "    [],\n    {}\n  ],\n  \"c\": 1e300\n}");
}

TEST(ProjectFile, WriteThenReadRoundTrips) {
  TempFolder dir;
  auto path = dir / "mine.kvtproj";
  ASSERT_TRUE(write_project_file(path, valid_project()));
  auto back = read_project_file(path);
  ASSERT_TRUE(back) << back.error().message;
  // Compared with the validated form, since that is what gets written rather than the raw input.
  EXPECT_TRUE(json::equal_by_kind(*back, *validate_text_keychain_project(valid_project())));
}

TEST(ProjectFile, WriteRefusesInvalidAndWritesNothing) {
  TempFolder dir;
  Json project = valid_project();
  project["unit"] = "cm";
  auto result = write_project_file(dir / "p.kvtproj", project);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            command_error("INVALID_PROJECT", "Đơn vị hoặc sản phẩm không được hỗ trợ."));
  // Validation comes before any write, so not even an empty file appears.
  EXPECT_TRUE(folder_names(dir.path()).empty());
}

TEST(ProjectFile, ReadFailures) {
  TempFolder dir;
  auto missing = read_project_file(dir / "none.kvtproj");
  ASSERT_FALSE(missing);
  // The message is the system's own text for the error number, so the expectation is built from
  // ENOENT instead of a fixed string.
  EXPECT_EQ(missing.error(), command_error("READ_FAILED", std::system_category().message(ENOENT)));

  write_plain(dir / "empty", "");
  EXPECT_EQ(read_project_file(dir / "empty").error(),
            command_error("INVALID_PROJECT", "Không đọc được JSON dự án."));
  write_plain(dir / "array", "[]");
  // An array is valid JSON, so it passes the parser and fails at the schema version, with a
  // different code from the empty file above.
  EXPECT_EQ(read_project_file(dir / "array").error(),
            command_error("UNSUPPORTED_SCHEMA", "Phiên bản dự án chưa được hỗ trợ."));

  std::filesystem::create_directory(dir / "folder.kvtproj");
  auto folder = read_project_file(dir / "folder.kvtproj");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), command_error("READ_FAILED", std::system_category().message(EISDIR)));
}

TEST(ProjectFile, SizeLimit) {
  TempFolder dir;
  std::string text = project_file_text(*validate_text_keychain_project(valid_project()));
  // Pads the text to exactly kMaxProjectFileBytes. The same content with one more space is
  // refused, so size alone decides.
  text.append(kMaxProjectFileBytes - text.size(), ' ');  // trailing white space is still JSON
  write_plain(dir / "exact", text);
  EXPECT_TRUE(read_project_file(dir / "exact"));
  write_plain(dir / "over", text + " ");
  EXPECT_EQ(read_project_file(dir / "over").error(),
            command_error("INVALID_PROJECT", "Dự án vượt quá 2 MiB."));
}

TEST(ProjectFile, FifoDoesNotHang) {
  TempFolder dir;
  // Opening a FIFO for reading normally waits until a writer appears, and none ever does here. If
  // the reader waited, the test would hang instead of failing.
  ASSERT_EQ(::mkfifo((dir / "pipe.kvtproj").c_str(), 0644), 0);
  auto result = read_project_file(dir / "pipe.kvtproj");
  EXPECT_FALSE(result);
}

TEST(JournalFolder, CreatedWithParentsAndFailureReported) {
  TempFolder dir;
  auto data = dir / "a" / "b";
  auto made = ensure_journal_dir(data);
  ASSERT_TRUE(made);
  // The return value is the data folder that was passed in, not the journal folder inside it.
  EXPECT_EQ(*made, data);
  EXPECT_TRUE(std::filesystem::is_directory(data / "journal"));
  EXPECT_TRUE(ensure_journal_dir(data));  // existing is fine

  write_plain(dir / "file", "x");
  // A plain file stands where the data folder should be, so no journal folder can be made beneath
  // it.
  auto blocked = ensure_journal_dir(dir / "file");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().code, "WRITE_FAILED");
  EXPECT_FALSE(blocked.error().message.empty());
}

TEST_F(Journal, OneSnapshotPerRevision) {
  for (std::uint64_t revision : {1, 2, 3}) snapshot(valid_project(kIdA, revision));
  EXPECT_EQ(folder_names(journal()), (std::vector<std::string>{std::string(kIdA) + "-1.kvtproj",
                                                               std::string(kIdA) + "-2.kvtproj",
                                                               std::string(kIdA) + "-3.kvtproj"}));
  Json second = valid_project(kIdA, 4);
  snapshot(valid_project(kIdA, 4));
  second["name"] = "Bản thứ hai";
  // Same id and revision, so the same file name: the second snapshot replaces the first, the count
  // stays at 4 and the new name is read back.
  snapshot(second);
  EXPECT_EQ(folder_names(journal()).size(), 4u);
  auto back = read_project_file(journal() / (std::string(kIdA) + "-4.kvtproj"));
  ASSERT_TRUE(back);
  EXPECT_EQ((*back)["name"], "Bản thứ hai");
  snapshot(valid_project(kIdA, 5));
  EXPECT_EQ(folder_names(journal()).size(), 5u);
}

TEST_F(Journal, SnapshotOfInvalidProjectWritesNothing) {
  Json project = valid_project();
  project["revision"] = -3;
  auto result = write_journal_snapshot(data_.path(), project);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "Revision không hợp lệ.");
  EXPECT_TRUE(folder_names(journal()).empty());
  // The index database is not created either, so validation precedes both the snapshot and the
  // index update.
  EXPECT_FALSE(std::filesystem::exists(data_.path() / "recent.sqlite"));
}

TEST_F(Journal, FailedSnapshotWriteKeepsIndexUntouched) {
  // A folder already holds the name the snapshot needs, which makes the write fail even when the
  // tests run as root.
  std::filesystem::create_directory(journal() / (std::string(kIdA) + "-1.kvtproj"));
  auto result = write_journal_snapshot(data_.path(), valid_project(kIdA, 1));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, "WRITE_FAILED");
  // The index is updated after the snapshot is written; otherwise it could list a path that holds
  // no project.
  EXPECT_FALSE(std::filesystem::exists(data_.path() / "recent.sqlite"));
}

TEST_F(Journal, RecoveryKeepsNewestPerProjectOrderedById) {
  // Later updatedAt wins over a higher revision.
  snapshot(valid_project(kIdB, 3, "2025-01-02T10:00:00Z"));
  snapshot(valid_project(kIdB, 7, "2025-01-01T10:00:00Z"));
  // Equal updatedAt: the higher revision wins.
  snapshot(valid_project(kIdA, 2, "2025-01-05T10:00:00Z"));
  // Revision 9 is written between 2 and 4, so neither the first nor the last file written can win
  // by accident.
  snapshot(valid_project(kIdA, 9, "2025-01-05T10:00:00Z"));
  snapshot(valid_project(kIdA, 4, "2025-01-05T10:00:00Z"));
  auto documents = recover();
  ASSERT_EQ(documents.size(), 2u);
  // kIdB was saved first but comes second, so the order follows the id and not the time of
  // writing.
  EXPECT_EQ(documents[0]["id"], kIdA);
  EXPECT_EQ(documents[0]["revision"], 9);
  EXPECT_EQ(documents[1]["id"], kIdB);
  EXPECT_EQ(documents[1]["revision"], 3);
}

TEST_F(Journal, RecoverySkipsWhatItCannotUse) {
  snapshot(valid_project(kIdA, 1));
  std::string good = read_all(journal() / (std::string(kIdA) + "-1.kvtproj"));
  // Dated 2030, so if a complete copy were accepted under one of the names below, revision 2 would
  // replace revision 1 in the result.
  Json newer = valid_project(kIdA, 2, "2030-01-01T00:00:00Z");
  std::string newer_text = project_file_text(*validate_text_keychain_project(newer));
  // A newer snapshot that would win, under names and forms that must be skipped.
  write_plain(journal() / (std::string(kIdA) + "-2.KVTPROJ"), newer_text);
  // The extension must be exactly ".kvtproj": neither the capital form above nor a name without
  // one counts. A file called just ".kvtproj" has no extension in std::filesystem terms.
  write_plain(journal() / (std::string(kIdA) + "-2"), newer_text);
  write_plain(journal() / ".kvtproj", newer_text);
  write_plain(journal() / (std::string(kIdA) + "-3.kvtproj"), newer_text.substr(0, 100));
  write_plain(journal() / "corrupt.kvtproj", "{not json");
  write_plain(journal() / "invalid.kvtproj", "{\"schemaVersion\": 2}");
  std::filesystem::create_directory(journal() / "folder.kvtproj");
  ASSERT_EQ(::mkfifo((journal() / (std::string(kIdA) + "-4.kvtproj")).c_str(), 0644), 0);
  // /dev/zero never reaches an end, so a reader that followed the link and read until end of file
  // would not finish.
  std::filesystem::create_symlink("/dev/zero", journal() / "device.kvtproj");

  auto documents = recover();
  ASSERT_EQ(documents.size(), 1u);
  EXPECT_EQ(documents[0]["revision"], 1);
  // Recovery changes nothing in the folder.
  EXPECT_EQ(folder_names(journal()).size(), 10u);
  EXPECT_EQ(read_all(journal() / (std::string(kIdA) + "-1.kvtproj")), good);
}

TEST_F(Journal, EmptyAndMissingJournal) {
  EXPECT_TRUE(recover().empty());
  TempFolder other;
  // SetUp made a journal only in data_, so this folder has none. That is an error, while an empty
  // journal gives an empty list.
  auto missing = recover_projects(other.path());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), command_error("READ_FAILED", std::system_category().message(ENOENT)));
}

}  // namespace
}  // namespace brelvo::storage
