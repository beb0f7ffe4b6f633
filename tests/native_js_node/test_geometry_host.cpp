// The process side of the geometry host against the real Node.js runtime
// (and, for reply bytes the bootstrap never writes, a scripted stand-in):
// program inflate and its limits, runtime lookup, start and handshake,
// the child's environment and streams, the reader's failures, interrupt.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "host_test_support.h"
#include "native_js_node/code_cache.h"
#include "native_js_node/geometry_host.h"
#include "native_js_node/runtime_fallback.h"
#include "platform/process.h"

namespace brelvo::native_js {
namespace {

using json::Json;
using testing::fresh_folder;
using testing::gzip_bytes;
using testing::has_child_processes;
using testing::probe_program;
using testing::process_exists;
using testing::scripted_runtime;

const std::string kHead = "globalThis.__kvt_build = (request) => ({ echo: request });\n//";

// A program text of exactly `size` bytes: the echo entry and a comment.
std::string program_text_of_size(std::size_t size, char filler = 'a') {
  std::string text = kHead;
  text.append(size - kHead.size() - 1, filler);
  text += '\n';
  return text;
}

// Stored (uncompressed) gzip data of exactly `target` bytes. The size grows
// with the text, by a few bytes more where a stored block begins; the
// steps shrink to single bytes should the full steps keep overshooting.
std::vector<std::uint8_t> program_of_gzip_size(std::size_t target) {
  std::size_t text_size = target - target / 12800 - 18;  // about the blocks' overhead
  for (int attempt = 0; attempt < 32; ++attempt) {
    auto gz = gzip_bytes(program_text_of_size(text_size), Z_NO_COMPRESSION);
    if (gz.size() == target) return gz;
    std::size_t gap = gz.size() < target ? target - gz.size() : gz.size() - target;
    std::size_t step = attempt < 8 ? gap : 1;
    text_size = gz.size() < target ? text_size + step : text_size - step;
  }
  return {};
}

Json echo(Json value) {
  return Json{{"op", "echo"}, {"value", std::move(value)}};
}

TEST(GeometryProgramInflate, RefusesSizesOutsideTheLimits) {
  EXPECT_EQ(inflate_geometry_program({}).error(), kProgramLimit);
  std::vector<std::uint8_t> oversized(kProgramGzipLimit + 1, 0x1f);
  EXPECT_EQ(inflate_geometry_program(oversized).error(), kProgramLimit);

  auto fast = [](const std::string& text) { return gzip_bytes(text, Z_BEST_SPEED); };
  auto exact = inflate_geometry_program(fast(program_text_of_size(kProgramTextLimit)));
  ASSERT_TRUE(exact) << exact.error();
  EXPECT_EQ(exact->size(), kProgramTextLimit);
  EXPECT_EQ(inflate_geometry_program(fast(program_text_of_size(kProgramTextLimit + 1))).error(),
            kProgramLimit);
  // The byte one past the limit is the first of "ă" (two bytes).
  std::string split = program_text_of_size(kProgramTextLimit);
  split.back() = '/';
  split += "\xc4\x83\n";
  EXPECT_EQ(inflate_geometry_program(fast(split)).error(), kProgramInvalid);
}

TEST(GeometryProgramInflate, RefusesDataThatIsNotOneGzipMemberOfUtf8) {
  auto good = gzip_bytes("globalThis.__kvt_build = () => 1;");
  auto truncated = good;
  truncated.resize(good.size() - 3);
  auto two_members = good;
  two_members.insert(two_members.end(), good.begin(), good.end());
  auto corrupt = good;
  corrupt[good.size() - 1] ^= 0xff;  // the size in the trailer
  std::string not_gzip = "globalThis.__kvt_build = () => 1;";
  struct Case {
    const char* name;
    std::vector<std::uint8_t> data;
  } cases[] = {
      {"plain text", std::vector<std::uint8_t>(not_gzip.begin(), not_gzip.end())},
      {"truncated", truncated},
      {"two members", two_members},
      {"bad trailer", corrupt},
      {"invalid UTF-8", gzip_bytes("let a = '\xff';")},
      {"surrogate", gzip_bytes("let a = '\xed\xa0\x80';")},
  };
  for (const auto& c : cases)
    EXPECT_EQ(inflate_geometry_program(c.data).error(), kProgramInvalid) << c.name;
  EXPECT_EQ(*inflate_geometry_program(good), "globalThis.__kvt_build = () => 1;");
}

TEST(GeometryHostStart, RefusesProgramsOutsideTheLimitsBeforeStartingAnything) {
  auto folder = fresh_folder("marker");
  auto runtime = folder / "node";
  std::ofstream(runtime) << "#!/bin/sh\ntouch '" << (folder / "started").string() << "'\n";
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);

  std::vector<std::uint8_t> oversized(kProgramGzipLimit + 1, 0);
  EXPECT_EQ(start_geometry_host({}, runtime).error(), kProgramLimit);
  EXPECT_EQ(start_geometry_host(oversized, runtime).error(), kProgramLimit);
  EXPECT_EQ(start_geometry_host(gzip_bytes("\xff"), runtime).error(), kProgramInvalid);
  EXPECT_FALSE(std::filesystem::exists(folder / "started"));
  EXPECT_FALSE(has_child_processes());
}

TEST(GeometryHostStart, AcceptsAProgramOfExactlyTheCompressedLimit) {
  auto program = program_of_gzip_size(kProgramGzipLimit);
  ASSERT_EQ(program.size(), kProgramGzipLimit);
  auto host = open_geometry_host(program);
  ASSERT_TRUE(host) << host.error();
  auto reply = call_geometry_host(*host, Json(7), {}, CancelFlag());
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, (Json{{"echo", 7}}));
}

// The first start asks for no code cache, the second has one made, and
// the later ones are handed it; the program behaves the same each time.
TEST(GeometryHostStart, ARestartedProgramIsHandedTheRuntimesCodeCache) {
  auto program = gzip_bytes(program_text_of_size(200000, 'c'));
  auto runtime = runtime_for_executable(*platform::executable_path());
  ASSERT_TRUE(runtime) << runtime.error();
  for (int start = 1; start <= 3; ++start) {
    auto host = open_geometry_host(program);
    ASSERT_TRUE(host) << host.error();
    auto reply = call_geometry_host(*host, Json("ă"), {}, CancelFlag());
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(*reply, (Json{{"echo", "ă"}})) << start;
    EXPECT_EQ(kept_code_cache_bytes(*runtime, program) > 0, start >= 2) << start;
  }
  // A program that fails to evaluate keeps failing the same way.
  auto broken = gzip_bytes("globalThis.x = 1; throw new Error('broken again');");
  for (int start = 1; start <= 3; ++start)
    EXPECT_EQ(open_geometry_host(broken).error(), "broken again") << start;
  EXPECT_FALSE(has_child_processes());
}

TEST(GeometryRuntime, PrefersTheRuntimeBesideTheExecutable) {
  auto folder = fresh_folder("lookup");
  auto executable = folder / "brelvo";
  EXPECT_EQ(*runtime_for_executable(executable), std::filesystem::path(kFallbackNodeRuntime));
  std::filesystem::create_directories(folder / "runtime" / "node");  // a folder does not count
  EXPECT_EQ(*runtime_for_executable(executable), std::filesystem::path(kFallbackNodeRuntime));
  std::filesystem::remove(folder / "runtime" / "node");
  std::ofstream(folder / "runtime" / "node") << "";
  EXPECT_EQ(*runtime_for_executable(executable), folder / "runtime" / "node");
  EXPECT_EQ(runtime_for_executable("brelvo").error(), kRuntimeUnavailable);
  EXPECT_FALSE(kFallbackNodeRuntime.empty());
}

TEST(GeometryRuntime, AMissingRuntimeIsUnavailable) {
  auto folder = fresh_folder("missing");
  EXPECT_EQ(start_geometry_host(probe_program(), folder / "runtime" / "node").error(),
            kRuntimeUnavailable);
  EXPECT_FALSE(has_child_processes());
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(GeometryHostStart, StartsTheRuntimeWithPipesAndAPlainEnvironment) {
  // Both would break the runtime's start if they reached it.
  ::setenv("NODE_OPTIONS", "--require=/nonexistent/preload.js", 1);
  ::setenv("NODE_PATH", "/nonexistent", 1);
  ::setenv("BRELVO_HOST_TEST_MARK", "kept", 1);
  auto host = open_geometry_host(probe_program());
  ::unsetenv("NODE_OPTIONS");
  ::unsetenv("NODE_PATH");
  ::unsetenv("BRELVO_HOST_TEST_MARK");
  ASSERT_TRUE(host) << host.error();
  EXPECT_FALSE(host->interrupted());
  EXPECT_TRUE(host->holds_input());

  auto proc = std::filesystem::path("/proc") / std::to_string(host->process_id());
  std::string environment = read_file(proc / "environ");
  EXPECT_EQ(environment.find("NODE_OPTIONS="), std::string::npos);
  EXPECT_EQ(environment.find("NODE_PATH="), std::string::npos);
  EXPECT_NE(environment.find("BRELVO_HOST_TEST_MARK=kept"), std::string::npos);
  EXPECT_EQ(std::filesystem::read_symlink(proc / "fd" / "2"), "/dev/null");
  EXPECT_EQ(std::filesystem::read_symlink(proc / "fd" / "0").string().rfind("pipe:", 0), 0u);
  EXPECT_EQ(std::filesystem::read_symlink(proc / "fd" / "1").string().rfind("pipe:", 0), 0u);
}

TEST(GeometryHostStart, AProgramThatThrowsFailsTheStartWithItsText) {
  auto host = open_geometry_host(gzip_bytes("throw new Error('broken program');"));
  ASSERT_FALSE(host);
  EXPECT_EQ(host.error(), "broken program");
  EXPECT_FALSE(has_child_processes());
  EXPECT_EQ(open_geometry_host(gzip_bytes("this is not JavaScript")).error(),
            "Unexpected identifier 'is'");
  EXPECT_FALSE(has_child_processes());
}

TEST(GeometryHostStart, OnlyABooleanReadyReplyCompletesTheHandshake) {
  struct Case {
    const char* name;
    std::string reply;
    std::string failure;
  } cases[] = {
      {"number", R"({"ready":1})", std::string(kInitInvalid)},
      {"text", R"({"ready":"true"})", std::string(kInitInvalid)},
      {"false", R"({"ready":false})", std::string(kInitInvalid)},
      {"array", R"([true])", std::string(kInitInvalid)},
      {"error", R"({"error":"no program"})", "no program"},
      {"not JSON", R"({"ready":)", std::string(kOutputInvalid)},
  };
  for (const auto& c : cases) {
    auto runtime = scripted_runtime(c.name, testing::frame(c.reply));
    auto host = start_geometry_host(probe_program(), runtime);
    ASSERT_FALSE(host) << c.name;
    EXPECT_EQ(host.error(), c.failure) << c.name;
    EXPECT_FALSE(has_child_processes()) << c.name;
  }
  auto runtime = scripted_runtime("ready", testing::frame(R"( {"ready":true} )"));
  EXPECT_TRUE(start_geometry_host(probe_program(), runtime));
}

// Replies queued by a scripted runtime are taken one per request, in order.
TEST(GeometryHostReader, TurnsReplyFramesIntoValuesAndFailures) {
  std::string output = testing::frame(R"({"ready":true})") + testing::frame(R"({"result":null})") +
                       testing::frame("{}") + testing::frame(R"({"error":5})") +
                       testing::frame(R"({"result":[1,2.5,"ă"],"other":1})") + testing::frame("");
  auto host = start_geometry_host(probe_program(), scripted_runtime("replies", output));
  ASSERT_TRUE(host) << host.error();
  EXPECT_EQ(*call_geometry_host(*host, Json(1), {}, CancelFlag()), Json(nullptr));
  EXPECT_EQ(call_geometry_host(*host, Json(2), {}, CancelFlag()).error(), kOutputInvalid);
  EXPECT_EQ(call_geometry_host(*host, Json(3), {}, CancelFlag()).error(), kOutputInvalid);
  EXPECT_FALSE(host->interrupted());
  EXPECT_TRUE(json::equal_by_kind(*call_geometry_host(*host, Json(4), {}, CancelFlag()),
                                  Json::parse(R"([1,2.5,"ă"])")));
  // A frame of 0 bytes is no JSON value; the reader stops there.
  EXPECT_EQ(call_geometry_host(*host, Json(5), {}, CancelFlag()).error(), kOutputInvalid);
  EXPECT_TRUE(host->interrupted());
  EXPECT_EQ(call_geometry_host(*host, Json(6), {}, CancelFlag()).error(), kSessionInterrupted);
}

TEST(GeometryHostReader, RefusesAnOversizedFrameLength) {
  std::string too_long("\x01\x00\x00\x10", 4);  // 268,435,457
  std::string output = testing::frame(R"({"ready":true})") + too_long;
  auto host = start_geometry_host(probe_program(), scripted_runtime("too-long", output));
  ASSERT_TRUE(host) << host.error();
  EXPECT_EQ(call_geometry_host(*host, Json(1), {}, CancelFlag()).error(), kOutputLimit);
  EXPECT_TRUE(host->interrupted());
}

TEST(GeometryHostReader, AnOutputThatEndsMidFrameIsAnExit) {
  std::string output =
      testing::frame(R"({"ready":true})") + std::string("\x10\x00\x00\x00{\"res", 9);
  // Its output ends there while it still reads everything written to it.
  auto runtime = scripted_runtime("short", output, "exec >&-\nexec cat >/dev/null");
  auto host = start_geometry_host(probe_program(), runtime);
  ASSERT_TRUE(host) << host.error();
  auto reply = call_geometry_host(*host, Json(1), {}, CancelFlag());
  EXPECT_EQ(reply.error(), kWorkerExited);
}

TEST(GeometryHostLifecycle, InterruptStopsTheProcessForGood) {
  auto host = open_geometry_host(probe_program());
  ASSERT_TRUE(host) << host.error();
  pid_t pid = host->process_id();
  ASSERT_TRUE(process_exists(pid));
  interrupt_geometry_host(*host);
  EXPECT_FALSE(process_exists(pid));
  EXPECT_TRUE(host->interrupted());
  EXPECT_FALSE(host->holds_input());
  EXPECT_EQ(call_geometry_host(*host, echo(1), {}, CancelFlag()).error(), kSessionInterrupted);
  EXPECT_EQ(exchange_host_frame(*host, Json::object(), CancelFlag(), kRequestTimeLimit).error(),
            kSessionInterrupted);
  interrupt_geometry_host(*host);
  close_geometry_host(*host);
  EXPECT_TRUE(host->interrupted());
}

TEST(GeometryHostLifecycle, DroppingAHostStopsItsProcess) {
  pid_t pid = -1;
  {
    auto host = open_geometry_host(probe_program());
    ASSERT_TRUE(host) << host.error();
    pid = host->process_id();
    GeometryHost moved = std::move(*host);
    EXPECT_TRUE(host->interrupted());  // the moved-from host
    EXPECT_EQ(call_geometry_host(*host, echo(1), {}, CancelFlag()).error(), kSessionInterrupted);
    EXPECT_EQ(*call_geometry_host(moved, echo(1), {}, CancelFlag()), Json(1));
  }
  EXPECT_FALSE(process_exists(pid));
  EXPECT_FALSE(has_child_processes());
}

// A reader thread (at the start) or a writer thread (for a frame) that the
// system will not create fails with the thread text, and stops the process.
TEST(GeometryHostLifecycle, AThreadThatCannotStartFailsAndStopsTheProcess) {
  {
    HostThreadRefusal refusal;  // the start's reader
    EXPECT_EQ(open_geometry_host(probe_program()).error(), kThreadUnavailable);
  }
  {
    HostThreadRefusal refusal(1);  // the reader starts; the program's writer does not
    EXPECT_EQ(open_geometry_host(probe_program()).error(), kThreadUnavailable);
  }
  EXPECT_FALSE(has_child_processes());

  auto host = open_geometry_host(probe_program());
  ASSERT_TRUE(host) << host.error();
  pid_t pid = host->process_id();
  {
    HostThreadRefusal refusal;  // the request's writer
    EXPECT_EQ(call_geometry_host(*host, echo(1), {}, CancelFlag()).error(), kThreadUnavailable);
  }
  EXPECT_TRUE(host->interrupted());
  EXPECT_FALSE(process_exists(pid));
  auto next = open_geometry_host(probe_program());
  ASSERT_TRUE(next) << next.error();
  EXPECT_EQ(*call_geometry_host(*next, echo(2), {}, CancelFlag()), Json(2));
}

TEST(GeometryHostLifecycle, TwoHostsDoNotHoldEachOthersPipes) {
  auto first = open_geometry_host(probe_program());
  auto second = open_geometry_host(probe_program());
  ASSERT_TRUE(first && second);
  // The first process dies behind its host's back: its reader must see the
  // end of the output although the second process was started after it.
  ::kill(first->process_id(), SIGKILL);
  auto reply = exchange_host_frame(*first, Json{{"fonts", Json::array()}, {"request", echo(1)}},
                                   CancelFlag(), std::chrono::seconds(10));
  ASSERT_FALSE(reply);
  EXPECT_TRUE(reply.error() == kWorkerExited || reply.error() == kPipeFailure) << reply.error();
  EXPECT_TRUE(first->interrupted());
  EXPECT_EQ(*call_geometry_host(*second, echo("still here"), {}, CancelFlag()), Json("still here"));
}

}  // namespace
}  // namespace brelvo::native_js
