// Charms built from a real font (DejaVu Sans, a Vietnamese word): every
// part closed and consistently oriented, slicing in PrusaSlicer, and the
// two charm commands end to end through brelvo-cli.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>

#include "../support/external_tools.h"
#include "charm/charm_build.h"
#include "charm_rig.h"
#include "common/base64.h"
#include "common/json.h"
#include "fonts/glyph_set.h"

extern char** environ;

namespace brelvo::charm::testing {
namespace {

namespace fs = std::filesystem;
using ::brelvo::testing::run_tool;
using ::brelvo::testing::write_stl;

const fs::path kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// Four characters, one of them several bytes long in UTF-8, so the fours expected below count
// characters and not bytes.
constexpr const char* kWord = "Việt";

// A file that cannot be opened gives an empty vector, not an error.
std::vector<std::uint8_t> file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<Glyph> word_glyphs(double size) {
  auto glyphs = fonts::load_font_face(file_bytes(kDejaVu), kWord, size, CancelFlag{});
  // The ASSERT macros return without a value and cannot be used in this function, so a failure is
  // recorded here and an empty list goes back to the caller.
  EXPECT_TRUE(glyphs.has_value()) << (glyphs ? "" : glyphs.error());
  return glyphs ? *glyphs : std::vector<Glyph>{};
}

// The process id keeps test programs that run at the same time out of each other's folder. The
// folder is created on every call, so a test can go on after an earlier one removed it.
fs::path scratch(const std::string& name) {
  const fs::path dir = fs::temp_directory_path() / ("brelvo-charm-" + std::to_string(getpid()));
  fs::create_directories(dir);
  return dir / name;
}

// Size 14 has to agree with the size passed to word_glyphs, because the outlines are loaded
// separately from these settings.
CharmParameters word_parameters(const char* mode, const char* dang) {
  CharmParameters p = parameters(mode, dang);
  p.size = 14;
  p.height = 1.2;
  p.charm.lo.d = 3;
  p.charm.lo.lech = 0;
  return p;
}

class CharmFontTest : public CharmTest {};

TEST_F(CharmFontTest, WordCharmsAreClosedAndSliceInPrusaSlicer) {
  if (!fs::exists(kDejaVu)) GTEST_SKIP() << "DejaVu Sans is not installed";
  const auto glyphs = word_glyphs(14);
  ASSERT_EQ(glyphs.size(), 4u);
  struct Case {
    const char* mode;
    const char* dang;
    bool up;
  };
  // The two cases differ in mode, shape and upMat, so the expected height of the second part is
  // tested both ways.
  for (const Case c : {Case{"kham", "om", true}, Case{"noi", "tron", false}}) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.dang);
    CharmParameters p = word_parameters(c.mode, c.dang);
    p.charm.upMat = c.up;
    auto built = build_charm_blocking({p, glyphs}, cancel, context);
    ASSERT_TRUE(built.has_value()) << built.error();
    ASSERT_EQ(built->objects.size(), 4u);
    // Other warnings are allowed. Only the one that says the mesh is not closed fails the test.
    for (const auto& w : built->warnings) EXPECT_NE(w, "lưới chưa kín");
    std::array<std::vector<float>, 2> joined;
    for (const auto& object : built->objects) {
      ASSERT_EQ(object.parts.size(), 2u) << object.name;
      for (std::size_t k = 0; k < 2; ++k) {
        const auto& t = object.parts[k].triangles;
        EXPECT_TRUE(closed_and_oriented(t)) << object.parts[k].name;
        EXPECT_GT(volume_of(t), 0) << object.parts[k].name;
        // The condition groups as (k == 0 || c.up), so the first part starts at 0 in both cases,
        // and the second starts at 0 with upMat and at the height of day without it.
        EXPECT_NEAR(bounds_of(t).min[2], k == 0 || c.up ? 0 : p.charm.day, 1e-4);
        // Parts with the same index are joined over all four charms, so the slicer gets one file
        // for each index.
        joined[k].insert(joined[k].end(), t.begin(), t.end());
      }
    }
    // Without the slicer only the slicing is left out. A skip at this point would also drop the
    // mesh checks of the next case.
    if (access("/usr/bin/prusa-slicer", X_OK) != 0) continue;
    for (std::size_t k = 0; k < 2; ++k) {
      const fs::path stl = scratch(std::string(c.mode) + std::to_string(k) + ".stl");
      const fs::path gcode = scratch(std::string(c.mode) + std::to_string(k) + ".gcode");
      write_stl(stl, joined[k]);
      EXPECT_EQ(run_tool({"/usr/bin/prusa-slicer", "--export-gcode", "--output", gcode.string(),
                          stl.string()}),
                0)
          << stl;
      std::ifstream in(gcode);
      const std::string text{std::istreambuf_iterator<char>(in), {}};
      // A zero exit status is not enough: the output must hold at least one G1 move. A missing
      // file reads as empty text and fails here too.
      EXPECT_NE(text.find("G1 "), std::string::npos);
    }
  }
  // The path for an empty name ends in a separator, so its parent is the scratch folder itself.
  fs::remove_all(scratch("").parent_path());
}

struct CliAnswer {
  // Stays -1 when the program could not be started or did not exit normally.
  int status = -1;
  std::string out;
};

CliAnswer call_cli(const std::string& command, const json::Json& args) {
  const fs::path file = scratch(command + ".json");
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // program reads it. Arguments go through a file because a whole font in Base64 can be longer
  // than a command line may be.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << args.dump();
  const fs::path resources = scratch("resources");
  fs::create_directories(resources);
  // The assignments in front of the command apply to this one run and keep its data inside the
  // scratch folder. Error output is merged into the answer, so it shows in a failure message, but
  // a stray line there would also spoil the JSON.
  const std::string line = "BRELVO_DATA_DIR='" + scratch("data").string() +
                           "' BRELVO_RESOURCE_DIR='" + resources.string() + "' '" +
                           BRELVO_CLI_PATH + "' call " + command + " --args-file '" +
                           file.string() + "' 2>&1";
  CliAnswer answer;
  FILE* pipe = popen(line.c_str(), "r");
  if (pipe == nullptr) return answer;
  std::array<char, 65536> buffer{};
  std::size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
    answer.out.append(buffer.data(), n);
  // The status from pclose is a wait status and must be decoded before it can be compared with an
  // exit code.
  const int status = pclose(pipe);
  answer.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return answer;
}

// A failed ASSERT leaves only this helper, so the calling test still goes on to its next command.
// Objects follow the letters of the word: index 0 is V and index 1 is i.
void expect_four_charms(const CliAnswer& answer) {
  ASSERT_EQ(answer.status, 0) << answer.out.substr(0, 400);
  auto reply = json::parse(answer.out);
  ASSERT_TRUE(reply.has_value()) << answer.out.substr(0, 400);
  ASSERT_TRUE(reply->contains("objects"));
  const auto& objects = (*reply)["objects"];
  ASSERT_EQ(objects.size(), 4u);
  EXPECT_EQ(objects[0]["parts"][0]["name"].get<std::string>(), "Thân V");
  EXPECT_EQ(objects[1]["parts"][1]["name"].get<std::string>(), "Chữ i");
}

// The first command gets finished outlines, while the second gets the word and the font file and
// has to make the outlines itself. Both must give the same four charms by name.
TEST(CharmCli, CharmsAndTheCharmProductBuildThroughTheCli) {
  if (!fs::exists(kDejaVu)) GTEST_SKIP() << "DejaVu Sans is not installed";
  const CharmParameters p = word_parameters("kham", "om");
  std::string input_text;
  json::Writer input(input_text);
  write_record(input, CharmInput{p, word_glyphs(14)});
  auto charms = json::parse(input_text);
  ASSERT_TRUE(charms.has_value());
  expect_four_charms(
      call_cli("build_local_charms",
               json::Json{{"jobId", "6f1d2c3e-9a4b-4c8d-8e2f-0a1b2c3d4e5f"}, {"input", *charms}}));

  std::string shape_text;
  json::Writer shape(shape_text);
  write_record(shape, p.charm);
  // These values repeat those of word_parameters and parameters, so a change there has to be made
  // here as well.
  json::Json request{
      {"text", kWord},
      {"font", ""},
      {"fontData", base64::encode(std::span<const std::uint8_t>(file_bytes(kDejaVu)))},
      {"size", 14},
      {"mode", "kham"},
      {"height", 1.2},
      {"bed", 200},
      {"gap", 4},
      {"baseColor", "#112233"},
      {"textColor", "#A1b2C3"},
      {"charm", *json::parse(shape_text)}};
  // The connection uses a reserved domain that never resolves, so the command has to build without
  // reaching a server.
  expect_four_charms(call_cli(
      "build_local_character_product",
      json::Json{{"connection", json::Json{{"url", "https://example.invalid"}, {"token", "t"}}},
                 {"product", "charm"},
                 {"request", request},
                 {"jobId", "0e7a1b2c-3d4e-4f50-8a6b-7c8d9e0f1a2b"}}));
  fs::remove_all(scratch("").parent_path());
}

}  // namespace
}  // namespace brelvo::charm::testing
