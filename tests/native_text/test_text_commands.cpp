// The text commands through the dispatcher, with a fixture program running
// in the real geometry host: the build cache and its job ids, request and
// output limits, one host per project, stale exports, export bytes and
// cancels during build and export.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "../desktop/dispatch_support.h"
#include "../support/eventually.h"
#include "geometry_programs/text_fixture_program.h"
#include "native_text/text_build.h"
#include "native_text/text_catalog.h"
#include "native_text/text_state.h"
#include "service_address/service_address.h"

namespace brelvo::native_text {
namespace {

using brelvo::testing::call_and_wait;
using brelvo::testing::DispatchRig;
using brelvo::testing::eventually;
using brelvo::testing::make_call;
using brelvo::testing::Recorder;
using json::Json;

const std::string kProjectA = "6f1c2a9e-0b7d-4c3e-9a51-2d8f7e6b4c10";
const std::string kProjectB = "0a6e5d4c-3b2a-4190-8f7e-6d5c4b3a2910";
const std::string kJob1 = "11111111-1111-4111-8111-111111111111";
const std::string kJob2 = "22222222-2222-4222-8222-222222222222";
const Json kConnection = {{"url", "https://dich-vu.example/"}, {"token", std::string(32, 't')}};

std::string failed_with(std::string_view text) {
  return "failed " + Json(std::string(text)).dump();
}

struct TextRig {
  TextRig() {
    ::setenv("BRELVO_RESOURCE_DIR", (std::string(BRELVO_BINARY_DIR) + "/resources").c_str(), 1);
    auto cache = rig.state<TextState>().cache->lock();
    (**cache).program = geometry_programs::text_fixture_program();
  }

  std::string build_args(const Json& parameters, std::uint64_t revision, const std::string& job,
                         const std::string& project = kProjectA) {
    Json args = {{"connection", kConnection},
                 {"request", {{"parameters", parameters}, {"revision", revision}}},
                 {"projectId", project},
                 {"jobId", job}};
    return args.dump();
  }
  std::string build(const Json& parameters, std::uint64_t revision, const std::string& job,
                    const std::string& project = kProjectA) {
    return call_and_wait(rig.dispatcher, "build_local_text",
                         build_args(parameters, revision, job, project));
  }
  std::string export_args(const std::string& job, const std::string& project = kProjectA,
                          const std::string& format = "stl") {
    Json args = {
        {"connection", kConnection}, {"projectId", project}, {"jobId", job}, {"format", format}};
    return args.dump();
  }
  std::string export_file(const std::string& job, const std::string& project = kProjectA,
                          const std::string& format = "stl") {
    return call_and_wait(rig.dispatcher, "export_local_text", export_args(job, project, format));
  }
  bool holds_job(const std::string& job) {
    auto slot = rig.state<TextState>().job_slot->lock();
    return slot && (**slot).has_value() && (**slot)->job_id == job;
  }
  pid_t host_pid() {
    auto cache = rig.state<TextState>().cache->lock();
    return (**cache).host ? (**cache).host->process_id() : -1;
  }

  DispatchRig rig;
};

Json answer(const std::string& text) {
  EXPECT_EQ(text.rfind("ok ", 0), 0u) << text.substr(0, 300).c_str();
  return text.rfind("ok ", 0) == 0 ? Json::parse(text.substr(3)) : Json();
}

TEST(TextCommands, RepeatedRequestIsAnsweredFromTheCacheAndMovesTheJob) {
  TextRig t;
  Json parameters = {{"chu", "Xin chào"}, {"font", "BeVietnamProBold"}};
  Json first = answer(t.build(parameters, 1, kJob1));
  EXPECT_EQ(first["fonts"], Json::array({"BeVietnamProBold.ttf"}));
  EXPECT_EQ(answer(t.build(parameters, 1, kJob2)), first);
  EXPECT_EQ(t.export_file(kJob1), failed_with(kBuildChanged));
  EXPECT_EQ(t.export_file(kJob2), "ok [1,2,3]");
  // Another revision is another key: the program runs again.
  Json again = answer(t.build(parameters, 2, kJob1));
  EXPECT_EQ(again["builds"], first["builds"].get<int>() + 1);
  EXPECT_EQ(t.export_file(kJob1, kProjectA, "STL"), failed_with(kInvalidTextFormat));
}

TEST(TextCommands, RequestAndOutputLimits) {
  TextRig t;
  const std::string empty = R"({"parameters":{"font":"","pad":""},"revision":0})";
  std::string pad(kTextRequestByteLimit - empty.size(), 'x');
  answer(t.build({{"pad", pad}, {"font", ""}}, 0, kJob1));
  pad.push_back('x');
  EXPECT_EQ(t.build({{"pad", pad}, {"font", ""}}, 0, kJob1), failed_with(kTextRequestLimit));

  answer(t.build({{"triangleValues", 90}}, 1, kJob1));
  EXPECT_EQ(t.build({{"output", "partWithoutTriangles"}}, 3, kJob1),
            failed_with(kTooManyTriangles));
  for (const char* output : {"noParts", "partsNotArray", "notObject"}) {
    EXPECT_EQ(t.build({{"output", output}}, 4, kJob1), failed_with(kInvalidTextOutput)) << output;
  }
  // The failed outputs left the last good build in place.
  EXPECT_EQ(t.build({{"triangleValues", 90}}, 1, kJob2).substr(0, 3), "ok ");
  EXPECT_EQ(t.build({{"font", "inter"}}, 5, kJob1), failed_with(text_catalog::kInvalidFont));
  EXPECT_EQ(t.build(Json::array(), 5, kJob1), failed_with(kInvalidTextRequest));
}

// Nine million coordinates travel through the host twice here; under the
// sanitizers that alone takes more than a minute, so the boundary is left to
// the release run.
TEST(TextCommands, TriangleValueLimitAtItsBoundary) {
#if BRELVO_ADDRESS_SANITIZER
  GTEST_SKIP() << "too slow under the sanitizers";
#endif
  TextRig t;
  answer(t.build({{"triangleValues", kTriangleValueLimit}}, 1, kJob1));
  EXPECT_EQ(t.build({{"triangleValues", kTriangleValueLimit + 1}}, 2, kJob1),
            failed_with(kTooManyTriangles));
}

TEST(TextCommands, AnotherProjectClosesTheFirstHostAndStaleExportsSayWhy) {
  TextRig t;
  answer(t.build({{"chu", "A"}}, 1, kJob1, kProjectA));
  pid_t first = t.host_pid();
  ASSERT_GT(first, 0);
  answer(t.build({{"chu", "B"}}, 1, kJob2, kProjectB));
  EXPECT_NE(t.host_pid(), first);
  EXPECT_TRUE(::kill(first, 0) == -1 && errno == ESRCH);
  // An export for the project the cache no longer holds empties it.
  EXPECT_EQ(t.export_file(kJob1, kProjectA), failed_with(kStaleDesign));
  EXPECT_EQ(t.host_pid(), -1);
  EXPECT_EQ(t.export_file(kJob2, kProjectB), failed_with(kStaleDesign));

  answer(t.build({{"chu", "A"}}, 1, kJob1, kProjectA));
  EXPECT_EQ(call_and_wait(t.rig.dispatcher, "release_local_text",
                          Json{{"connection", kConnection}, {"projectId", kProjectB}}.dump()),
            "ok null");
  EXPECT_EQ(t.export_file(kJob1, kProjectA), "ok [1,2,3]");
  EXPECT_EQ(call_and_wait(t.rig.dispatcher, "release_local_text",
                          Json{{"connection", kConnection}, {"projectId", kProjectA}}.dump()),
            "ok null");
  EXPECT_EQ(t.export_file(kJob1, kProjectA), failed_with(kStaleDesign));
}

TEST(TextCommands, BadExportBytesCloseTheHostAndAskForARebuild) {
  TextRig t;
  for (const char* bytes : {"[256]", "[1.5]"}) {
    answer(t.build({{"exportBytes", Json::parse(bytes)}}, 1, kJob1));
    EXPECT_EQ(t.export_file(kJob1),
              failed_with("INVALID_TEXT_EXPORT. Hãy dựng lại mô hình trước khi xuất."))
        << bytes;
    EXPECT_EQ(t.host_pid(), -1);
    EXPECT_EQ(t.export_file(kJob1), failed_with(kNothingToExport));
  }
  answer(t.build({{"exportBytes", Json::array()}}, 2, kJob1));
  EXPECT_EQ(t.export_file(kJob1, kProjectA, "3mf"), "ok []");
}

// A cancel before the build reaches the host ends it with the builder's own
// answer (before the cache lock) or the host's "before start" one; a cancel
// once the host holds the request stops the host.
TEST(TextCommands, CancelDuringBuildAndExport) {
  TextRig t;
  auto early = std::make_shared<Recorder>();
  {
    auto cache = t.rig.state<TextState>().cache->lock();
    ASSERT_TRUE(cache.has_value());
    deliver_call(t.rig.dispatcher,
                 make_call("build_local_text", t.build_args({{"chu", "x"}}, 1, kJob1), early));
    ASSERT_TRUE(eventually([&] { return t.holds_job(kJob1); }));
    EXPECT_EQ(call_and_wait(t.rig.dispatcher, "cancel_local_text", Json{{"jobId", kJob1}}.dump()),
              "ok null");
  }
  ASSERT_TRUE(early->wait());
  EXPECT_THAT(early->text(), ::testing::AnyOf(failed_with(kTextCancelled),
                                              failed_with(native_js::kCancelledBeforeStart)));
  EXPECT_EQ(t.host_pid(), -1);

  // The program waits far longer than any run; only the cancel ends it.
  auto delivered = native_js::request_counts().delivered;
  auto running = std::make_shared<Recorder>();
  deliver_call(
      t.rig.dispatcher,
      make_call("build_local_text", t.build_args({{"buildDelay", 600000}}, 1, kJob1), running));
  ASSERT_TRUE(eventually([&] { return native_js::request_counts().delivered > delivered; }));
  EXPECT_EQ(t.build({{"chu", "x"}}, 1, kJob2), failed_with("Bộ dựng sản phẩm chữ đang bận."));
  EXPECT_EQ(t.export_file(kJob2), failed_with("Bộ xuất sản phẩm chữ đang bận."));
  EXPECT_EQ(call_and_wait(t.rig.dispatcher, "cancel_local_text", R"({"jobId":"not-a-uuid"})"),
            "ok null");
  auto cancelled_at = std::chrono::steady_clock::now();
  EXPECT_EQ(call_and_wait(t.rig.dispatcher, "cancel_local_text", Json{{"jobId", kJob1}}.dump()),
            "ok null");
  ASSERT_TRUE(running->wait());
  EXPECT_EQ(running->text(), failed_with(native_js::kCancelledOrTimedOut));
  // The request's 120-second limit would end it with the same text; the
  // cancel ends it long before.
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at, std::chrono::seconds(60));
  EXPECT_EQ(t.host_pid(), -1);

  answer(t.build({{"exportDelay", 600000}}, 2, kJob2));
  delivered = native_js::request_counts().delivered;
  auto exporting = std::make_shared<Recorder>();
  deliver_call(t.rig.dispatcher, make_call("export_local_text", t.export_args(kJob2), exporting));
  ASSERT_TRUE(eventually([&] { return native_js::request_counts().delivered > delivered; }));
  cancelled_at = std::chrono::steady_clock::now();
  EXPECT_EQ(call_and_wait(t.rig.dispatcher, "cancel_local_text", Json{{"jobId", kJob2}}.dump()),
            "ok null");
  ASSERT_TRUE(exporting->wait());
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at, std::chrono::seconds(60));
  // The host's own sentence keeps its single full stop before the request.
  EXPECT_EQ(exporting->text(), failed_with("Đã hủy hoặc hết thời gian dựng mô hình. Hãy dựng lại "
                                           "mô hình trước khi xuất."));
  EXPECT_EQ(t.export_file(kJob2), failed_with(kNothingToExport));
}

// A host thread the system will not create answers the builder's own
// interrupted message, and leaves the builder usable: the next build starts
// a fresh host.
TEST(TextCommands, AThreadThatCannotStartAnswersTheInterruptedMessage) {
  TextRig t;
  const std::string interrupted = failed_with("Dựng sản phẩm chữ bị gián đoạn.");
  {
    native_js::HostThreadRefusal refusal;  // the host's start
    EXPECT_EQ(t.build({{"chu", "A"}}, 1, kJob1), interrupted);
  }
  EXPECT_EQ(t.host_pid(), -1);
  answer(t.build({{"chu", "A"}}, 1, kJob1));
  {
    native_js::HostThreadRefusal refusal;  // the request on the running host
    EXPECT_EQ(t.build({{"chu", "B"}}, 2, kJob2), interrupted);
    EXPECT_EQ(t.export_file(kJob1), failed_with(kNothingToExport));
  }
  EXPECT_EQ(t.host_pid(), -1);
  answer(t.build({{"chu", "B"}}, 2, kJob2));
  {
    native_js::HostThreadRefusal refusal;
    EXPECT_EQ(t.export_file(kJob2), failed_with("Xuất sản phẩm chữ bị gián đoạn."));
  }
  answer(t.build({{"chu", "C"}}, 3, kJob1));
  EXPECT_EQ(t.export_file(kJob1), "ok [1,2,3]");
}

TEST(TextCommands, ArgumentChecksComeInOrder) {
  TextRig t;
  EXPECT_EQ(t.build({{"chu", "x"}}, 1, "job"), failed_with("Mã tác vụ không hợp lệ."));
  EXPECT_EQ(t.build({{"chu", "x"}}, 1, kJob1, "project"), failed_with(kInvalidProjectId));
  EXPECT_EQ(t.export_file("job"), failed_with("Mã tác vụ không hợp lệ."));
  EXPECT_EQ(call_and_wait(t.rig.dispatcher, "export_local_text", "{}"),
            failed_with("command export_local_text missing required key connection"));
}

TEST(ProjectCacheKey, TrailingSlashesAndSeparators) {
  Connection plain{"https://a.example", "token-token-token-token-1"};
  Connection slashes{"https://a.example///", plain.token};
  EXPECT_EQ(project_cache_key(plain, kProjectA).value(),
            project_cache_key(slashes, kProjectA).value());
  std::string upper = kProjectA;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_NE(project_cache_key(plain, kProjectA).value(), project_cache_key(plain, upper).value());
  EXPECT_EQ(project_cache_key(plain, kProjectA).value().size(), 64u);
  EXPECT_EQ(project_cache_key(plain, "x").error(), kInvalidProjectId);
}

// The key is only made for a connection that may be used at all; the
// timetable builder takes the same key, so it refuses the same ones.
TEST(ProjectCacheKey, RefusesConnectionsThatFailTheCheck) {
  const std::string token(32, 't');
  const std::vector<std::pair<Connection, std::string_view>> refused = {
      {{"http://example.com", token}, kRemoteServiceNeedsHttps},
      {{"https://example.com", std::string(23, 't')}, kRemoteServiceNeedsHttps},
      {{"https://user@example.com", token}, kRemoteServiceNeedsHttps},
      {{"https://xn--/", token}, kInvalidServiceAddress},
      {{"no address", token}, kInvalidServiceAddress},
  };
  for (const auto& [connection, text] : refused) {
    auto key = project_cache_key(connection, kProjectA);
    ASSERT_FALSE(key) << connection.url;
    EXPECT_EQ(key.error(), text) << connection.url;
  }
  EXPECT_TRUE(project_cache_key(Connection{"http://127.0.0.1:4318", token}, kProjectA));
}

}  // namespace
}  // namespace brelvo::native_text
