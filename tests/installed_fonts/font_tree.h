// A temporary folder tree that stands in for the machine's font folders:
// two system data folders, a data home and a home folder, with
// XDG_DATA_DIRS, XDG_DATA_HOME and HOME pointing into it for the life of
// the object (the previous values come back afterwards).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace brelvo::testing {

inline std::filesystem::path font_fixture(const std::string& name) {
  return std::filesystem::path(BRELVO_SOURCE_DIR) / "tests/installed_fonts/fixtures" / name;
}

inline std::vector<std::uint8_t> fixture_bytes(const std::string& name) {
  std::ifstream in(font_fixture(name), std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class FontTree {
 public:
  FontTree() {
    std::string pattern = (std::filesystem::temp_directory_path() / "brelvo-fonts-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    root_ = pattern;
    for (const char* name : {"XDG_DATA_DIRS", "XDG_DATA_HOME", "HOME"}) {
      const char* value = getenv(name);
      saved_.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
    }
    setenv("XDG_DATA_DIRS", ((root_ / "sys1").string() + ":" + (root_ / "sys2").string()).c_str(),
           1);
    setenv("XDG_DATA_HOME", (root_ / "home/.local/share").c_str(), 1);
    setenv("HOME", (root_ / "home").c_str(), 1);
  }
  ~FontTree() {
    for (const auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path system1() const { return root_ / "sys1/fonts"; }
  std::filesystem::path system2() const { return root_ / "sys2/fonts"; }
  std::filesystem::path data_home() const { return root_ / "home/.local/share/fonts"; }
  std::filesystem::path dot_fonts() const { return root_ / "home/.fonts"; }

  // Copies a fixture font to `folder / name` (folders made as needed).
  std::filesystem::path add(const std::filesystem::path& folder, const std::string& name,
                            const std::string& fixture) {
    std::filesystem::create_directories(folder);
    std::filesystem::path target = folder / name;
    std::filesystem::copy_file(font_fixture(fixture), target,
                               std::filesystem::copy_options::overwrite_existing);
    return target;
  }

  std::filesystem::path write(const std::filesystem::path& folder, const std::string& name,
                              const std::string& bytes) {
    std::filesystem::create_directories(folder);
    std::ofstream(folder / name, std::ios::binary) << bytes;
    return folder / name;
  }

 private:
  std::filesystem::path root_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace brelvo::testing
