// The build-time writer of the font pack: a listed font that is missing,
// or whose digest differs, fails the build with the missing-font words and
// leaves no pack; a sound list gives a pack the reader takes apart again.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/sha256.h"
#include "storage/font_pack.h"

namespace {

namespace fs = std::filesystem;

struct ToolRun {
  int status = -1;
  std::string output;
};

class FontPackTool : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "brelvo-pack-tool-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    fs::create_directories(folder_ / "fonts");
  }
  void TearDown() override { fs::remove_all(folder_); }

  void font(const std::string& name, const std::string& bytes) {
    std::ofstream(folder_ / "fonts" / name, std::ios::binary) << bytes;
  }
  ToolRun run(const std::string& list) {
    std::ofstream(folder_ / "list.tsv") << list;
    std::string command = std::string(BRELVO_FONT_PACK_TOOL) + " " +
                          (folder_ / "list.tsv").string() + " " + (folder_ / "fonts").string() +
                          " " + pack().string() + " 2>&1";
    ToolRun result;
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[512];
    while (pipe && fgets(buffer, sizeof buffer, pipe)) result.output += buffer;
    result.status = pipe ? pclose(pipe) : -1;
    return result;
  }
  fs::path pack() const { return folder_ / "out" / "fonts-characters.kvtpack"; }

 private:
  fs::path folder_;
};

std::string line(const std::string& member, const std::string& bytes) {
  return member + "\tpkg\t1.0.0\t400Regular\t" + *brelvo::sha256::hex_digest(bytes) + "\n";
}

TEST_F(FontPackTool, WritesTheMembersInListOrder) {
  font("One.ttf", "first font bytes");
  font("Two.ttf", "second");
  ToolRun r = run("# comment\n" + line("One.ttf", "first font bytes") + line("Two.ttf", "second"));
  ASSERT_EQ(r.status, 0) << r.output;
  std::ifstream in(pack(), std::ios::binary);
  std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
  auto two = brelvo::font_pack::read_font_pack(bytes, "Two.ttf");
  ASSERT_TRUE(two.has_value()) << two.error();
  EXPECT_EQ(std::string(two->begin(), two->end()), "second");
  EXPECT_EQ(std::string(bytes.end() - 6, bytes.end()), "second");
}

TEST_F(FontPackTool, AMissingOrChangedFontFailsTheBuild) {
  font("One.ttf", "first font bytes");
  ToolRun missing = run(line("One.ttf", "first font bytes") + line("Gone.ttf", "x"));
  EXPECT_NE(missing.status, 0);
  EXPECT_NE(missing.output.find("Không tìm thấy font Gone.ttf trong gói tài nguyên."),
            std::string::npos)
      << missing.output;
  EXPECT_FALSE(fs::exists(pack()));
  ToolRun changed = run(line("One.ttf", "other bytes"));
  EXPECT_NE(changed.status, 0);
  EXPECT_NE(changed.output.find("SHA-256"), std::string::npos) << changed.output;
  EXPECT_FALSE(fs::exists(pack()));
}

}  // namespace
