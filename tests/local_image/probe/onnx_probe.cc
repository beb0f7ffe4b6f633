// A process of its own for the load-once tests: runs its steps in order
// and prints one line per step.
//   session LIB MODEL  builds a session; prints "ok threads+N" (threads the
//                      live session added to the process) or the failure
//   copy SRC DST       replaces DST by a copy of SRC; prints "copied"
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "local_image/onnx_runtime.h"

namespace {

std::set<std::string> thread_ids() {
  std::set<std::string> ids;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    ids.insert(entry.path().filename().string());
  }
  return ids;
}

// Threads listed now that were not listed before. A difference of counts
// would not do: a thread joined by an earlier step can stay listed for a
// moment after the join returns, and its leaving would hide a new one.
long threads_added_since(const std::set<std::string>& before) {
  long added = 0;
  for (const std::string& id : thread_ids()) added += before.count(id) == 0 ? 1 : 0;
  return added;
}

std::vector<std::uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  for (std::size_t i = 0; i < words.size();) {
    if (words[i] == "session" && i + 2 < words.size()) {
      std::vector<std::uint8_t> model = read_bytes(words[i + 2]);
      const std::set<std::string> before = thread_ids();
      auto session = brelvo::local_image::build_onnx_session(words[i + 1], model);
      if (session) {
        std::cout << "ok threads+" << threads_added_since(before) << "\n";
      } else {
        std::cout << session.error() << "\n";
      }
      i += 3;
    } else if (words[i] == "copy" && i + 2 < words.size()) {
      std::filesystem::copy_file(words[i + 1], words[i + 2],
                                 std::filesystem::copy_options::overwrite_existing);
      std::cout << "copied\n";
      i += 3;
    } else {
      std::cerr << "onnx_probe: bad step " << words[i] << "\n";
      return 2;
    }
  }
  return 0;
}
