/*
 * Checks the font pack reader against packs built in memory: a header of 8 magic bytes and a
 * 4-byte table length, a JSON table, then the member bytes. Most tests build a pack with one
 * property changed and ask through read or is_invalid whether the whole pack is refused. Limits
 * are tested on both sides of the boundary where that can be done. A seeded mutation run then
 * sends damaged packs through the fuzz entry as well as the reader. Lookups return views, so the
 * buffer has to outlive the member in each test.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "font_pack_builder.h"
#include "storage/font_pack.h"

// The entry point that libFuzzer calls, declared by hand so that a normal test can feed it input
// without the fuzzing driver.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace brelvo {
namespace {

using font_pack::kInvalidPackText;
using testing::as_bytes;
using testing::build_pack;
using testing::pack_with_table;
using testing::PackMember;

// The outcome of one lookup. The string holds the member's bytes when ok is true and the failure
// text otherwise, so ok must be checked wherever the two could be confused.
struct Read {
  bool ok = false;
  std::string member_or_failure;
};

// Reads from a buffer of exactly the pack's size and checks that a member
// lies inside it.
Read read(const std::string& pack, std::string_view name) {
  std::vector<std::uint8_t> bytes = as_bytes(pack);
  auto member = read_font_pack(bytes, name);
  if (!member) return {false, member.error()};
  EXPECT_GE(member->data(), bytes.data());
  EXPECT_LE(member->data() + member->size(), bytes.data() + bytes.size());
  // The member is a view into the local vector, which is destroyed on return, so its bytes are
  // copied out here.
  return {true, std::string(member->begin(), member->end())};
}

// True only for the "invalid pack" text. A sound pack without the requested name gives the "not
// found" text and counts as not invalid, which keeps the two failures apart.
bool is_invalid(const std::string& pack, std::string_view name = "a.ttf") {
  Read r = read(pack, name);
  return !r.ok && r.member_or_failure == kInvalidPackText;
}

std::string utf8_repeat(std::string_view letter, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += letter;
  return out;
}

// The members are 4, 6 and 1 bytes long, 11 in all, and differ in length and content so that a
// wrong offset shows up.
const std::vector<PackMember> kThree = {{"a.ttf", "AAAA"}, {"b.otf", "BBBBBB"}, {"C.TTF", "C"}};

TEST(FontPack, ReadsEachMemberByExactNameAsAViewIntoThePack) {
  std::string pack = build_pack(kThree);
  EXPECT_EQ(read(pack, "a.ttf").member_or_failure, "AAAA");
  EXPECT_EQ(read(pack, "b.otf").member_or_failure, "BBBBBB");
  EXPECT_EQ(read(pack, "C.TTF").member_or_failure, "C");

  std::vector<std::uint8_t> bytes = as_bytes(pack);
  auto member = read_font_pack(bytes, "b.otf");
  ASSERT_TRUE(member);
  // "b.otf" begins 7 bytes before the end of the pack: its own 6 bytes plus the 1 byte of "C.TTF"
  // behind it.
  EXPECT_EQ(member->data(), bytes.data() + bytes.size() - 7);  // no copy
}

TEST(FontPack, MissingMemberAndCaseSensitiveLookup) {
  std::string pack = build_pack(kThree);
  Read upper = read(pack, "a.TTF");
  EXPECT_FALSE(upper.ok);
  // The text repeats the name as requested, not the similar name that the pack holds.
  EXPECT_EQ(upper.member_or_failure, "Không tìm thấy font a.TTF trong gói tài nguyên.");
  EXPECT_EQ(read(pack, "c.ttf").member_or_failure,
            "Không tìm thấy font c.ttf trong gói tài nguyên.");
}

TEST(FontPack, SizeMagicAndTableLength) {
  std::string good = build_pack(kThree);
  EXPECT_TRUE(is_invalid("KVTFONT1\0\0\0\0"));  // 12 bytes: the table length would be 0
  // One byte short of the 12-byte header.
  EXPECT_TRUE(is_invalid(good.substr(0, 11)));
  EXPECT_TRUE(is_invalid("KVTFONT2" + good.substr(8)));
  EXPECT_TRUE(is_invalid(pack_with_table("", "x")));

  // A table length that runs past the end of the file.
  std::string past = good;
  // Byte 8 is the lowest byte of the table length, which is stored little-endian. The value set is
  // one more than the number of bytes that follow the 12-byte header.
  past[8] = static_cast<char>(good.size() - 12 + 1);
  EXPECT_TRUE(is_invalid(past));
  // All of the file as table: no member bytes at all.
  std::string table = testing::table_for({{"a.ttf", "A"}});
  EXPECT_TRUE(is_invalid(pack_with_table(table, "")));
}

TEST(FontPack, TableLengthLimitIs65536) {
  std::string table = testing::table_for({{"a.ttf", "A"}});
  // Spaces after the JSON array are still valid JSON, so the table can be padded to exactly 65536
  // bytes without changing what it says. One more space then breaks the length limit alone.
  std::string at_limit = table + std::string(65'536 - table.size(), ' ');
  EXPECT_TRUE(read(pack_with_table(at_limit, "A"), "a.ttf").ok);
  EXPECT_TRUE(is_invalid(pack_with_table(at_limit + " ", "A")));
}

TEST(FontPack, WholeFileLimitIs64MiB) {
  // One member cannot exceed 32 MiB, so the largest sound pack holds two.
  const std::uint64_t first = 33'554'432;
  // Writes the table for two adjoining members. The second starts where the first ends, so its
  // offset equals the first length.
  auto table_with = [&](std::uint64_t second) {
    return R"([{"name":"a.ttf","offset":0,"length":)" + std::to_string(first) +
           R"(},{"name":"b.ttf","offset":)" + std::to_string(first) + R"(,"length":)" +
           std::to_string(second) + "}]";
  };
  // The second length has eight digits either way, so the table's size is
  // known before the length is.
  const std::uint64_t second =
      font_pack::kMaxPackBytes - 12 - table_with(10'000'000).size() - first;
  // The table is written first and the member area filled in by resize, which avoids building two
  // large strings. With a limit of 67108864, a table of 100 bytes and a first member of 33554432,
  // the second is 33554320 bytes long, just under 32 MiB.
  std::vector<std::uint8_t> pack = as_bytes(pack_with_table(table_with(second), ""));
  pack.resize(font_pack::kMaxPackBytes, 'm');
  auto member = read_font_pack(pack, "b.ttf");
  ASSERT_TRUE(member) << member.error();
  EXPECT_EQ(member->size(), second);
  pack.push_back('m');
  auto over = read_font_pack(pack, "b.ttf");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), kInvalidPackText);
}

TEST(FontPack, EntryCountBetween1And200) {
  auto members = [](std::size_t count) {
    std::vector<PackMember> out;
    for (std::size_t i = 0; i < count; ++i) out.push_back({"f" + std::to_string(i) + ".ttf", "x"});
    return out;
  };
  // Asks for the last of 200 entries, so the whole table has to be read and not just its start.
  EXPECT_TRUE(read(build_pack(members(200)), "f199.ttf").ok);
  EXPECT_TRUE(is_invalid(build_pack(members(201)), "f0.ttf"));
  EXPECT_TRUE(is_invalid(pack_with_table("[]", "x")));
}

TEST(FontPack, RefusedNames) {
  struct Case {
    std::string name;
    bool accepted;
  };
  // The name limit counts characters, not bytes: "ơ" takes two bytes, so 156 of them plus ".ttf"
  // are 160 characters in 316 bytes.
  const std::vector<Case> cases = {
      {utf8_repeat("ơ", 156) + ".ttf", true},   // 160 characters, 316 bytes
      {utf8_repeat("ơ", 157) + ".ttf", false},  // 161 characters
      {"A.TTF", true},
      {"x.OtF", true},
      {".ttf", true},
      {"a.woff", false},
      {"a.ttf.bak", false},
      {"dir/a.ttf", false},
      {"dir\\a.ttf", false},
      {"a..b.ttf", false},
      {"a\tb.ttf", false},
      {"a\x7F.ttf", false},
      {"a\xC2\x85.ttf", false},  // U+0085
      {"a\xC2\xA0.ttf", true},   // U+00A0 is no control character
  };
  for (const auto& c : cases) {
    // The name under test is the second entry while the lookup asks for the first. A refused name
    // must therefore spoil the pack even for a caller who wants another member.
    std::string pack = build_pack({{"ok.ttf", "1"}, {c.name, "22"}});
    EXPECT_EQ(!is_invalid(pack, "ok.ttf"), c.accepted) << c.name;
  }
}

TEST(FontPack, NamesAreUniqueByTheirLowerCaseForm) {
  EXPECT_TRUE(is_invalid(build_pack({{"a.ttf", "1"}, {"A.TTF", "2"}})));
  // Lower-casing has to cover letters outside ASCII, or these two names would pass as different.
  EXPECT_TRUE(is_invalid(build_pack({{"Đ.ttf", "1"}, {"đ.ttf", "2"}})));
  // The extension is part of the compared name, so the same stem may appear once as .ttf and once
  // as .otf.
  EXPECT_TRUE(read(build_pack({{"a.ttf", "1"}, {"a.otf", "2"}}), "a.otf").ok);
}

TEST(FontPack, OffsetsMustFollowEachOtherWithoutGapOrOverlap) {
  // The default area is 8 bytes, which the entries must cover exactly, from offset 0 to the end.
  auto pack = [](const std::string& table, std::string area = "AAAABBBB") {
    return pack_with_table(table, area);
  };
  const std::string sound =
      R"([{"name":"a.ttf","offset":0,"length":4},{"name":"b.ttf","offset":4,"length":4}])";
  EXPECT_EQ(read(pack(sound), "b.ttf").member_or_failure, "BBBB");
  EXPECT_TRUE(is_invalid(
      pack(R"([{"name":"a.ttf","offset":0,"length":4},{"name":"b.ttf","offset":3,"length":4}])")));
  // The second member ends at 5 + 3 = 8, the right end, so only the unused byte at offset 4 can
  // cause the refusal.
  EXPECT_TRUE(is_invalid(
      pack(R"([{"name":"a.ttf","offset":0,"length":4},{"name":"b.ttf","offset":5,"length":3}])")));
  EXPECT_TRUE(is_invalid(pack(R"([{"name":"a.ttf","offset":1,"length":7}])")));
  EXPECT_TRUE(is_invalid(pack(sound, "AAAABBBBC")));  // a spare byte after the last member
  EXPECT_TRUE(is_invalid(pack(sound, "AAAABBB")));    // the last member runs past the end
  // The offsets add up here; the entry is refused because a member may not be empty.
  EXPECT_TRUE(is_invalid(
      pack(R"([{"name":"a.ttf","offset":0,"length":8},{"name":"b.ttf","offset":8,"length":0}])")));
  EXPECT_TRUE(is_invalid(pack(R"([{"name":"a.ttf","offset":0,"length":18446744073709551615}])")));
  // The offset is 2^64 - 4, so adding the length 4 in 64 bits wraps to 0. A bounds check on the
  // plain sum would let it through.
  EXPECT_TRUE(is_invalid(pack(R"([{"name":"a.ttf","offset":18446744073709551612,"length":4}])")));
}

TEST(FontPack, MemberOver32MiBIsRefused) {
  // One byte more than 32 MiB. The pack as a whole stays far below 64 MiB, so the limit for a
  // single member is what refuses it.
  const std::string table = R"([{"name":"a.ttf","offset":0,"length":33554433}])";
  std::vector<std::uint8_t> pack = as_bytes(pack_with_table(table, ""));
  pack.resize(pack.size() + 33'554'433, 'x');
  auto member = read_font_pack(pack, "a.ttf");
  ASSERT_FALSE(member);
  EXPECT_EQ(member.error(), kInvalidPackText);
}

TEST(FontPack, TableShapeFaults) {
  auto pack = [](const std::string& table) { return pack_with_table(table, "AAAA"); };
  EXPECT_TRUE(read(pack(R"(  [["a.ttf",0,4]]  )"), "a.ttf").ok);  // array form of an entry
  // An unknown key is refused, as are a missing key, a fraction, a negative number, a name that is
  // not a string and a repeated key in the lines below.
  EXPECT_TRUE(is_invalid(pack(R"([{"name":"a.ttf","offset":0,"length":4,"x":1}])")));
  EXPECT_TRUE(is_invalid(pack(R"([{"name":"a.ttf","offset":0}])")));
  // 4.0 equals 4 in value but is written as a fraction, and lengths must be written as integers.
  EXPECT_TRUE(is_invalid(pack(R"([{"name":"a.ttf","offset":0,"length":4.0}])")));
  EXPECT_TRUE(is_invalid(pack(R"([{"name":"a.ttf","offset":-1,"length":4}])")));
  EXPECT_TRUE(is_invalid(pack(R"([{"name":7,"offset":0,"length":4}])")));
  EXPECT_TRUE(is_invalid(pack(R"([{"name":"a.ttf","name":"b.ttf","offset":0,"length":4}])")));
  EXPECT_TRUE(is_invalid(pack(R"([{"name":"a.ttf","offset":0,"length":4}])"
                              "x")));
  EXPECT_TRUE(is_invalid(pack(R"({"name":"a.ttf","offset":0,"length":4})")));
  EXPECT_TRUE(is_invalid(pack("[{\"name\":\"a\xFF.ttf\",\"offset\":0,\"length\":4}]")));
  // A table cut short anywhere.
  std::string table = R"([{"name":"a.ttf","offset":0,"length":4}])";
  // Starts at 1 because a table of length zero is a case of its own, tested with the header.
  for (std::size_t cut = 1; cut < table.size(); ++cut) {
    EXPECT_TRUE(is_invalid(pack_with_table(table.substr(0, cut), "AAAA"))) << cut;
  }
}

TEST(FontPack, ABrokenLaterEntryFailsTheWholePack) {
  EXPECT_TRUE(is_invalid(build_pack({{"a.ttf", "1"}, {"b.woff", "2"}})));
  // The appended "!" belongs to no member, so the pack fails although both entries are sound.
  EXPECT_TRUE(is_invalid(build_pack({{"a.ttf", "1"}, {"b.ttf", "2"}}) + "!"));
}

// Mutations of sound packs through the fuzz entry: every answer must come
// from inside the buffer (checked there; AddressSanitizer catches the rest
// in the sanitizer build).
TEST(FontPack, MutatedPacksNeverReadOutOfBounds) {
  // A fixed seed makes mt19937 give the same sequence on each run, so a failing round can be
  // repeated.
  std::mt19937 random(20240601);
  const std::vector<std::string> seeds = {
      build_pack(kThree), build_pack({{"a.ttf", std::string(300, 'z')}}),
      pack_with_table(R"([["a.ttf",0,2],["b.otf",2,3]])", "aabbb")};
  for (int round = 0; round < 20'000; ++round) {
    std::string pack = seeds[random() % seeds.size()];
    int edits = 1 + static_cast<int>(random() % 4);
    // A resize or erase may empty the pack, and the modulo below needs a size above zero, so
    // editing stops there.
    for (int e = 0; e < edits && !pack.empty(); ++e) {
      std::size_t at = random() % pack.size();
      switch (random() % 5) {
        case 0:
          pack[at] = static_cast<char>(random());
          break;
        case 1:
          pack.resize(at);
          break;
        case 2:
          pack.insert(at, 1, static_cast<char>(random()));
          break;
        case 3:
          // Removes 1 to 8 bytes; erase stops at the end of the string when fewer remain.
          pack.erase(at, 1 + random() % 8);
          break;
        case 4:  // a digit of the table changed, so lengths and offsets move
          if (pack[at] >= '0' && pack[at] <= '9') pack[at] = static_cast<char>('0' + random() % 10);
          break;
      }
    }
    // The fuzz entry gets one random byte in front of the pack, while the direct read below gets
    // the pack alone.
    std::string input = static_cast<char>(random()) + pack;
    std::vector<std::uint8_t> bytes = as_bytes(input);
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    // The same buffer read directly: either a member or one of the two texts.
    std::vector<std::uint8_t> exact = as_bytes(pack);
    auto member = read_font_pack(exact, "a.ttf");
    if (!member) {
      EXPECT_TRUE(member.error() == kInvalidPackText ||
                  member.error() == font_pack::not_found_text("a.ttf"));
    }
  }
}

// A type known only to this test, which shows that collect_font_entries works with element types
// that offer name and bytes.
struct LoadedFont {
  std::string name;
  std::vector<std::uint8_t> bytes;
};

TEST(FontPack, CollectFontEntriesKeepsOrderAndSharesTheBytes) {
  std::vector<LoadedFont> fonts = {{"b.ttf", {1, 2}}, {"a.otf", {3}}};
  auto entries = font_pack::collect_font_entries(fonts);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "b.ttf");
  // The entry points at the font's own storage, so the fonts must stay alive and unchanged while
  // the entries are in use.
  EXPECT_EQ(entries[0].bytes.data(), fonts[0].bytes.data());
  EXPECT_EQ(entries[1].name, "a.otf");
  EXPECT_EQ(entries[1].bytes.size(), 1u);
}

}  // namespace
}  // namespace brelvo
