#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "failing_readdir.h"
#include "storage/designs.h"
#include "temp_folder.h"

namespace brelvo::storage {
namespace {

using json::Json;
using testing::TempFolder;

std::string uuid_for(int n) {
  char text[40];
  std::snprintf(text, sizeof text, "%08x-0000-4000-8000-%012x", n, n);
  return text;
}

Json record(const std::string& kind, const std::string& id, std::uint64_t revision = 4,
            const std::string& updated_at = "2024-05-01T10:00:00Z") {
  Json r = Json::object();
  r["kind"] = kind;
  r["id"] = id;
  r["revision"] = revision;
  r["name"] = "Móc khóa";
  r["updatedAt"] = updated_at;
  r["document"] = {{"id", id}, {"revision", revision}, {"schemaVersion", 1u}, {"layers", {1, 2}}};
  return r;
}

CommandError invalid() {
  return command_error("INVALID_DESIGN", "Thiết kế không hợp lệ.");
}

std::filesystem::path file_of(const TempFolder& data, const std::string& kind,
                              const std::string& id) {
  return data.path() / "designs" / (kind + "-" + id + ".json");
}

TEST(DesignRecords, ValidationRules) {
  const std::string id = uuid_for(1);
  struct Case {
    const char* what;
    std::function<void(Json&)> change;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"as built", [](Json&) {}, true},
      {"kind text", [](Json& r) { r["kind"] = "text"; }, true},
      {"kind manufacturing", [](Json& r) { r["kind"] = "manufacturing"; }, true},
      {"kind Maker", [](Json& r) { r["kind"] = "Maker"; }, false},
      {"kind missing", [](Json& r) { r.erase("kind"); }, false},
      {"upper-case id",
       [&](Json& r) {
         std::string upper = "0000000A-0000-4000-8000-00000000000A";
         r["id"] = upper;
         r["document"]["id"] = upper;
       },
       true},
      {"id of 35 characters", [](Json& r) { r["id"] = r["id"].get<std::string>().substr(1); },
       false},
      {"negative revision",
       [](Json& r) {
         r["revision"] = -1;
         r["document"]["revision"] = -1;
       },
       false},
      {"fraction revision",
       [](Json& r) {
         r["revision"] = 4.0;
         r["document"]["revision"] = 4.0;
       },
       false},
      {"huge revision",
       [](Json& r) {
         r["revision"] = UINT64_MAX;
         r["document"]["revision"] = UINT64_MAX;
       },
       true},
      {"document revision 4.0", [](Json& r) { r["document"]["revision"] = 4.0; }, false},
      {"document revision 5", [](Json& r) { r["document"]["revision"] = 5u; }, false},
      {"document id other", [](Json& r) { r["document"]["id"] = uuid_for(2); }, false},
      {"document id missing", [](Json& r) { r["document"].erase("id"); }, false},
      {"schemaVersion missing", [](Json& r) { r["document"].erase("schemaVersion"); }, false},
      {"schemaVersion 1.0", [](Json& r) { r["document"]["schemaVersion"] = 1.0; }, false},
      {"schemaVersion 2", [](Json& r) { r["document"]["schemaVersion"] = 2u; }, false},
      {"document not an object", [](Json& r) { r["document"] = Json::array(); }, false},
      {"name of 720 bytes", [](Json& r) { r["name"] = std::string(720, 'n'); }, true},
      {"name of 721 bytes", [](Json& r) { r["name"] = std::string(721, 'n'); }, false},
      {"empty name", [](Json& r) { r["name"] = ""; }, true},
      {"name not a text", [](Json& r) { r["name"] = Json(); }, false},
      {"offset +07:00", [](Json& r) { r["updatedAt"] = "2024-05-01T17:00:00+07:00"; }, true},
      {"no offset", [](Json& r) { r["updatedAt"] = "2024-05-01T17:00:00"; }, false},
      {"not a record", [](Json& r) { r = Json::array(); }, false},
  };
  for (const auto& c : cases) {
    Json r = record("maker", id);
    c.change(r);
    auto result = validate_design_record(r);
    EXPECT_EQ(bool(result), c.valid) << c.what;
    if (!result) {
      EXPECT_EQ(result.error(), invalid()) << c.what;
    }
  }
}

TEST(DesignRecords, ListingWithoutFolderIsEmpty) {
  TempFolder data;
  auto list = list_design_summaries(data.path());
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->empty());
}

TEST(DesignRecords, CheckpointStoresCompactSortedTextAndLoadGivesItBack) {
  TempFolder data;
  Json r = record("text", uuid_for(7));
  r["zExtra"] = {{"b", 1}, {"a", 30.0}};
  ASSERT_TRUE(save_design_record(data.path() / "nested", r));
  std::string stored =
      testing::read_all(data.path() / "nested" / "designs" / ("text-" + uuid_for(7) + ".json"));
  EXPECT_EQ(stored, json::dump(r));
  EXPECT_EQ(stored.rfind(R"({"document":{"id":")", 0), 0u);  // members in byte order, no spaces
  EXPECT_EQ(stored.back(), '}');

  auto loaded = load_design_record(data.path() / "nested", "text", uuid_for(7));
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(json::equal_by_kind(*loaded, r));
  EXPECT_TRUE((*loaded)["zExtra"]["a"].is_number_float());

  auto list = list_design_summaries(data.path() / "nested");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  std::string summary;
  json::Writer writer(summary);
  write_record(writer, (*list)[0]);
  EXPECT_EQ(
      summary,
      R"({"id":")" + uuid_for(7) +
          R"(","kind":"text","name":"Móc khóa","revision":4,"updatedAt":"2024-05-01T10:00:00Z"})");
  EXPECT_EQ(json::dump(to_json((*list)[0])), summary);
}

TEST(DesignRecords, SavingAgainReplacesTheRecord) {
  TempFolder data;
  ASSERT_TRUE(save_design_record(data.path(), record("maker", uuid_for(1), 1)));
  ASSERT_TRUE(save_design_record(data.path(), record("maker", uuid_for(1), 2)));
  EXPECT_EQ(testing::folder_names(data.path() / "designs"),
            std::vector<std::string>{"maker-" + uuid_for(1) + ".json"});
  auto loaded = load_design_record(data.path(), "maker", uuid_for(1));
  ASSERT_TRUE(loaded);
  EXPECT_EQ((*loaded)["revision"], 2u);
}

TEST(DesignRecords, SizeLimitIsExactly12MiB) {
  TempFolder data;
  Json r = record("maker", uuid_for(3));
  r["pad"] = "";
  std::size_t base = json::dump(r).size();
  r["pad"] = std::string(kMaxDesignBytes - base, 'p');
  ASSERT_EQ(json::dump(r).size(), kMaxDesignBytes);
  ASSERT_TRUE(save_design_record(data.path(), r));
  EXPECT_TRUE(load_design_record(data.path(), "maker", uuid_for(3)));

  r["pad"] = std::string(kMaxDesignBytes - base + 1, 'p');
  auto refused = save_design_record(data.path(), r);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), command_error("INVALID_DESIGN", "Thiết kế vượt 12 MB."));

  // A file one byte over the limit is refused on reading too.
  testing::write_plain(file_of(data, "maker", uuid_for(3)), json::dump(r));
  auto read = load_design_record(data.path(), "maker", uuid_for(3));
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message, "Thiết kế vượt 12 MB.");
}

TEST(DesignRecords, InvalidRecordIsNotSaved) {
  TempFolder data;
  auto refused = save_design_record(data.path(), record("Maker", uuid_for(1)));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), invalid());
  EXPECT_FALSE(std::filesystem::exists(data.path() / "designs"));
}

TEST(DesignRecords, LoadRefusesKindAndIdOfTheWrongForm) {
  TempFolder data;
  ASSERT_TRUE(save_design_record(data.path(), record("maker", uuid_for(1))));
  const std::pair<std::string, std::string> bad[] = {
      {"Maker", uuid_for(1)},        {"/", uuid_for(1)},
      {"..", uuid_for(1)},           {"maker", uuid_for(1).substr(1)},
      {"maker", "../../etc/passwd"}, {"maker", "0b7e4a529f6c4c3e8d1a2f5b6c7d8e9f"},
  };
  for (const auto& [kind, id] : bad) {
    auto refused = load_design_record(data.path(), kind, id);
    ASSERT_FALSE(refused) << kind << " " << id;
    EXPECT_EQ(refused.error(), command_error("INVALID_DESIGN", "Mã thiết kế không hợp lệ."));
  }
  auto missing = load_design_record(data.path(), "text", uuid_for(1));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, "READ_FAILED");
  EXPECT_EQ(missing.error().message, "No such file or directory");
}

TEST(DesignRecords, ReadFailuresOfOneFile) {
  TempFolder data;
  testing::write_plain(data / "broken.json", "{\"kind\":");
  auto broken = read_design_file(data / "broken.json");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().code, "INVALID_DESIGN");
  EXPECT_NE(broken.error().message.find(" at line 1 column "), std::string::npos);

  std::filesystem::create_directory(data / "folder.json");
  auto folder = read_design_file(data / "folder.json");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), command_error("READ_FAILED", "Is a directory"));
}

TEST(DesignRecords, ListingSkipsWhatIsNotAValidRecord) {
  TempFolder data;
  Json valid = record("maker", uuid_for(1));
  ASSERT_TRUE(save_design_record(data.path(), valid));
  std::string text = json::dump(valid);
  const auto folder = data.path() / "designs";
  testing::write_plain(folder / "truncated.json", text.substr(0, text.size() / 2));
  testing::write_plain(folder / "not-json.json", "\x89PNG\r\n");
  testing::write_plain(folder / "other.json", R"({"schemaVersion":1,"id":"x"})");
  testing::write_plain(folder / ".kvt-write-Ab12Cd.tmp", text.substr(0, 10));
  testing::write_plain(folder / "copy.bak", text);  // a valid record under any name is listed
  std::filesystem::create_directory(folder / "sub.json");
  ASSERT_EQ(::mkfifo((folder / "fifo.json").c_str(), 0600), 0);
  std::filesystem::create_symlink(folder / "missing-target", folder / "dangling.json");

  auto list = list_design_summaries(data.path());  // must not block on the FIFO
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].id, uuid_for(1));
  EXPECT_EQ((*list)[1].id, uuid_for(1));
  EXPECT_TRUE(std::filesystem::exists(folder / "truncated.json"));  // left where it is
}

// A folder entry the listing cannot read costs that entry only; a folder
// that cannot be read on any further gives what was listed before.
TEST(DesignRecords, AnUnreadableEntryIsSkippedAndTheRestListed) {
  TempFolder data;
  for (int i = 0; i < 4; ++i)
    ASSERT_TRUE(save_design_record(data.path(), record("text", uuid_for(i))));
  {
    testing::ArmedReaddirFault fault({.after = ".json", .lost_entries = 1});
    auto list = list_design_summaries(data.path());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->size(), 3u);
  }
  {
    testing::ArmedReaddirFault fault({.after = ".json", .stuck = true});
    auto list = list_design_summaries(data.path());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->size(), 1u);
  }
  EXPECT_EQ(list_design_summaries(data.path())->size(), 4u);
}

TEST(DesignRecords, FolderThatCannotBeListedFails) {
  TempFolder data;
  testing::write_plain(data / "designs", "a file, not a folder");
  auto list = list_design_summaries(data.path());
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().code, "READ_FAILED");
}

TEST(DesignRecords, ListIsNewestFirstAndHoldsAtMost500) {
  TempFolder data;
  const auto folder = data.path() / "designs";
  std::filesystem::create_directories(folder);
  for (int i = 0; i < 600; ++i) {
    char when[32];
    std::snprintf(when, sizeof when, "2024-01-01T00:%02d:%02dZ", i / 60, i % 60);
    Json r = record(i % 2 ? "text" : "maker", uuid_for(i), i, when);
    testing::write_plain(file_of(data, r["kind"].get<std::string>(), uuid_for(i)), json::dump(r));
  }
  auto list = list_design_summaries(data.path());
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 500u);
  EXPECT_EQ((*list)[0].id, uuid_for(599));
  EXPECT_EQ((*list)[499].id, uuid_for(100));
  for (std::size_t i = 1; i < list->size(); ++i) {
    EXPECT_GT((*list)[i - 1].updated_at, (*list)[i].updated_at);
  }
}

TEST(DesignRecords, EqualUpdateTimesKeepTheListingOrder) {
  TempFolder data;
  for (int i = 0; i < 12; ++i) {
    ASSERT_TRUE(save_design_record(
        data.path(),
        record("maker", uuid_for(i), 1, i == 5 ? "2025-01-01T00:00:00Z" : "2024-05-01T10:00:00Z")));
  }
  std::vector<std::string> listing_order;
  for (const auto& entry : std::filesystem::directory_iterator(data.path() / "designs")) {
    std::string name = entry.path().filename().string();
    std::string id = name.substr(6, 36);
    if (id != uuid_for(5)) listing_order.push_back(id);
  }
  auto list = list_design_summaries(data.path());
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 12u);
  EXPECT_EQ((*list)[0].id, uuid_for(5));
  std::vector<std::string> listed;
  for (std::size_t i = 1; i < list->size(); ++i) listed.push_back((*list)[i].id);
  EXPECT_EQ(listed, listing_order);
}

TEST(DesignRecords, ExtraMembersComeBackButStayOutOfTheSummary) {
  TempFolder data;
  Json r = record("manufacturing", uuid_for(9));
  r["thumbnail"] = "data:image/png;base64,AAAA";
  ASSERT_TRUE(save_design_record(data.path(), r));
  auto loaded = load_design_record(data.path(), "manufacturing", uuid_for(9));
  ASSERT_TRUE(loaded);
  EXPECT_EQ((*loaded)["thumbnail"], "data:image/png;base64,AAAA");
  auto list = list_design_summaries(data.path());
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ(to_json((*list)[0]).size(), 5u);
  EXPECT_FALSE(to_json((*list)[0]).contains("thumbnail"));
}

}  // namespace
}  // namespace brelvo::storage
