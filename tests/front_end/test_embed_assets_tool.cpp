// The asset generator's compressed-stream cache: files with equal bytes
// are compressed by several threads at once and land in one cache entry.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

fs::path make_temp_folder() {
  std::string pattern = (fs::temp_directory_path() / "brelvo-embed-XXXXXX").string();
  EXPECT_NE(mkdtemp(pattern.data()), nullptr);
  return pattern;
}

// Each cache entry is written under a temporary name and renamed into
// place; two threads sharing one temporary name made the second rename
// fail, and the build stopped. Many small equal files make that meeting
// likely on every run.
TEST(EmbedAssetsTool, EqualFilesShareOneCacheEntryWithoutStoppingTheBuild) {
  fs::path root = make_temp_folder();
  fs::create_directories(root / "front");
  for (int i = 0; i < 400; ++i) {
    std::ofstream(root / "front" / ("same" + std::to_string(i) + ".js")) << std::string(500, 'x');
  }
  for (int round = 0; round < 10; ++round) {
    fs::path cache = root / ("cache" + std::to_string(round));
    std::string command = std::string("'") + BRELVO_EMBED_ASSETS_TOOL + "' --dir '" +
                          (root / "front").string() + "' --out '" + (root / "out").string() +
                          "' --symbol fixture --function a::b --cache '" + cache.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << "round " << round;
    int entries = 0;
    for (const auto& entry : fs::directory_iterator(cache)) {
      EXPECT_EQ(entry.path().extension(), ".br") << entry.path();
      ++entries;
    }
    EXPECT_EQ(entries, 1) << "round " << round;
  }
  fs::remove_all(root);
}

}  // namespace
