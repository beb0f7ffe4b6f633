// The service token file: made once, private, and replaced when others
// could read it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "../storage/temp_folder.h"
#include "service/service_token.h"

namespace brelvo {
namespace {

// Runs the token functions against a real temporary folder. load_or_create_token makes the file or
// hands back the stored token, while read_existing_token yields no value when the file is absent,
// readable by others or malformed. File modes are read back with stat, and `& 0777` drops the
// file-type bits so that they compare directly with 0600 and 0700.
mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

TEST(ServiceToken, MadeOnceInAPrivateFolderAndReadBackTheSame) {
  testing::TempFolder temp;
  const auto dir = service::service_data_dir(temp.path() / "data");
  EXPECT_FALSE(service::read_existing_token(dir).has_value());
  auto first = service::load_or_create_token(dir);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->size(), 64u);
  EXPECT_TRUE(service::valid_token(*first));
  EXPECT_EQ(mode_of(dir), 0700u);
  EXPECT_EQ(mode_of(dir / service::kTokenFile), 0600u);
  EXPECT_EQ(service::load_or_create_token(dir).value(), *first);
  EXPECT_EQ(service::read_existing_token(dir), *first);
  // Another folder, another token.
  EXPECT_NE(service::load_or_create_token(temp.path() / "other").value(), *first);
}

TEST(ServiceToken, ATokenOthersCouldReadOrABrokenFileIsReplaced) {
  testing::TempFolder temp;
  const auto dir = temp.path() / "service";
  const std::string first = service::load_or_create_token(dir).value();
  ::chmod((dir / service::kTokenFile).c_str(), 0644);
  // The text in the file is still the valid first token, so the 0644 mode alone causes the
  // refusal.
  EXPECT_FALSE(service::read_existing_token(dir).has_value());
  const std::string second = service::load_or_create_token(dir).value();
  EXPECT_NE(second, first);
  EXPECT_EQ(mode_of(dir / service::kTokenFile), 0600u);

  for (const char* text : {"short", "a token with blanks in it, long enough", ""}) {
    // Each text is paired with mode 0600 before reading, which leaves the content as the only
    // reason for refusal. The second text has 38 characters, so it is not refused for being as
    // short as the first.
    std::ofstream(dir / service::kTokenFile, std::ios::trunc) << text;
    ::chmod((dir / service::kTokenFile).c_str(), 0600);
    EXPECT_FALSE(service::read_existing_token(dir).has_value()) << text;
    EXPECT_TRUE(service::valid_token(service::load_or_create_token(dir).value())) << text;
  }
}

}  // namespace
}  // namespace brelvo
