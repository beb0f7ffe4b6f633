// What the tests need to hand meshes to the tools users use: a binary STL
// of a flat triangle list (normals left 0, as slicers recompute them) and
// running a tool with its output discarded.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

namespace brelvo::testing {

inline void write_stl(const std::filesystem::path& path, std::span<const float> floats) {
  std::ofstream out(path, std::ios::binary);
  char header[80] = {};
  out.write(header, sizeof header);
  const auto count = static_cast<std::uint32_t>(floats.size() / 9);
  out.write(reinterpret_cast<const char*>(&count), 4);
  const float normal[3] = {0, 0, 0};
  const std::uint16_t attributes = 0;
  for (std::size_t t = 0; t < count; ++t) {
    out.write(reinterpret_cast<const char*>(normal), sizeof normal);
    out.write(reinterpret_cast<const char*>(floats.data() + t * 9), 9 * sizeof(float));
    out.write(reinterpret_cast<const char*>(&attributes), 2);
  }
}

// The tool's exit status, or -1 when it could not run or did not exit.
inline int run_tool(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace brelvo::testing
