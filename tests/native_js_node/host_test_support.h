// Helpers of the geometry host tests: gzip data made on the spot, scripted
// stand-ins for the runtime that write chosen bytes, and process checks.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "geometry_programs/host_probe_program.h"
#include "native_js_node/geometry_host.h"

namespace brelvo::native_js::testing {

inline std::vector<std::uint8_t> gzip_bytes(std::string_view text, int level = Z_BEST_COMPRESSION) {
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
  std::vector<std::uint8_t> out(deflateBound(&z, text.size()) + 64);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

inline std::span<const std::uint8_t> probe_program() {
  return geometry_programs::host_probe_program();
}

// A fresh folder under the test temporary folder.
inline std::filesystem::path fresh_folder(const std::string& name) {
  auto folder = std::filesystem::path(::testing::TempDir()) /
                ("brelvo-host-" + std::to_string(::getpid()) + "-" + name);
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

// One frame as the host reads it: u32 little-endian length, then the bytes.
inline std::string frame(std::string_view body) {
  auto n = static_cast<std::uint32_t>(body.size());
  std::string out{static_cast<char>(n), static_cast<char>(n >> 8), static_cast<char>(n >> 16),
                  static_cast<char>(n >> 24)};
  out += body;
  return out;
}

// A stand-in runtime: a shell script that ignores its arguments, writes
// `output` to its standard output at once, then runs `tail` (by default:
// reads its input to the end).
inline std::filesystem::path scripted_runtime(const std::string& name, std::string_view output,
                                              std::string_view tail = "exec cat >/dev/null") {
  std::string escaped;
  for (unsigned char c : output) {
    char octal[8];
    std::snprintf(octal, sizeof octal, "\\%03o", c);
    escaped += octal;
  }
  auto path = fresh_folder(name) / "node";
  std::ofstream(path) << "#!/bin/sh\nprintf '" << escaped << "'\n" << tail << "\n";
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
}

inline bool process_exists(pid_t pid) {
  return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

// True while this test process has a child not yet reaped.
inline bool has_child_processes() {
  int status = 0;
  return !(::waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD);
}

}  // namespace brelvo::native_js::testing
