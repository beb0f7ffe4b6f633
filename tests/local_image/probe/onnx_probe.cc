// A process of its own for the load-once tests: runs its steps in order
// and prints one line per step.
//   session LIB MODEL  builds a session; prints "ok threads+N" (threads the
//                      live session added to the process) or the failure
//   copy SRC DST       replaces DST by a copy of SRC; prints "copied"
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "local_image/onnx_runtime.h"

namespace {

long thread_count() {
  long count = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator("/proc/self/task")) {
    ++count;
  }
  return count;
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
      long before = thread_count();
      auto session = brelvo::local_image::build_onnx_session(words[i + 1], model);
      if (session) {
        std::cout << "ok threads+" << thread_count() - before << "\n";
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
