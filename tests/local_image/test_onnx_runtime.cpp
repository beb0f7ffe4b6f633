/*
 * Checks loading the ONNX library and running a session with it. The outcome of the first load
 * holds for the rest of a process, so the tests about loading run their steps in a separate probe
 * process and compare the lines it prints, while the session tests work in the test process
 * itself. The fixture supplies a small valid model, a broken one and a text file posing as the
 * library. run_probe quotes the steps for the shell, gathers the output and splits it into lines.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "local_image/onnx_runtime.h"
#include "onnx_test_models.h"

namespace brelvo::local_image {
namespace {

namespace fs = std::filesystem;
using testing::onnx_runtime_library;

// Makes one shell word: inside single quotes the shell expands nothing, so spaces and $ arrive
// unchanged.
std::string quoted(const std::string& word) {
  std::string out = "'";
  for (char c : word) {
    if (c == '\'') {
      // Single quotes cannot hold an escaped quote, so close them, add an escaped quote and
      // reopen: it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// The probe's output lines for these steps, run in a fresh process.
std::vector<std::string> run_probe(const std::vector<std::string>& steps) {
  std::string command = quoted(BRELVO_ONNX_PROBE_PATH);
  for (const std::string& step : steps) command += " " + quoted(step);
  // Only standard output is piped; the probe's complaint about a bad step goes to standard error
  // and shows here as absent lines.
  FILE* pipe = popen(command.c_str(), "r");
  std::vector<std::string> lines;
  if (pipe == nullptr) return lines;
  std::array<char, 512> buffer{};
  std::string text;
  while (fgets(buffer.data(), buffer.size(), pipe) != nullptr) text += buffer.data();
  pclose(pipe);
  std::size_t start = 0;
  // Pieces cut by the buffer size were joined before this split, so long lines stay whole; text
  // after the last newline is dropped.
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

class OnnxRuntimeLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests that run at the same time out of each other's
    // folders.
    folder_ = fs::temp_directory_path() /
              ("brelvo-onnx-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder_);
    testing::write_bytes(folder_ / "good.onnx", testing::add_one_model());
    testing::write_text(folder_ / "bad.onnx", "not a model");
    testing::write_text(folder_ / "libonnxruntime.so.1", "not a library\n");
  }
  void TearDown() override { fs::remove_all(folder_); }
  std::string path(const char* name) const { return (folder_ / name).string(); }

  fs::path folder_;
};

// The copy puts the real library at the path that failed, yet both that path and the library's own
// path keep failing, because the first outcome is kept and not retried.
TEST_F(OnnxRuntimeLoad, FailedLoadIsFinalEvenAfterTheLibraryAppears) {
  const std::string fake = path("libonnxruntime.so.1");
  auto lines = run_probe({"session", fake, path("good.onnx"), "copy", onnx_runtime_library(), fake,
                          "session", fake, path("good.onnx"), "session", onnx_runtime_library(),
                          path("good.onnx")});
  EXPECT_EQ(lines, (std::vector<std::string>{"Không nạp được ONNX Runtime", "copied",
                                             "Không nạp được ONNX Runtime",
                                             "Không nạp được ONNX Runtime"}));
}

// Only the "ok" prefix is compared, since the thread count does not matter here.
TEST_F(OnnxRuntimeLoad, LaterLibraryPathIsIgnored) {
  auto lines = run_probe({"session", onnx_runtime_library(), path("good.onnx"), "session",
                          path("libonnxruntime.so.1"), path("good.onnx"), "session",
                          path("no-such-folder"), path("good.onnx")});
  ASSERT_EQ(lines.size(), 3u);
  for (const std::string& line : lines) EXPECT_EQ(line.rfind("ok", 0), 0u) << line;
}

// The first line must blame the model and not the runtime: the library did load, so the next
// session in the same process can succeed.
TEST_F(OnnxRuntimeLoad, BadModelLeavesTheRuntimeLoadedAndSessionsUseTwoThreads) {
  auto lines = run_probe({"session", onnx_runtime_library(), path("bad.onnx"), "session",
                          onnx_runtime_library(), path("good.onnx")});
  // Two intra-op threads are the caller's and one pool thread; one inter-op
  // thread runs the operators on the caller's thread.
  EXPECT_EQ(lines, (std::vector<std::string>{"Không nạp được model ONNX", "ok threads+1"}));
}

TEST_F(OnnxRuntimeLoad, FolderMissingFileOrOtherLibraryDoesNotLoad) {
  // A real shared library without the runtime's entry point.
  EXPECT_EQ(run_probe({"session", "/lib/x86_64-linux-gnu/libz.so.1", path("good.onnx")}),
            (std::vector<std::string>{"Không nạp được ONNX Runtime"}));
  // Each path gets its own run_probe call, as a failure would otherwise decide the ones after it.
  EXPECT_EQ(run_probe({"session", folder_.string(), path("good.onnx")}),
            (std::vector<std::string>{"Không nạp được ONNX Runtime"}));
  EXPECT_EQ(run_probe({"session", path("missing.so"), path("good.onnx")}),
            (std::vector<std::string>{"Không nạp được ONNX Runtime"}));
}

TEST(OnnxSessionRun, TensorsRunAndReadBack) {
  auto session = build_onnx_session(onnx_runtime_library(), testing::add_one_model());
  ASSERT_TRUE(session) << session.error();
  EXPECT_EQ(session->input_names(), (std::vector<std::string>{"x"}));
  EXPECT_EQ(session->output_names(), (std::vector<std::string>{"y"}));
  std::vector<float> x{41.0f};
  const std::array<std::int64_t, 1> shape{1};
  auto tensor = make_float_tensor(x, shape);
  ASSERT_TRUE(tensor);
  auto outputs = session->run({"x"}, {tensor->get()}, {"y"});
  ASSERT_TRUE(outputs);
  auto view = read_float_tensor((*outputs)[0]);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->count, 1u);
  EXPECT_EQ(view->shape, (std::vector<std::int64_t>{1}));
  EXPECT_EQ(view->data[0], 42.0f);
  // An input name the model lacks makes the run fail with an error value.
  EXPECT_FALSE(session->run({"nope"}, {tensor->get()}, {"y"}));
  std::vector<std::int64_t> ints{1};
  auto int_tensor = make_int64_tensor(ints, shape);
  ASSERT_TRUE(int_tensor);
  // Reading does not convert: an int64 tensor is refused even though its shape would fit.
  EXPECT_FALSE(read_float_tensor(*int_tensor));
}

// The text is spelled out here, so changing the message also means changing this test.
TEST(OnnxSessionRun, CancelCheckText) {
  CancelFlag cancel;
  EXPECT_TRUE(check_image_cancelled(cancel));
  cancel.cancel();
  auto checked = check_image_cancelled(cancel);
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error(), "Đã huỷ xử lý ảnh");
}

}  // namespace
}  // namespace brelvo::local_image
