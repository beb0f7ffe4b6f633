/*
 * Pins the rules for exported files: a table of names is run through check_export_file_name, and
 * payloads go through write_export_file into a temporary folder. Refusals are compared by code
 * and, mostly, by exact Vietnamese message, so a change of wording breaks these tests too. The
 * size test uses one target three times, so a refused write must leave nothing there before the
 * accepted one.
 */
#include <gtest/gtest.h>

#include <string>

#include "storage/export_files.h"
#include "temp_folder.h"

namespace brelvo::storage {
namespace {

using brelvo::testing::folder_names;
using brelvo::testing::read_all;
using brelvo::testing::TempFolder;

constexpr const char* kBadName = "Tên file xuất không hợp lệ.";
constexpr const char* kBadFormat = "Định dạng file không được hỗ trợ.";

struct NameCase {
  std::string name;
  const char* message;  // nullptr: accepted
};

// Builds names of an exact byte length. 175 one-byte letters plus the five bytes of ".json" make
// 180, the longest name accepted.
std::string repeat(const std::string& piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(ExportFileName, Table) {
  const NameCase cases[] = {
      {"Mau.stl", nullptr},
      {"Mau.STL", nullptr},
      {"Mau.Json", nullptr},
      {"ban in.3mf", nullptr},
      {"a.b.kvtmanufacture", nullptr},
      {"..json", nullptr},
      {"Móc khóa*.png", nullptr},  // "*" is not refused here
      {"x.kvttext", nullptr},
      {"x.kvtquote", nullptr},
      {"x.kvtmaker", nullptr},
      {"x.scad", nullptr},
      {"x.svg", nullptr},
      {"x.zip", nullptr},
      {repeat("a", 175) + ".json", nullptr},         // 180 bytes
      {repeat("a", 176) + ".json", kBadName},        // 181 bytes
      {repeat("\xC3\xA1", 88) + ".json", kBadName},  // 181 bytes, 93 letters
      {repeat("\xC3\xA1", 87) + "a.json", nullptr},  // 180 bytes
      {"", kBadName},
      {"a/b.stl", kBadName},
      {"a:b.stl", kBadName},
      {"a\\b.stl", kBadName},
      {"a\tb.stl", kBadName},
      {"a\x7f.stl", kBadName},
      {"a\xC2\x85.stl", kBadName},  // U+0085
      {"a\xC2\x9F.stl", kBadName},  // U+009F
      {"a\xC2\xA0.stl", nullptr},   // U+00A0 is no control character
      {"a\xFF.stl", kBadName},      // not UTF-8
      {"Mau.txt", kBadFormat},
      {"Mau", kBadFormat},
      {".json", kBadFormat},
      {"Mau.", kBadFormat},
      {".", kBadFormat},
      {"..", kBadFormat},
      {"Mau.stl ", kBadFormat},
      {"x.kvtform", nullptr},
      {"x.kvtscad", nullptr},
  };
  for (const NameCase& c : cases) {
    auto result = check_export_file_name(c.name);
    if (c.message == nullptr) {
      // ASSERT rather than EXPECT, because the next line dereferences the result, which holds no
      // value after a refusal.
      ASSERT_TRUE(result) << c.name << ": " << result.error().message;
      // The check returns the name as given: "Mau.STL" keeps its capitals although the extension
      // is matched without regard to case.
      EXPECT_EQ(*result, c.name);
    } else {
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error(), command_error("INVALID_INPUT", c.message)) << c.name;
    }
  }
}

TEST(ExportFile, SizeBounds) {
  TempFolder dir;
  auto target = dir / "out.stl";
  auto empty = write_export_file(target, std::string_view());
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), command_error("INVALID_INPUT", "File xuất vượt giới hạn hoặc trống."));
  EXPECT_FALSE(std::filesystem::exists(target));

  // One byte over the limit. The pop_back below brings the same buffer to exactly kMaxExportBytes,
  // which must still be accepted.
  std::string payload(kMaxExportBytes + 1, 'z');
  auto over = write_export_file(target, payload);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message, "File xuất vượt giới hạn hoặc trống.");
  EXPECT_FALSE(std::filesystem::exists(target));

  payload.pop_back();
  ASSERT_TRUE(write_export_file(target, payload));
  EXPECT_EQ(std::filesystem::file_size(target), kMaxExportBytes);
  // The target is the sole entry, so writing leaves no helper file beside it.
  EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"out.stl"});
}

TEST(ExportFile, WriterFailurePassesThrough) {
  TempFolder dir;
  // The parent folder is absent, so the name and size are fine and the failure has to come from
  // the write itself.
  auto result = write_export_file(dir / "missing" / "x.stl", std::string_view("solid"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, "WRITE_FAILED");
}

}  // namespace
}  // namespace brelvo::storage
