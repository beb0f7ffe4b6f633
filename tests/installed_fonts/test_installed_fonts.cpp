// The installed-font registry on fixture folder trees: which files are
// listed, under which id and names, in which order, and what a later read
// accepts.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "font_tree.h"
#include "installed_fonts/installed_fonts.h"

namespace brelvo::installed_fonts {
namespace {

namespace fs = std::filesystem;
using testing::fixture_bytes;
using testing::FontTree;

// Each call scans the roots afresh, which also refreshes what read_installed_font knows. EXPECT is
// used because gtest's ASSERT macros can't be used in a function that returns a value; on failure
// the caller gets an empty list.
std::vector<InstalledFont> listed() {
  auto fonts = list_installed_fonts();
  EXPECT_TRUE(fonts.has_value());
  return fonts ? *fonts : std::vector<InstalledFont>{};
}

// Keeps the list's order, so comparing labels checks the sorting as well.
std::vector<std::string> labels(const std::vector<InstalledFont>& fonts) {
  std::vector<std::string> out;
  for (const auto& f : fonts) out.push_back(f.label);
  return out;
}

std::string unavailable() {
  return std::string(kFontUnavailableText);
}

TEST(InstalledFontRoots, FollowTheEnvironmentInSystemFirstOrder) {
  FontTree tree;
  std::vector<fs::path> expected{tree.system1(), tree.system2(), tree.data_home(),
                                 tree.dot_fonts()};
  EXPECT_EQ(font_roots(), expected);
  // The relative entry and the empty one between the colons are dropped, which leaves only /abs.
  // With XDG_DATA_HOME unset, the data home is derived from HOME. The tree's destructor puts all
  // three variables back, so the test may change them freely.
  setenv("XDG_DATA_DIRS", "relative/dir::/abs", 1);
  unsetenv("XDG_DATA_HOME");
  std::vector<fs::path> fallback{"/abs/fonts", tree.root() / "home/.local/share/fonts",
                                 tree.dot_fonts()};
  EXPECT_EQ(font_roots(), fallback);
  unsetenv("XDG_DATA_DIRS");
  // With no XDG_DATA_DIRS at all, the standard system folders take its place, /usr/local/share
  // first.
  EXPECT_EQ(font_roots().front(), fs::path("/usr/local/share/fonts"));
}

TEST(InstalledFonts, TheSameFileInTwoRootsIsListedOnceUnderTheSystemCopy) {
  FontTree tree;
  // Also shows that subfolders are walked and that the extension's case doesn't matter. Both
  // copies have the same bytes and therefore the same id; the earlier root wins.
  fs::path system_copy = tree.add(tree.system2() / "deep", "Sample.TTF", "sample.ttf");
  tree.add(tree.dot_fonts(), "copy.ttf", "sample.ttf");
  auto fonts = listed();
  ASSERT_EQ(fonts.size(), 1u);
  EXPECT_EQ(fonts[0].family, "Brelvo Fixture");
  EXPECT_EQ(fonts[0].style, "Bold");
  EXPECT_EQ(fonts[0].label, "Brelvo Fixture — Bold");
  EXPECT_EQ(fonts[0].id, font_id_digest(fixture_bytes("sample.ttf")));
  auto bytes = read_installed_font(fonts[0].id);
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(*bytes, fixture_bytes("sample.ttf"));
  // The registry points at the system copy: once it is gone, the id is refused
  // until the fonts are listed again.
  fs::remove(system_copy);
  // The copy in .fonts still holds the same bytes, yet it isn't used: an id already in the
  // registry is tied to one path, and a missing file there is a refusal.
  ASSERT_FALSE(read_installed_font(fonts[0].id).has_value());
  EXPECT_EQ(read_installed_font(fonts[0].id).error(), unavailable());
}

TEST(InstalledFonts, FileNamesAndSizes) {
  struct Case {
    std::string name;
    std::string fixture;  // empty: `bytes` below
    std::string bytes;
    bool listed;
  };
  // The length is given because the literal starts with a zero byte; without it the string would
  // be empty.
  const std::string true_type_header("\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 12);
  // The name alone rules out .ttc, .woff and names with nothing before the extension, even when
  // the content is a good font. The content rules out the rest: eleven bytes are less than a font
  // header, twelve are a header that lists no tables, and "ttcf" marks a collection.
  std::vector<Case> cases{
      {"Arial.TTF", "sample.ttf", "", true},
      {"upper.OtF", "sample-cff.otf", "", true},
      {"font.ttc", "sample.ttf", "", false},
      {"font.woff", "sample.ttf", "", false},
      {"ttf", "sample.ttf", "", false},
      {".ttf", "sample.ttf", "", false},
      {"eleven.ttf", "", true_type_header.substr(0, 11), false},
      {"twelve.ttf", "", true_type_header, false},
      {"collection.ttf", "", "ttcf" + std::string(64, '\0'), false},
  };
  for (const Case& c : cases) {
    // A new tree for each case, so the count can only come from this one file.
    FontTree tree;
    if (c.fixture.empty())
      tree.write(tree.system1(), c.name, c.bytes);
    else
      tree.add(tree.system1(), c.name, c.fixture);
    EXPECT_EQ(listed().size(), c.listed ? 1u : 0u) << c.name;
  }
  // One byte over 32 MiB, with a real font at its start.
  FontTree tree;
  fs::path big = tree.add(tree.system1(), "big.ttf", "sample.ttf");
  fs::resize_file(big, kMaxFontBytes + 1);
  EXPECT_TRUE(listed().empty());
  EXPECT_FALSE(read_font_file(big).has_value());
  // The limit is inclusive: a file of exactly kMaxFontBytes is still read. The zeros that
  // resize_file appends don't disturb the font at the start.
  fs::resize_file(big, kMaxFontBytes);
  EXPECT_TRUE(read_font_file(big).has_value());
}

TEST(InstalledFonts, NamesFromTheNamingTable) {
  FontTree tree;
  for (const char* fixture : {"names-typographic.ttf", "names-nostyle.ttf", "names-unusable.ttf",
                              "names-fallback.ttf", "sample-cff.otf"}) {
    tree.add(tree.system1(), fixture, fixture);
  }
  auto fonts = listed();
  // Five files but four labels: the font without usable names is left out and doesn't fail the
  // listing. Spaces in a family name are kept, hence the two before the dash, and the leading
  // space sorts that label first.
  std::vector<std::string> expected{" Spaced Family  — Regular", "Brelvo Fixture CFF — Regular",
                                    "Lonely — Regular", "Typo Family — Typo Style"};
  EXPECT_EQ(labels(fonts), expected);
  auto spaced = std::find_if(fonts.begin(), fonts.end(), [](const InstalledFont& f) {
    return f.style == "Regular" && f.family[0] == ' ';
  });
  ASSERT_NE(spaced, fonts.end());
  EXPECT_EQ(spaced->family, " Spaced Family ");
  EXPECT_FALSE(read_font_names(fixture_bytes("names-unusable.ttf")).has_value());
}

TEST(InstalledFonts, FoldersDeeperThanEightAreNotWalked) {
  FontTree tree;
  fs::path folder = tree.system1();
  // The root's own level counts as 0, so d8 is the deepest folder whose files are listed and d9 is
  // not entered.
  for (int depth = 1; depth <= 8; ++depth) folder /= "d" + std::to_string(depth);
  tree.add(folder, "alpha.ttf", "names-alpha.ttf");
  tree.add(folder / "d9", "beta.ttf", "names-beta.ttf");
  EXPECT_EQ(labels(listed()), std::vector<std::string>{"alpha — Regular"});
}

TEST(InstalledFonts, TheEntryLimitStopsTheWholeScan) {
  FontTree tree;
  tree.add(tree.system1(), "alpha.ttf", "names-alpha.ttf");
  fs::path junk = tree.system1() / "junk";
  fs::create_directories(junk);
  // Entries so far: "alpha.ttf" and "junk"; then the junk files; then the
  // font of the second root.
  for (int i = 0; i < 19'997; ++i) std::ofstream(junk / ("j" + std::to_string(i)));
  tree.add(tree.system2(), "beta.ttf", "names-beta.ttf");
  EXPECT_EQ(labels(listed()), (std::vector<std::string>{"alpha — Regular", "Beta — Regular"}));
  std::ofstream(junk / "one-more");  // the font of sys2 is now entry 20,001
  // Reaching the limit is not an error; fonts found before it stay listed. The first root now
  // holds exactly 20,000 entries, so alpha is found whatever order the folder is read in.
  EXPECT_EQ(labels(listed()), std::vector<std::string>{"alpha — Regular"});
}

TEST(InstalledFonts, SymbolicLinksAndSpecialFilesAreSkipped) {
  FontTree tree;
  // Lies in the temporary tree but under none of the font roots, so its font can only be reached
  // through a link.
  fs::path outside = tree.root() / "outside";
  fs::path target = tree.add(outside, "alpha.ttf", "names-alpha.ttf");
  fs::create_directories(tree.system1());
  fs::create_symlink(target, tree.system1() / "linked.ttf");
  fs::create_directory_symlink(outside, tree.system1() / "linked-folder");
  // A FIFO named like a font must not block the scan.
  ASSERT_EQ(mkfifo((tree.system1() / "pipe.ttf").c_str(), 0600), 0);
  EXPECT_TRUE(listed().empty());
  // Reading a file directly refuses pipes and links too; the protection is not only in the folder
  // walk.
  EXPECT_FALSE(read_font_file(tree.system1() / "pipe.ttf").has_value());
  EXPECT_FALSE(read_font_file(tree.system1() / "linked.ttf").has_value());
  // A root that is itself a link is walked under its real path.
  fs::create_directories(tree.root() / "sys2");
  // Only the parent sys2 was made as a real folder, so that the root itself can be the link. Links
  // inside a root are skipped, but a root may be one.
  fs::create_directory_symlink(outside, tree.system2());
  EXPECT_EQ(labels(listed()), std::vector<std::string>{"alpha — Regular"});
}

TEST(InstalledFonts, AChangedFileGetsANewIdAndItsOldIdIsRefused) {
  FontTree tree;
  fs::path file = tree.add(tree.system1(), "f.ttf", "names-alpha.ttf");
  auto before = listed();
  ASSERT_EQ(before.size(), 1u);
  fs::copy_file(testing::font_fixture("names-beta.ttf"), file,
                fs::copy_options::overwrite_existing);
  // The path is still there but holds other bytes. Without this refusal the caller would get
  // beta's font under alpha's id.
  EXPECT_EQ(read_installed_font(before[0].id).error(), unavailable());
  auto after = listed();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_NE(after[0].id, before[0].id);
  EXPECT_TRUE(read_installed_font(after[0].id).has_value());
}

TEST(InstalledFonts, AnUnseenIdRescansOnceAndFails) {
  FontTree tree;
  tree.add(tree.system1(), "alpha.ttf", "names-alpha.ttf");
  // Nothing was listed in this tree beforehand, so the failed lookup itself has to scan the
  // folders.
  EXPECT_EQ(read_installed_font("system:" + std::string(64, 'a')).error(), unavailable());
  // The rescan filled the registry: the listed font reads without a new list.
  EXPECT_TRUE(read_installed_font(font_id_digest(fixture_bytes("names-alpha.ttf"))).has_value());
  // A malformed id gets the same text as an unknown one, so callers can't tell the two apart by
  // the error.
  EXPECT_EQ(read_installed_font("not an id").error(), unavailable());
}

TEST(InstalledFonts, ListOrderIsLowerCasedLabelsThenIds) {
  FontTree tree;
  tree.add(tree.system1(), "b.ttf", "names-beta.ttf");
  tree.add(tree.system1(), "a.ttf", "names-alpha.ttf");
  // Same names, other bytes: equal labels sort by id.
  auto bytes = fixture_bytes("names-alpha.ttf");
  // Four extra zero bytes change the digest but leave the names readable, which gives two ids with
  // one label.
  bytes.insert(bytes.end(), 4, 0);
  tree.write(tree.system1(), "a2.ttf", std::string(bytes.begin(), bytes.end()));
  auto fonts = listed();
  ASSERT_EQ(fonts.size(), 3u);
  EXPECT_EQ(fonts[0].label, "alpha — Regular");
  EXPECT_EQ(fonts[1].label, "alpha — Regular");
  EXPECT_LT(fonts[0].id, fonts[1].id);
  // By plain byte order "B" would come before "a"; lower-casing puts Beta last.
  EXPECT_EQ(fonts[2].label, "Beta — Regular");

  // In the checks below the ids run against the expected order, so a pass shows that the label
  // decides and the id only breaks ties.
  auto font = [](std::string label, std::string id) { return InstalledFont{id, "", "", label}; };
  EXPECT_TRUE(installed_font_before(font("z", "1"), font("Ấ", "0")));
  // Full lower-casing: İ becomes "i" and a combining dot, so it follows "i".
  EXPECT_TRUE(installed_font_before(font("i", "1"), font("İ", "0")));
  // Once lower-cased, "ab" is a prefix of "abc", and the shorter label comes first.
  EXPECT_TRUE(installed_font_before(font("Ab", "9"), font("abc", "0")));
}

TEST(InstalledFontIds, Form) {
  const std::string digits(64, 'f');
  EXPECT_TRUE(is_system_font_id("system:" + digits));
  EXPECT_TRUE(
      is_system_font_id("system:0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"));
  // The form is strict: exactly 64 digits, lower-case hex only, and a lower-case prefix. One font
  // thus has a single spelling of its id.
  EXPECT_FALSE(is_system_font_id("system:" + std::string(64, 'F')));
  EXPECT_FALSE(is_system_font_id("system:" + std::string(63, 'a')));
  EXPECT_FALSE(is_system_font_id("system:" + std::string(65, 'a')));
  EXPECT_FALSE(is_system_font_id("System:" + digits));
  EXPECT_EQ(font_id_digest(std::vector<std::uint8_t>{}),
            "system:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(InstalledFontIds, Extensions) {
  // At least one character must stand before the extension, and a dot will do: "..ttf" passes
  // where ".ttf" fails.
  for (const char* yes : {"a.ttf", "A.TTF", "x.y.OtF", "..ttf"})
    EXPECT_TRUE(has_font_extension(yes)) << yes;
  for (const char* no : {"ttf", ".ttf", "a.ttc", "a.woff", "a.ttf.", "a.tt", "a.ttff", "a."})
    EXPECT_FALSE(has_font_extension(no)) << no;
}

}  // namespace
}  // namespace brelvo::installed_fonts
