#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "commands/command_checks.h"
#include "desktop/app_setup.h"
#include "desktop/native_state.h"
#include "dispatch_support.h"
#include "native_image/local_image_checks.h"
#include "native_image/local_image_state.h"
#include "native_keycap/keycap_state.h"
#include "native_maker/maker_state.h"
#include "native_text/text_state.h"
#include "native_timetable/timetable_state.h"

namespace brelvo {
namespace {

using testing::TempFolder;

// Sets environment variables for one test and puts them back afterwards.
class ScopedEnvironment {
 public:
  void set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnvironment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        unsetenv(it->first.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(AppDataDir, FollowsTheOverrideThenXdgDataHomeThenHome) {
  ScopedEnvironment env;
  env.set("BRELVO_DATA_DIR", "/tmp/brelvo-override");
  env.set("XDG_DATA_HOME", "/xdg/data");
  env.set("HOME", "/home/someone");
  EXPECT_EQ(resolve_app_data_dir().value(), "/tmp/brelvo-override");

  env.set("BRELVO_DATA_DIR", "");
  EXPECT_EQ(resolve_app_data_dir().value(), "/xdg/data/vn.kestrum.studio");

  env.set("BRELVO_DATA_DIR", nullptr);
  env.set("XDG_DATA_HOME", "relative/data");  // relative values are ignored
  EXPECT_EQ(resolve_app_data_dir().value(), "/home/someone/.local/share/vn.kestrum.studio");

  env.set("XDG_DATA_HOME", nullptr);
  EXPECT_EQ(resolve_app_data_dir().value(), "/home/someone/.local/share/vn.kestrum.studio");
}

TEST(AppSetup, CreatesTheFolderWithItsParentsAndLaterFindsItUnchanged) {
  TempFolder temp;
  auto data_dir = temp.path() / "a" / "b" / "vn.kestrum.studio";
  auto first = setup_app_states(data_dir);
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_TRUE(std::filesystem::is_directory(data_dir));
  EXPECT_EQ((*first)->find<NativeState>()->data_dir, data_dir);

  std::ofstream(data_dir / "kept.txt") << "kept";
  auto second = setup_app_states(data_dir);
  ASSERT_TRUE(second.has_value()) << second.error();
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(data_dir)) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"kept.txt"});
}

TEST(AppSetup, AFileWhereTheFolderBelongsFailsTheStart) {
  TempFolder temp;
  auto data_dir = temp.path() / "vn.kestrum.studio";
  std::ofstream(data_dir) << "not a folder";
  auto states = setup_app_states(data_dir);
  ASSERT_FALSE(states.has_value());
  EXPECT_NE(states.error().find(data_dir.string()), std::string::npos) << states.error();
  EXPECT_EQ(start_failure_text(states.error()).rfind("Không khởi chạy được Brelvo. ", 0), 0u);

  auto below_a_file = setup_app_states(data_dir / "inner");
  EXPECT_FALSE(below_a_file.has_value());
}

TEST(AppSetup, RegistersTheSixStatesEmptyInTheirOrder) {
  TempFolder temp;
  auto states = setup_app_states(temp.path() / "data").value();
  EXPECT_EQ(states->names(),
            (std::vector<std::string_view>{"LocalImageState", "KeycapState", "MakerState",
                                           "TimetableState", "TextState", "NativeState"}));
  EXPECT_FALSE(states->manage(std::make_shared<MakerState>())) << "one state per type";

  auto empty = [](auto& slot) {
    auto guard = slot->lock();
    return guard.has_value() && !(**guard).has_value();
  };
  EXPECT_TRUE(empty(states->find<LocalImageState>()->job_slot));
  EXPECT_TRUE(empty(states->find<KeycapState>()->job_slot));
  EXPECT_TRUE(empty(states->find<MakerState>()->job_slot));
  EXPECT_TRUE(empty(states->find<TimetableState>()->job_slot));
  EXPECT_TRUE(empty(states->find<TextState>()->job_slot));
  auto& native = *states->find<NativeState>();
  auto associations = native.associations.lock();
  ASSERT_TRUE(associations.has_value());
  EXPECT_TRUE((*associations)->links.empty());
  EXPECT_TRUE((*associations)->pending_opens.empty());
  EXPECT_TRUE(native.write_lock.lock().has_value());
}

TEST(SharedChecks, ContainsDoubleDot) {
  struct Case {
    std::string_view text;
    bool expected;
  };
  for (const Case& c : std::vector<Case>{{"", false},
                                         {".", false},
                                         {"..", true},
                                         {"a.b.c", false},
                                         {"fonts/../x", true},
                                         {"name...", true},
                                         {"Be Vietnam Pro", false}}) {
    EXPECT_EQ(contains_double_dot(c.text), c.expected) << c.text;
  }
}

TEST(SharedChecks, ContainsPathSeparator) {
  struct Case {
    std::string_view text;
    bool expected;
  };
  for (const Case& c : std::vector<Case>{{"", false},
                                         {"Be Vietnam Pro", false},
                                         {"/", true},
                                         {"a\\b", true},
                                         {"fonts/x.ttf", true},
                                         {"x.ttf\\", true},
                                         {"a..b", false}}) {
    EXPECT_EQ(contains_path_separator(c.text), c.expected) << c.text;
  }
}

TEST(SharedChecks, ImageDataErrorPassesBytesAndNamesABadPicture) {
  auto bytes = image_data_error(std::vector<std::uint8_t>{1, 2, 3});
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(*bytes, (std::vector<std::uint8_t>{1, 2, 3}));
  auto bad = image_data_error(unexpected(std::string("invalid byte")));
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(to_json(bad.error()),
            "{\"code\":\"LOCAL_IMAGE_FAILED\",\"message\":\"Dữ liệu ảnh không hợp lệ\"}");
}

TEST(SharedChecks, LocalImageLockErrorReleasesAPoisonedLock) {
  LocalImageState state;
  {
    auto held = local_image_lock_error(state.job_slot->lock());
    ASSERT_TRUE(held.has_value());
    held->poison();
  }
  auto poisoned = local_image_lock_error(state.job_slot->lock());
  ASSERT_FALSE(poisoned.has_value());
  EXPECT_EQ(to_json(poisoned.error()),
            "{\"code\":\"LOCAL_IMAGE_FAILED\",\"message\":\"Không truy cập được bộ xử lý\"}");
  // Not held: a second attempt does not block.
  EXPECT_FALSE(local_image_lock_error(state.job_slot->lock()).has_value());
}

}  // namespace
}  // namespace brelvo
