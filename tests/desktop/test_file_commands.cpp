/*
 * Sends file, design and cache commands through a real dispatcher and compares the answers as
 * text, which starts with "ok ", "failed " or "bytes ". The file dialog is scripted: a test pushes
 * the choice before the call that will ask for it, and the list of shown dialogs then proves
 * whether the command asked at all. Each test builds its own rig with its own data folder, but
 * calls within a test share links, snapshots and stored records, so their order matters. Where a
 * message comes from a parser or the system, only the error code is compared.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "../storage/project_fixture.h"
#include "../support/eventually.h"
#include "common/base64.h"
#include "desktop/native_state.h"
#include "file_command_support.h"
#include "resources/resource_cache.h"
#include "storage/atomic_writer.h"
#include "storage/journal.h"

namespace brelvo {
namespace {

using testing::call_and_wait;
using testing::error_text;
using testing::file_text;
using testing::FileCommandRig;
using testing::raw_call;

const std::string kStateUnavailable =
    error_text("WRITE_FAILED", "Không truy cập được trạng thái dự án.");

// `saveAs` is written even when false, because the command refuses a call without that key.
std::string project_args(const json::Json& project, bool save_as) {
  return json::dump(json::Json{{"project", project}, {"saveAs", save_as}});
}

std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

// The error_code form of the iterator makes a folder that can't be opened count as 0 instead of
// throwing.
std::size_t journal_files(const std::filesystem::path& data) {
  std::error_code error;
  std::size_t count = 0;
  for (auto it = std::filesystem::directory_iterator(data / "journal", error);
       !error && it != std::filesystem::directory_iterator(); ++it) {
    ++count;
  }
  return count;
}

// ---- projects --------------------------------------------------------------

TEST(ProjectCommands, OpenReadsThePickedFileAndAcceptingLinksItOnce) {
  FileCommandRig rig;
  const auto file = rig.folder.path() / "mine.kvtproj";
  ASSERT_TRUE(storage::write_project_file(file, testing::valid_project()));
  // The choice is pushed as a file URL, while the save at the end of this test answers with the
  // plain path: the link holds the converted form.
  rig.dialogs->push("file://" + file.string());
  auto opened = call_and_wait(rig.dispatcher, "open_project", "{}");
  ASSERT_TRUE(opened.starts_with("ok {")) << opened;
  auto shown = rig.dialogs->shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].kind, "open");
  EXPECT_EQ(shown[0].filter.name, "Dự án Brelvo");
  EXPECT_EQ(shown[0].filter.extensions, std::vector<std::string>{"kvtproj"});

  // Skips the three characters of "ok " to reach the JSON.
  json::Json document = json::parse(opened.substr(3)).value();
  // Before the page accepts the open, a save without saveAs asks again.
  rig.dialogs->push(std::nullopt);
  EXPECT_EQ(call_and_wait(rig.dispatcher, "save_project", project_args(document, false)),
            "ok null");
  // The second dialog shows that opening alone did not link the file. Had it been linked, the save
  // would have written without asking.
  EXPECT_EQ(rig.dialogs->shown().size(), 2u);

  // Same project id but other content, so the id alone is not enough to accept an open.
  json::Json renamed = document;
  renamed["name"] = "Tên khác";
  const std::string accept_renamed = json::dump(json::Json{{"project", renamed}});
  const std::string accept = json::dump(json::Json{{"project", document}});
  EXPECT_EQ(call_and_wait(rig.dispatcher, "accept_open_project", accept_renamed),
            error_text("INVALID_PROJECT", "Dự án đang mở đã thay đổi."));
  // The refusal above must leave the pending open in place, or this call would find nothing to
  // accept. This acceptance uses it up, and the repeat below fails.
  EXPECT_EQ(call_and_wait(rig.dispatcher, "accept_open_project", accept), "ok null");
  EXPECT_EQ(call_and_wait(rig.dispatcher, "accept_open_project", accept),
            error_text("READ_FAILED", "Không có file đang chờ mở."));

  // Linked now: saving writes the opened file without a dialog.
  auto saved = call_and_wait(rig.dispatcher, "save_project", project_args(document, false));
  EXPECT_EQ(saved,
            R"(ok {"projectId":"123e4567-e89b-12d3-a456-426614174000","revision":1,"path":)" +
                json::dump(file.string()) + "}");
  // No choice was pushed for the last save, and the count stays at 2.
  EXPECT_EQ(rig.dialogs->shown().size(), 2u);
}

TEST(ProjectCommands, OpenAnswersTheDialogsOutcomes) {
  struct Case {
    platform::DialogChoice choice;
    // Empty means that only the error code is compared, since the message is the reader's own.
    std::string answer;
  };
  FileCommandRig rig;
  const auto broken = rig.folder.path() / "broken.kvtproj";
  std::ofstream(broken) << "{not json";
  const Case cases[] = {
      {std::nullopt, "ok null"},
      {"https://example.com/a.kvtproj", error_text("READ_FAILED", "URL is not a valid path")},
      {"file://elsewhere/a.kvtproj", error_text("READ_FAILED", "URL is not a valid path")},
      {broken.string(), ""},  // the reader's INVALID_PROJECT
  };
  for (const Case& c : cases) {
    rig.dialogs->push(c.choice);
    auto answer = call_and_wait(rig.dispatcher, "open_project", "{}");
    if (c.answer.empty()) {
      EXPECT_TRUE(answer.starts_with(R"(failed {"code":"INVALID_PROJECT")")) << answer;
    } else {
      EXPECT_EQ(answer, c.answer);
    }
  }
  // Neither a cancelled nor a failed open may leave an entry behind, or a later accept could link
  // a file that was never opened.
  auto associations = rig.state<NativeState>().associations.lock().value();
  EXPECT_TRUE(associations->pending_opens.empty());
}

TEST(ProjectCommands, SaveOffersACleanedNameAndCancellingWritesNothing) {
  FileCommandRig rig;
  json::Json project = testing::valid_project();
  // The characters / : * ? each turn into one underscore, which gives a_b_c__ with two at the end.
  project["name"] = "a/b:c*?";
  rig.dialogs->push(std::nullopt);
  EXPECT_EQ(call_and_wait(rig.dispatcher, "save_project", project_args(project, true)), "ok null");
  // After C++ unescaping the name ends in a backslash, a quote, <, > and |: five characters, five
  // underscores. The space and the Vietnamese letters stay.
  project["name"] = "Đèn ngủ \\\"<>|";
  rig.dialogs->push(std::nullopt);
  EXPECT_EQ(call_and_wait(rig.dispatcher, "save_project", project_args(project, true)), "ok null");
  auto shown = rig.dialogs->shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].default_name, "a_b_c__.kvtproj");
  EXPECT_EQ(shown[1].default_name, "Đèn ngủ _____.kvtproj");
  EXPECT_EQ(shown[0].filter.name, "Dự án Brelvo");
  // The snapshot is written only after the dialog has given a path, so two cancelled saves leave
  // none.
  EXPECT_EQ(journal_files(rig.data()), 0u);
}

TEST(ProjectCommands, SaveWritesSnapshotFileAndLinkAndSaveAsReplacesTheLink) {
  FileCommandRig rig;
  // Revision 7 differs from the revision 1 seen in the open test, so the answer shows that the
  // number comes from the project sent.
  const json::Json project = testing::valid_project("123e4567-e89b-12d3-a456-426614174000", 7);
  const auto first = rig.folder.path() / "first.kvtproj";
  const auto second = rig.folder.path() / "second.kvtproj";
  rig.dialogs->push(first.string());
  // `saveAs` is false, yet the dialog opens because this project has no linked file so far.
  auto saved = call_and_wait(rig.dispatcher, "save_project", project_args(project, false));
  EXPECT_EQ(saved,
            R"(ok {"projectId":"123e4567-e89b-12d3-a456-426614174000","revision":7,"path":")" +
                first.string() + "\"}");
  EXPECT_TRUE(std::filesystem::exists(first));
  EXPECT_EQ(journal_files(rig.data()), 1u);
  EXPECT_TRUE(std::filesystem::exists(rig.data() / "recent.sqlite"));

  EXPECT_TRUE(call_and_wait(rig.dispatcher, "save_project", project_args(project, false))
                  .starts_with("ok {"));
  EXPECT_EQ(rig.dialogs->shown().size(), 1u) << "the linked file needs no dialog";

  rig.dialogs->push(second.string());
  EXPECT_TRUE(call_and_wait(rig.dispatcher, "save_project", project_args(project, true))
                  .ends_with(second.string() + "\"}"));
  // No new choice is pushed. The answer naming the second file proves that save-as moved the link
  // and did not just write a copy.
  EXPECT_TRUE(call_and_wait(rig.dispatcher, "save_project", project_args(project, false))
                  .ends_with(second.string() + "\"}"));
  // Four saves, two dialogs: the first save and the save-as.
  EXPECT_EQ(rig.dialogs->shown().size(), 2u);
}

TEST(ProjectCommands, RefusedProjectsFailBeforeAnyDialog) {
  FileCommandRig rig;
  json::Json project = testing::valid_project();
  // The only change to a valid project, so the refusal can come from nothing else.
  project["schemaVersion"] = 2;
  auto answer = call_and_wait(rig.dispatcher, "save_project", project_args(project, true));
  EXPECT_TRUE(answer.starts_with(R"(failed {"code":"UNSUPPORTED_SCHEMA")")) << answer;
  EXPECT_TRUE(rig.dialogs->shown().empty());
  // A missing argument is refused with a bare string, not with the code and message object that
  // the command's own failures use.
  EXPECT_EQ(call_and_wait(rig.dispatcher, "save_project", R"({"project":{}})"),
            "failed \"invalid args `saveAs` for command `save_project`: command save_project "
            "missing required key saveAs\"");

  answer = call_and_wait(rig.dispatcher, "checkpoint_project",
                         json::dump(json::Json{{"project", project}}));
  EXPECT_TRUE(answer.starts_with(R"(failed {"code":"UNSUPPORTED_SCHEMA")")) << answer;
  EXPECT_TRUE(std::filesystem::is_directory(rig.data() / "journal"));
}

TEST(ProjectCommands, ABrokenRecentIndexStillSavesAndSaysSo) {
  FileCommandRig rig;
  // A folder stands where the database file should be, so opening the index fails while the
  // project file and the journal can still be written.
  std::filesystem::create_directories(rig.data() / "recent.sqlite");  // cannot be a database
  rig.dialogs->push((rig.folder.path() / "p.kvtproj").string());
  ::testing::internal::CaptureStderr();
  // Capturing has to begin before the call and end after its answer, since the warning is printed
  // while the command runs.
  auto saved =
      call_and_wait(rig.dispatcher, "save_project", project_args(testing::valid_project(), false));
  std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(saved.starts_with("ok {\"projectId\"")) << saved;
  EXPECT_NE(errors.find("Recent project index unavailable: "), std::string::npos) << errors;
}

TEST(ProjectCommands, PoisonedLocksRefuseEveryWritingStep) {
  FileCommandRig rig;
  rig.state<NativeState>().associations.lock().value().poison();
  rig.dialogs->push((rig.folder.path() / "p.kvtproj").string());
  EXPECT_EQ(
      call_and_wait(rig.dispatcher, "save_project", project_args(testing::valid_project(), false)),
      kStateUnavailable);
  // A second rig keeps the two cases apart: its associations are intact, so this failure can come
  // only from the write lock.
  FileCommandRig other;
  other.state<NativeState>().write_lock.lock().value().poison();
  EXPECT_EQ(call_and_wait(other.dispatcher, "checkpoint_project",
                          json::dump(json::Json{{"project", testing::valid_project()}})),
            kStateUnavailable);
}

// An open dialog holds no lock: a checkpoint runs to its end meanwhile.
// Saves that wait for `write_lock` write nothing until they hold it.
TEST(ProjectCommands, DialogsHoldNoLockAndSavesTakeTurns) {
  FileCommandRig rig;
  // Has to come before the call, or the dialog could answer at once and the save would not be
  // caught in the middle.
  rig.dialogs->hold_next();
  rig.dialogs->push((rig.folder.path() / "held.kvtproj").string());
  // Shared ownership, because the answer arrives through the dispatcher after `deliver_call` has
  // returned.
  auto held = std::make_shared<testing::Recorder>();
  deliver_call(
      rig.dispatcher,
      testing::make_call(
          "save_project",
          project_args(testing::valid_project("00000000-0000-4000-8000-000000000001"), true),
          held));
  // Without this wait the checkpoint could finish before the save reaches its dialog, and the test
  // would prove nothing about locks.
  ASSERT_TRUE(rig.dialogs->wait_until_open(1));
  EXPECT_EQ(call_and_wait(rig.dispatcher, "checkpoint_project",
                          json::dump(json::Json{{"project", testing::valid_project()}})),
            "ok null");
  // The checkpoint has been answered and the save has not, so the two really overlapped.
  EXPECT_EQ(held->answers(), 0);
  rig.dialogs->release();
  ASSERT_TRUE(held->wait());
  EXPECT_TRUE(held->text().starts_with("ok {")) << held->text();

  // Two saves behind a held write lock: neither writes a byte until the
  // lock is free, then both complete whole.
  auto lock = rig.state<NativeState>().write_lock.lock();
  ASSERT_TRUE(lock.has_value());
  std::vector<std::shared_ptr<testing::Recorder>> saves;
  // Both choices are queued before either save is sent. The saves run side by side and either may
  // ask first, so a project can end up in the file named after the other; the checks below rely
  // only on both succeeding.
  for (int i = 0; i < 2; ++i) {
    auto recorder = std::make_shared<testing::Recorder>();
    std::string id = "00000000-0000-4000-8000-00000000001" + std::to_string(i);
    rig.dialogs->push((rig.folder.path() / (id + ".kvtproj")).string());
    saves.push_back(recorder);
  }
  for (int i = 0; i < 2; ++i) {
    std::string id = "00000000-0000-4000-8000-00000000001" + std::to_string(i);
    deliver_call(rig.dispatcher,
                 testing::make_call("save_project", project_args(testing::valid_project(id), true),
                                    saves[i]));
  }
  // Both saves have their answer and wait for the lock: whatever they did
  // before it is done.
  ASSERT_TRUE(
      testing::eventually([&] { return rig.state<NativeState>().write_lock.waiting() == 2; }));
  // Taken while both saves are parked at the lock, so it includes the snapshots of the earlier
  // calls but nothing from these two.
  const std::size_t before = journal_files(rig.data());
  EXPECT_EQ(saves[0]->answers() + saves[1]->answers(), 0);
  { auto released = std::move(lock).value(); }
  // The block above ends the guard's life and so frees the lock. Waiting for the answers before
  // that would only time out.
  for (auto& save : saves) {
    ASSERT_TRUE(save->wait());
    EXPECT_TRUE(save->text().starts_with("ok {")) << save->text();
  }
  // The two projects have different ids, and each save adds one snapshot.
  EXPECT_EQ(journal_files(rig.data()), before + 2);
}

// ---- saved files -------------------------------------------------------------

Headers name_header(std::string_view value) {
  return {{"X-Artifact-Name", std::string(value)}};
}

TEST(SavedFiles, BinaryHeaderAndBodyAreCheckedBeforeAnyDialog) {
  const std::string missing = error_text("INVALID_INPUT", "Thiếu tên file xuất.");
  const std::string bad_name = error_text("INVALID_INPUT", "Tên file xuất không hợp lệ.");
  const std::string body =
      error_text("INVALID_INPUT", "File xuất phải là dữ liệu binary trong giới hạn.");
  struct Case {
    Headers headers;
    std::size_t size;
    // Empty means that only the INVALID_INPUT code is compared.
    std::string answer;
  };
  const std::string model = base64::encode(std::string_view("model.stl"));
  // The order of checks shows in the answers. An absent header, one of 2049 characters and one
  // with a byte outside ASCII all count as a missing name, while an empty value is present but
  // invalid. The value marked as lacking padding has 11 characters, one short of a multiple of
  // four. A name of just an extension is refused like an unknown format. The last body is one byte
  // over the 104,857,600 that the next test saves.
  const Case cases[] = {
      {{}, 4, missing},
      {name_header(std::string(2049, 'A')), 4, missing},
      {name_header("bW9kZWwuc3Rs\x80"), 4, missing},
      {name_header(""), 4, bad_name},
      {name_header("bW9kZWwuc3Rs"), 0, body},  // valid name, empty body
      {name_header(base64::encode(std::string_view("model.st"))), 4, ""},
      {name_header("bW9kZWwuc3R"), 4, bad_name},  // padding missing
      {name_header(base64::encode(std::string_view("\xff\xfe.stl"))), 4,
       error_text("INVALID_INPUT", "Tên file xuất không phải UTF-8.")},
      {name_header(base64::encode(std::string_view("a.tar"))), 4,
       error_text("INVALID_INPUT", "Định dạng file không được hỗ trợ.")},
      {name_header(base64::encode(std::string_view(".stl"))), 4,
       error_text("INVALID_INPUT", "Định dạng file không được hỗ trợ.")},
      {name_header(model), 104'857'601, body},
  };
  FileCommandRig rig;
  for (const Case& c : cases) {
    auto answer = raw_call(rig.dispatcher, "save_artifact_binary",
                           std::vector<std::uint8_t>(c.size, 7), c.headers);
    if (c.answer.empty()) {
      EXPECT_TRUE(answer.starts_with("failed {\"code\":\"INVALID_INPUT\"")) << answer;
    } else {
      EXPECT_EQ(answer, c.answer) << c.size;
    }
  }
  // One check after the loop covers all cases, because the list of shown dialogs grows over the
  // rig's life.
  EXPECT_TRUE(rig.dialogs->shown().empty());
  // Sent as JSON arguments instead of raw bytes, which gets the same answer as a body of the wrong
  // size.
  EXPECT_EQ(call_and_wait(rig.dispatcher, "save_artifact_binary", R"({"name":"a.stl"})"), body);
}

TEST(SavedFiles, BinarySaveWritesTheChosenFileAndCancelWritesNothing) {
  FileCommandRig rig;
  const auto target = rig.folder.path() / "out" / "Model.STL";
  std::filesystem::create_directories(target.parent_path());
  rig.dialogs->push(std::nullopt);
  EXPECT_EQ(raw_call(rig.dispatcher, "save_artifact_binary", bytes_of("solid"),
                     name_header(base64::encode(std::string_view("Model.STL")))),
            "ok null");
  EXPECT_FALSE(std::filesystem::exists(target));

  // Exactly the largest size accepted, 100 × 1024 × 1024 bytes.
  std::vector<std::uint8_t> big(104'857'600, 0x5a);
  // A file URL with the host localhost is accepted and converted to the plain path, unlike the one
  // with the host elsewhere in the open test.
  rig.dialogs->push("file://localhost" + target.string());
  EXPECT_EQ(raw_call(rig.dispatcher, "save_artifact_binary", std::move(big),
                     name_header(base64::encode(std::string_view("Model.STL")))),
            "ok " + json::dump(target.string()));
  EXPECT_EQ(std::filesystem::file_size(target), 104'857'600u);
  auto shown = rig.dialogs->shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1].filter.name, "File Brelvo");
  // The extension keeps the case of the name that was sent. Entry 0 belongs to the cancelled call,
  // so entry 1 is looked at.
  EXPECT_EQ(shown[1].filter.extensions, std::vector<std::string>{"STL"});
  EXPECT_EQ(shown[1].default_name, "Model.STL");
}

TEST(SavedFiles, JsonSaveChecksItsArguments) {
  FileCommandRig rig;
  const auto target = rig.folder.path() / "note.json";
  rig.dialogs->push(target.string());
  // The bytes 123 and 125 are the characters { and }, which is the text read back from the file.
  EXPECT_EQ(
      call_and_wait(rig.dispatcher, "save_artifact", R"({"name":"note.json","bytes":[123,125]})"),
      "ok " + json::dump(target.string()));
  EXPECT_EQ(file_text(target), "{}");
  EXPECT_EQ(call_and_wait(rig.dispatcher, "save_artifact", R"({"name":"note.json","bytes":[]})"),
            error_text("INVALID_INPUT", "File xuất vượt giới hạn hoặc trống."));
  // 256 does not fit in a byte, so the call fails while its arguments are read and answers with a
  // bare string.
  EXPECT_TRUE(call_and_wait(rig.dispatcher, "save_artifact", R"({"name":"n.json","bytes":[256]})")
                  .starts_with("failed \"invalid args `bytes` for command `save_artifact`"));
  rig.dialogs->push("https://example.com/x.json");
  // The same text as for a bad URL in open_project, but under the write code.
  EXPECT_EQ(call_and_wait(rig.dispatcher, "save_artifact", R"({"name":"x.json","bytes":[1]})"),
            error_text("WRITE_FAILED", "URL is not a valid path"));
  // The path itself is valid and the write fails, so the message depends on the system and only
  // the code is compared.
  rig.dialogs->push("/nonexistent-folder-for-brelvo/x.json");
  EXPECT_TRUE(call_and_wait(rig.dispatcher, "save_artifact", R"({"name":"x.json","bytes":[1]})")
                  .starts_with("failed {\"code\":\"WRITE_FAILED\""));
}

// The input takes 72 bytes per triangle, and binary STL output takes 84 bytes plus 50 per
// triangle. The limit of 72,000,000 bytes is one million triangles and gives 50,000,084 bytes; 144
// bytes are two triangles and give 184. 71 and 73 are not multiples of 72 and get the mesh text,
// while an empty body or one byte over the limit gets the text about binary data.
TEST(SavedFiles, StlExportAnswersBytesOrItsBareTexts) {
  FileCommandRig rig;
  const std::string body = "failed \"Mesh phải là dữ liệu binary trong giới hạn.\"";
  const std::string size = "failed \"Mesh STL trống, không hợp lệ hoặc vượt một triệu tam giác.\"";
  EXPECT_EQ(raw_call(rig.dispatcher, "export_local_stl", {}), body);
  EXPECT_EQ(raw_call(rig.dispatcher, "export_local_stl", std::vector<std::uint8_t>(72'000'001)),
            body);
  EXPECT_EQ(call_and_wait(rig.dispatcher, "export_local_stl", "{}"), body);
  EXPECT_EQ(raw_call(rig.dispatcher, "export_local_stl", std::vector<std::uint8_t>(71)), size);
  EXPECT_EQ(raw_call(rig.dispatcher, "export_local_stl", std::vector<std::uint8_t>(73)), size);
  auto largest =
      raw_call(rig.dispatcher, "export_local_stl", std::vector<std::uint8_t>(72'000'000));
  // The answer text puts "bytes " in front of the data, so its length is added to the expected
  // size.
  EXPECT_EQ(largest.size(), std::string("bytes ").size() + 50'000'084);
  auto stl = raw_call(rig.dispatcher, "export_local_stl", std::vector<std::uint8_t>(144));
  ASSERT_TRUE(stl.starts_with("bytes Kestrum Studio"));
  EXPECT_EQ(stl.size(), std::string("bytes ").size() + 184);
}

// ---- designs and resource cache ------------------------------------------------

std::string uuid_for(int n) {
  // The result has 36 characters and a terminator, so 40 are enough. For n = 7 it is
  // 00000007-0000-4000-8000-000000000007.
  char text[40];
  std::snprintf(text, sizeof text, "%08x-0000-4000-8000-%012x", n, n);
  return text;
}

// `id` and `revision` appear both in the record and in its inner document, so a test that changes
// one has to change the other.
json::Json design(const std::string& kind, const std::string& id, const std::string& updated) {
  return json::Json{
      {"kind", kind},         {"id", id},
      {"revision", 2},        {"name", "Móc khóa"},
      {"updatedAt", updated}, {"document", {{"id", id}, {"revision", 2}, {"schemaVersion", 1}}}};
}

TEST(DesignCommands, CheckpointListAndLoad) {
  FileCommandRig rig;
  EXPECT_EQ(call_and_wait(rig.dispatcher, "list_designs", "{}"), "ok []");
  for (int i = 1; i <= 2; ++i) {
    auto record = design("maker", uuid_for(i), "2025-01-0" + std::to_string(i) + "T00:00:00Z");
    ASSERT_EQ(call_and_wait(rig.dispatcher, "checkpoint_design",
                            json::dump(json::Json{{"record", record}})),
              "ok null");
  }
  auto list = json::parse(call_and_wait(rig.dispatcher, "list_designs", "{}").substr(3)).value();
  ASSERT_EQ(list.size(), 2u);
  // The second record has the later `updatedAt`, so it comes first although it was also stored
  // last.
  EXPECT_EQ(list[0]["id"], uuid_for(2)) << "newest first";
  EXPECT_FALSE(list[0].contains("document"));

  // A whole record left under a temporary name by a killed write is not
  // listed a second time, and the next start removes it.
  const auto designs = rig.data() / "designs";
  const auto left_over = designs / ".kvt-write-AbC123.tmp";
  // The copy is a complete, readable record, so only its file name can keep it out of the list.
  std::filesystem::copy_file(designs / ("maker-" + uuid_for(1) + ".json"), left_over);
  list = json::parse(call_and_wait(rig.dispatcher, "list_designs", "{}").substr(3)).value();
  EXPECT_EQ(list.size(), 2u);
  // Ageing the file by an hour keeps it from looking like a write still in progress when the setup
  // below cleans up.
  std::filesystem::last_write_time(
      left_over, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  // Running the setup again on the same data folder plays the part of the next start.
  ASSERT_TRUE(setup_app_states(rig.data()).has_value());
  EXPECT_FALSE(std::filesystem::exists(left_over));
  EXPECT_TRUE(std::filesystem::exists(designs / ("maker-" + uuid_for(1) + ".json")));

  auto loaded = call_and_wait(rig.dispatcher, "load_design",
                              json::dump(json::Json{{"kind", "maker"}, {"id", uuid_for(1)}}));
  EXPECT_EQ(json::parse(loaded.substr(3)).value(),
            design("maker", uuid_for(1), "2025-01-01T00:00:00Z"));
  // The kind is matched by exact case, so the capital letter alone makes the request invalid.
  EXPECT_EQ(call_and_wait(rig.dispatcher, "load_design",
                          json::dump(json::Json{{"kind", "Maker"}, {"id", uuid_for(1)}})),
            error_text("INVALID_DESIGN", "Mã thiết kế không hợp lệ."));
  EXPECT_EQ(call_and_wait(rig.dispatcher, "checkpoint_design", R"({"record":[]})"),
            error_text("INVALID_DESIGN", "Thiết kế không hợp lệ."));
}

// A checkpoint that keeps its picture names the stored revision it comes
// from and sends an empty picture text; anything else than that revision
// with a picture of the same size is refused, and nothing is written.
TEST(DesignCommands, CheckpointKeepsTheStoredPicture) {
  FileCommandRig rig;
  const std::string id = uuid_for(7);
  // Builds the record for a revision, setting the number in both places, and is used both to send
  // records and to state what should be stored.
  auto at = [&](int revision, json::Json source) {
    json::Json record = design("maker", id, "2025-02-01T00:00:00Z");
    record["revision"] = revision;
    record["document"]["revision"] = revision;
    record["document"]["source"] = std::move(source);
    return record;
  };
  auto picture = [](int width, std::string rgba) {
    return json::Json{{"width", width}, {"height", 8}, {"rgba", std::move(rgba)}};
  };
  auto checkpoint = [&](json::Json record, std::optional<int> from) {
    json::Json args{{"record", std::move(record)}};
    // Without a source revision the key is left out altogether, not sent as null.
    if (from) args["pictureFrom"] = *from;
    return call_and_wait(rig.dispatcher, "checkpoint_design", json::dump(args));
  };
  auto stored = [&] {
    auto text = call_and_wait(rig.dispatcher, "load_design",
                              json::dump(json::Json{{"kind", "maker"}, {"id", id}}));
    return json::parse(text.substr(3)).value();
  };
  const std::string not_held =
      error_text("DESIGN_PICTURE_NOT_HELD", "Bản phục hồi trước không còn giữ ảnh này.");
  // Nothing stored yet.
  EXPECT_EQ(checkpoint(at(3, picture(8, "")), 2), not_held);
  ASSERT_EQ(checkpoint(at(3, picture(8, "QUJD")), std::nullopt), "ok null");

  ASSERT_EQ(checkpoint(at(4, picture(8, "")), 3), "ok null");
  // The record was sent with an empty picture text, yet the stored one holds the full text taken
  // over from revision 3.
  EXPECT_EQ(stored(), at(4, picture(8, "QUJD")));
  // Revision 4 got its own picture from revision 3, so this shows that a kept picture is stored in
  // full and can be passed on again.
  ASSERT_EQ(checkpoint(at(5, picture(8, "")), 4), "ok null");
  EXPECT_EQ(stored(), at(5, picture(8, "QUJD")));

  struct Case {
    const char* what;
    json::Json record;
    int from;
    std::string answer;
  };
  // Revision 5 is the stored one, and each case departs from a valid request in one way. A wrong
  // source revision or size means the picture is not held; a record that brings its own text or
  // has no picture contradicts the request and is an invalid design.
  const Case refused[] = {
      {"an older revision", at(6, picture(8, "")), 4, not_held},
      {"another size", at(6, picture(16, "")), 5, not_held},
      {"a picture text of its own", at(6, picture(8, "QUJD")), 5,
       error_text("INVALID_DESIGN", "Thiết kế không hợp lệ.")},
      {"no picture", at(6, nullptr), 5, error_text("INVALID_DESIGN", "Thiết kế không hợp lệ.")},
  };
  for (const Case& c : refused) {
    EXPECT_EQ(checkpoint(c.record, c.from), c.answer) << c.what;
    // Checked after each refusal, so the next case starts from the same stored revision 5.
    EXPECT_EQ(stored(), at(5, picture(8, "QUJD"))) << c.what;
  }
  // A stored record without a picture keeps none to give.
  ASSERT_EQ(checkpoint(at(6, nullptr), std::nullopt), "ok null");
  // Revision 6 is the stored one, so the source matches; the refusal comes from its having no
  // picture.
  EXPECT_EQ(checkpoint(at(7, picture(8, "")), 6), not_held);
}

TEST(DesignCommands, ResourceCacheReadsAndWritesRawPacks) {
  FileCommandRig rig;
  const std::vector<std::uint8_t> pack = bytes_of("pack bytes");
  const std::string hash = resources::sha256_hex(pack);
  const std::string hash_args = json::dump(json::Json{{"hash", hash}});
  // A pack that isn't cached is answered with empty bytes and not with a failure.
  EXPECT_EQ(call_and_wait(rig.dispatcher, "read_resource_cache", hash_args), "bytes ");
  std::string upper = hash;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(
      call_and_wait(rig.dispatcher, "read_resource_cache", json::dump(json::Json{{"hash", upper}})),
      error_text("INVALID_INPUT", "Mã tài nguyên không hợp lệ"));

  struct Case {
    Headers headers;
    std::vector<std::uint8_t> body;
    std::string answer;
  };
  // A hash header with a control character counts as missing, while an empty one is present but
  // invalid. 67,108,865 bytes are one more than 64 × 1024 × 1024, and that size is refused before
  // the hash matters. The accepted case stands last and spells the header name with capitals, so
  // the lookup ignores case.
  const Case cases[] = {
      {{}, pack, error_text("INVALID_INPUT", "Thiếu hash tài nguyên")},
      {{{"x-resource-hash", "ab\x01"}}, pack, error_text("INVALID_INPUT", "Thiếu hash tài nguyên")},
      {{{"x-resource-hash", ""}}, pack, error_text("INVALID_INPUT", "Mã tài nguyên không hợp lệ")},
      {{{"x-resource-hash", hash}},
       {},
       error_text("INVALID_INPUT", "Tài nguyên sai hash hoặc vượt giới hạn")},
      {{{"x-resource-hash", hash}},
       std::vector<std::uint8_t>(67'108'865),
       error_text("INVALID_INPUT", "Yêu cầu tài nguyên phải là dữ liệu binary trong giới hạn")},
      {{{"X-Resource-Hash", hash}}, pack, "ok null"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(raw_call(rig.dispatcher, "write_resource_cache", c.body, c.headers), c.answer);
  }
  EXPECT_EQ(call_and_wait(rig.dispatcher, "read_resource_cache", hash_args), "bytes pack bytes");
}

TEST(DesignCommands, InterruptedAndUnavailableAnswersFollowEachCommand) {
  // The answer to an interrupted command depends on the command: both cache commands give the
  // write code, even the reading one, the load and open commands give a read failure naming
  // themselves, and the STL export gives a bare string.
  EXPECT_EQ(failure_json(interrupted_failure(find_command_spec("read_resource_cache"))),
            R"({"code":"WRITE_FAILED","message":"Không truy cập được trạng thái dự án."})");
  EXPECT_EQ(failure_json(interrupted_failure(find_command_spec("write_resource_cache"))),
            R"({"code":"WRITE_FAILED","message":"Không truy cập được trạng thái dự án."})");
  EXPECT_EQ(failure_json(interrupted_failure(find_command_spec("load_design"))),
            R"({"code":"READ_FAILED","message":"Lệnh load_design bị gián đoạn."})");
  EXPECT_EQ(failure_json(interrupted_failure(find_command_spec("open_project"))),
            R"({"code":"READ_FAILED","message":"Lệnh open_project bị gián đoạn."})");
  EXPECT_EQ(failure_json(interrupted_failure(find_command_spec("export_local_stl"))),
            R"("Lệnh export_local_stl bị gián đoạn.")");
  FileCommandRig rig;
  for (const char* name :
       {"open_project", "save_project", "checkpoint_project", "recover_projects",
        "accept_open_project", "save_artifact", "save_artifact_binary", "export_local_stl",
        "checkpoint_design", "list_designs", "load_design", "read_resource_cache",
        "write_resource_cache", "load_service_connection", "save_service_connection",
        "open_publisher_website", "local_timetable_available"}) {
    // The result of `find` is dereferenced directly, so each name in the list has to exist in the
    // table.
    EXPECT_TRUE(rig.dispatcher.table().find(name)->available) << name;
  }
}

TEST(FailureTexts, EchoedInputIsAlwaysValidUtf8) {
  FileCommandRig rig;
  // Neither byte can occur in UTF-8, and each is replaced on its own, so two replacement
  // characters come back.
  auto answer = call_and_wait(rig.dispatcher, "bad\xff\xfe", "{}");
  EXPECT_EQ(answer, "failed \"Command bad\xEF\xBF\xBD\xEF\xBF\xBD not found\"");
  // 0xC3 starts a two-byte character that the text cuts off; the lone byte becomes one replacement
  // character.
  EXPECT_EQ(failure_json(command_error("X", "a\xC3")),
            "{\"code\":\"X\",\"message\":\"a\xEF\xBF\xBD\"}");
}

}  // namespace
}  // namespace brelvo
