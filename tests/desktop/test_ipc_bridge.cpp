// The command channel of the window, driven with the real gate, dispatcher
// and command table: admission by origin, page and label, built-in
// commands and their permissions, JSON and raw bodies, and the responses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

#include "common/base64.h"
#include "desktop/ipc_bridge.h"
#include "dispatch_support.h"

namespace brelvo::desktop {
namespace {

using ::testing::Contains;
using ::testing::Pair;

// Left empty: the context needs a front end to be built from, yet these tests send commands and
// fetch no page.
AssetTable no_assets;

// Members are initialized in the order they are declared, whatever the initializer list says: the
// rig and the context come before the built-ins and the bridge that are handed them. The bridge is
// last, so it is destroyed first, while the dispatcher, the built-ins and the log are still alive.
// Keep that order when adding members. GoogleTest makes a new fixture for each test, so counts and
// log lines never carry over.
class IpcBridgeTest : public ::testing::Test {
 protected:
  // The hooks replace outside effects with something a test can read: a restart only raises a
  // counter, and refusal lines land in the log vector. The version text given here is what the
  // toolkit_version command has to answer later.
  IpcBridgeTest()
      : context(build_app_context(FrontEndAssets(no_assets)).value()),
        built_ins(context, BuiltInHooks{[this] { ++restarts; }, "2.50.6"}),
        bridge(context, rig.dispatcher, built_ins,
               [this](std::string_view line) { log.emplace_back(line); }) {}

  // Builds a call that passes admission as it stands, so a test changes one property and knows
  // what caused the refusal. The order of the headers matters: tests reach Origin as headers[0]
  // and Content-Type as headers[1].
  static IpcRequest request(std::string path, std::string body = "{}") {
    IpcRequest request;
    request.method = "POST";
    request.path = std::move(path);
    request.page_uri = "brelvo://localhost/index.html";
    request.label = "main";
    request.headers = {{"Origin", "brelvo://localhost"}, {"Content-Type", "application/json"}};
    request.body.assign(body.begin(), body.end());
    return request;
  }

  // Turns the bridge's callback into a blocking call, so a test reads the same whether the answer
  // comes at once or later from the runtime.
  HttpResponse send(IpcRequest request) {
    std::promise<HttpResponse> answered;
    std::future<HttpResponse> answer = answered.get_future();
    int calls = 0;
    bridge.handle(std::move(request), [&answered, &calls](HttpResponse response) {
      // Counted before the promise is set: the future's get() then makes this write visible to the
      // waiting thread, even if the answer came from another one.
      ++calls;
      answered.set_value(std::move(response));
    });
    EXPECT_EQ(answer.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    HttpResponse response = answer.get();
    EXPECT_EQ(calls, 1);
    return response;
  }

  // A browser hands a cross-origin response to page script only if this header allows the page's
  // origin. The name is compared exactly and the first match decides, so a wildcard value counts
  // as not readable here.
  static bool readable_by_app(const HttpResponse& response) {
    for (const auto& [key, value] : response.headers) {
      if (key == "Access-Control-Allow-Origin") return value == "brelvo://localhost";
    }
    return false;
  }

  testing::DispatchRig rig;
  AppContext context;
  int restarts = 0;
  BuiltInCommands built_ins;
  std::vector<std::string> log;
  IpcBridge bridge;
};

// Holds the quotation marks too, because a refusal's body is a JSON string and the tests compare
// the raw body.
constexpr std::string_view kGate = "\"Cửa sổ ngoài không được truy cập dữ liệu thiết kế.\"";

TEST_F(IpcBridgeTest, ProgramCommandsFromTheAppPageReachTheDispatcher) {
  HttpResponse now = send(request("/local_timetable_available"));
  EXPECT_EQ(now.status, 200);
  EXPECT_EQ(now.content_type, "application/json");
  EXPECT_EQ(now.text(), "true");
  EXPECT_TRUE(readable_by_app(now));

  // Cancelling a job that was never started is no error: the command answers JSON null.
  EXPECT_EQ(send(request("/cancel_local_maker", R"({"jobId":"x"})")).text(), "null");

  // The message repeats the name as it was sent, capital letter included and slash removed. The
  // failure still carries the allow header, or the page could not read why its call failed.
  HttpResponse unknown = send(request("/Load_design"));
  EXPECT_EQ(unknown.status, 400);
  EXPECT_EQ(unknown.text(), "\"Command Load_design not found\"");
  EXPECT_TRUE(readable_by_app(unknown));
}

// The fonts depend on the machine, so only a readable, non-empty answer is checked. That it comes
// exactly once is checked inside send.
TEST_F(IpcBridgeTest, TaskCommandsAnswerOnceFromTheRuntime) {
  HttpResponse task = send(request("/list_installed_fonts"));
  EXPECT_TRUE(readable_by_app(task));
  EXPECT_FALSE(task.body.empty());
}

// A maker build answers its "KVTM" container as raw bytes.
TEST_F(IpcBridgeTest, MakerBuildsAnswerBytes) {
  // 16 by 16 pixels of four bytes make 1024 bytes, all 255, which is opaque white. The loop then
  // clears every fourth byte of the first 512, the red of 128 pixels, so the upper eight rows turn
  // cyan and the picture has two colours.
  std::vector<std::uint8_t> pixels(16 * 16 * 4, 255);
  for (std::size_t i = 0; i < pixels.size() / 2; i += 4) pixels[i] = 0;
  json::Json args = {
      {"connection", {{"url", "http://127.0.0.1:4318"}, {"token", std::string(32, 't')}}},
      {"request",
       {{"mode", "keychain"},
        {"image", {{"width", 16}, {"height", 16}, {"rgba", base64::encode(pixels)}}}}},
      {"projectId", "6f1d2c3e-9a4b-4c8d-8e2f-0a1b2c3d4e5f"},
      {"jobId", "00000000-0000-4000-8000-000000000001"},
      {"imageOnly", true}};
  HttpResponse reply = send(request("/build_local_maker", json::dump(args)));
  EXPECT_EQ(reply.status, 200) << reply.text();
  EXPECT_EQ(reply.text().substr(0, 4), "KVTM");
  EXPECT_TRUE(readable_by_app(reply));
}

// The arguments' JSON with the picture's member empty, a zero byte, then
// the picture's bytes.
IpcRequest with_bytes(IpcRequest request, std::string_view arguments,
                      const std::vector<std::uint8_t>& bytes, std::string member) {
  // Replaces all the headers, since the content type selects the mixed body form and the member
  // header gives the dotted path where the bytes belong.
  request.headers = {{"Origin", "brelvo://localhost"},
                     {"Content-Type", std::string(kArgumentsWithBytesType)},
                     {std::string(kBytesMemberHeader), std::move(member)}};
  request.body.assign(arguments.begin(), arguments.end());
  // JSON text cannot hold a raw zero byte, so the first one in the body can end the arguments even
  // when the picture contains zeros of its own.
  request.body.push_back(0);
  request.body.insert(request.body.end(), bytes.begin(), bytes.end());
  return request;
}

// A picture sent as bytes beside the arguments builds exactly what its
// Base64 text in the arguments builds.
TEST_F(IpcBridgeTest, ArgumentsWithBytesAreTheirAllJsonForm) {
  std::vector<std::uint8_t> pixels(16 * 16 * 4);
  // 37 is odd, so each run of 256 bytes takes every byte value once; index 7 gives 259, stored as
  // 3. Index 0 gives 0, so the picture begins with a zero right after the separator, and a split
  // at any zero but the first would spoil it.
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 37);
  // The job number becomes the last digit of the id, so it must stay a single digit. The two
  // builds differ only in that id and in how the picture travels.
  auto args = [&](std::string rgba, int job) {
    return json::Json{
        {"connection", {{"url", "http://127.0.0.1:4318"}, {"token", std::string(32, 't')}}},
        {"request",
         {{"mode", "keychain"}, {"image", {{"width", 16}, {"height", 16}, {"rgba", rgba}}}}},
        {"projectId", "6f1d2c3e-9a4b-4c8d-8e2f-0a1b2c3d4e5f"},
        {"jobId", "00000000-0000-4000-8000-00000000000" + std::to_string(job)},
        {"imageOnly", true}};
  };
  HttpResponse as_text =
      send(request("/build_local_maker", json::dump(args(base64::encode(pixels), 1))));
  HttpResponse as_bytes = send(with_bytes(request("/build_local_maker"), json::dump(args("", 2)),
                                          pixels, "request.image.rgba"));
  // Fatal on purpose: without a good text build, the comparison of bodies below could pass on two
  // equal failures.
  ASSERT_EQ(as_text.status, 200) << as_text.text();
  EXPECT_EQ(as_bytes.status, 200) << as_bytes.text();
  EXPECT_EQ(as_bytes.body, as_text.body);

  // What the channel refuses before any command runs.
  const std::string cancel = R"({"jobId":"","at":{"rgba":"x"}})";
  IpcRequest no_zero = with_bytes(request("/cancel_local_maker"), cancel, {}, "jobId");
  // No bytes were appended, so the last byte is the separator itself and removing it leaves plain
  // JSON.
  no_zero.body.pop_back();
  struct Refusal {
    const char* what;
    IpcRequest request;
  };
  // Each entry breaks one rule: the separator must be there, the header must name a member, the
  // path must lead through objects to an existing member, that member must be an empty text, and
  // the arguments must parse. "jobId.x" fails because jobId is a text with nothing beneath it;
  // "at.rgba" exists but already holds "x".
  Refusal refusals[] = {
      {"no zero byte", std::move(no_zero)},
      {"no member named", with_bytes(request("/cancel_local_maker"), cancel, {1}, "")},
      {"a member that is not there",
       with_bytes(request("/cancel_local_maker"), cancel, {1}, "job")},
      {"a path through a text", with_bytes(request("/cancel_local_maker"), cancel, {1}, "jobId.x")},
      {"a member that is no empty text",
       with_bytes(request("/cancel_local_maker"), cancel, {1}, "at.rgba")},
      {"arguments that are no JSON", with_bytes(request("/cancel_local_maker"), "{", {1}, "jobId")},
  };
  for (Refusal& refusal : refusals) {
    HttpResponse refused = send(std::move(refusal.request));
    EXPECT_EQ(refused.status, 400) << refusal.what;
    // All six get the same sentence, so the body does not tell the cases apart; the label printed
    // on failure does.
    EXPECT_EQ(refused.text(), json::dump(json::Json(std::string(kIpcArgumentsNotJson))))
        << refusal.what;
  }
  // A well-formed call reaches the command with the bytes' Base64 in place.
  HttpResponse reached = send(with_bytes(request("/cancel_local_maker"), cancel, {1}, "jobId"));
  // The single byte 1 is "AQ==" in Base64. The command receives that as an unknown job id, which
  // it accepts like any other.
  EXPECT_EQ(reached.status, 200) << reached.text();
}

TEST_F(IpcBridgeTest, TextCommandsAnswerThroughTheChannel) {
  // Members without the surrounding braces, so each call can add its own before closing the
  // object.
  const std::string common =
      R"("connection":{"url":"https://dich-vu.example","token":"tttttttttttttttttttttttt"},)"
      R"("projectId":"6f1c2a9e-0b7d-4c3e-9a51-2d8f7e6b4c10")";
  // Nothing was built in this test, so there is no model to export, and the command asks for a new
  // build. Releasing and cancelling with nothing held succeed with null instead.
  HttpResponse exported = send(
      request("/export_local_text",
              "{" + common + R"(,"jobId":"11111111-1111-4111-8111-111111111111","format":"stl"})"));
  EXPECT_EQ(exported.status, 400);
  EXPECT_EQ(exported.text(), "\"Thiết kế đã thay đổi. Hãy dựng lại mô hình trước khi xuất.\"");
  EXPECT_EQ(send(request("/release_local_text", "{" + common + "}")).text(), "null");
  EXPECT_EQ(send(request("/cancel_local_text", R"({"jobId":"x"})")).text(), "null");
}

TEST_F(IpcBridgeTest, ArgumentsAndBodies) {
  // Valid JSON that lacks the member passes the channel and fails in the command's own argument
  // reading, hence a message naming both the argument and the command.
  HttpResponse missing = send(request("/cancel_local_maker", "{}"));
  EXPECT_EQ(missing.status, 400);
  EXPECT_THAT(std::string(missing.text()),
              ::testing::HasSubstr("invalid args `jobId` for command `cancel_local_maker`"));

  HttpResponse bad_json = send(request("/cancel_local_maker", "{\"jobId\":"));
  EXPECT_EQ(bad_json.status, 400);

  // Bytes with their headers reach the command as a raw body, which a
  // command of named arguments refuses with the argument failure.
  IpcRequest raw = request("/cancel_local_maker", "\x01\x02");
  raw.headers = {{"Origin", "brelvo://localhost"},
                 {"Content-Type", "application/octet-stream"},
                 {"x-artifact-name", "YQ=="}};
  HttpResponse refused = send(std::move(raw));
  EXPECT_EQ(refused.status, 400);
  EXPECT_THAT(std::string(refused.text()), ::testing::HasSubstr("invalid args `jobId`"));

  // An empty body under the JSON type is accepted for a command that needs no arguments.
  IpcRequest charset = request("/local_timetable_available", "");
  // The media type is matched without regard to case, and the parameter after the semicolon does
  // not matter.
  charset.headers[1].second = "Application/JSON; charset=utf-8";
  EXPECT_EQ(send(std::move(charset)).text(), "true");
}

TEST_F(IpcBridgeTest, CallsFromOutsideTheAppPageAreRefusedWhateverTheName) {
  // A real and an invented command must be refused alike, so an outside page cannot learn from the
  // answer which names exist.
  for (const char* name : {"/local_timetable_available", "/no_such_command"}) {
    IpcRequest framed = request(name);
    framed.headers[0].second = "https://puter.com";  // a frame of another origin in the main view
    HttpResponse response = send(std::move(framed));
    EXPECT_EQ(response.status, 403);
    EXPECT_EQ(response.text(), kGate);
    // Without the allow header, script in the foreign frame cannot read even the refusal.
    EXPECT_FALSE(readable_by_app(response));

    IpcRequest navigated = request(name);
    // The Origin header is still the app's here: a right origin does not make up for a wrong page.
    navigated.page_uri = "https://example.com/";
    EXPECT_EQ(send(std::move(navigated)).status, 403);

    // The first header is Origin; a call that states no origin is refused, not taken for the app's
    // own.
    IpcRequest anonymous = request(name);
    anonymous.headers.erase(anonymous.headers.begin());
    EXPECT_EQ(send(std::move(anonymous)).status, 403);

    IpcRequest opaque = request(name);
    // Browsers send the text "null" for opaque origins, such as a sandboxed frame.
    opaque.headers[0].second = "null";
    EXPECT_EQ(send(std::move(opaque)).status, 403);

    IpcRequest lookalike = request(name);
    // The host begins with "localhost", so a comparison of prefixes that stopped before the slash
    // would let it in.
    lookalike.page_uri = "brelvo://localhost.evil/index.html";
    EXPECT_EQ(send(std::move(lookalike)).status, 403);
  }
  // Five refused calls for each of two names, one log line each. The first line belongs to the
  // framed call.
  EXPECT_EQ(log.size(), 10u);
  EXPECT_THAT(log.front(), ::testing::HasSubstr("from https://puter.com"));
}

// Origin and page are right, so this refusal turns on the window's label and has status 400, not
// 403. The command does not exist, yet the gate's sentence comes back, which shows that the label
// is checked before the name is looked up.
TEST_F(IpcBridgeTest, SignInWindowsAreRefusedByTheGate) {
  IpcRequest popup = request("/no_such_command");
  popup.label = "puter-auth-0b0d8ad4-52c3-4b44-9b7f-1f3c3a0c4f57";
  HttpResponse response = send(std::move(popup));
  EXPECT_EQ(response.status, 400);
  EXPECT_EQ(response.text(), kGate);
}

TEST_F(IpcBridgeTest, OnlyPostRequestsAreCalls) {
  IpcRequest get = request("/local_timetable_available");
  get.method = "GET";
  EXPECT_EQ(send(std::move(get)).status, 405);
}

TEST_F(IpcBridgeTest, BuiltInCommandsFollowThePermissions) {
  // The escapes %3A and %7C stand for the colon and the bar. The calls after this one send both
  // characters plainly, and either spelling reaches the same kind of command.
  HttpResponse version = send(request("/plugin%3Aapp%7Cversion"));
  EXPECT_EQ(version.status, 200);
  EXPECT_EQ(version.text(), "\"0.1.4\"");
  EXPECT_EQ(send(request("/plugin:app|name")).text(), "\"Brelvo\"");
  EXPECT_EQ(send(request("/plugin:app|toolkit_version")).text(), "\"2.50.6\"");

  // A known command without a permission answers 403, while the unknown "fly" below is reported as
  // not found.
  HttpResponse title = send(request("/plugin:window|set_title", R"({"value":"x"})"));
  EXPECT_EQ(title.status, 403);
  EXPECT_EQ(title.text(), "\"Command plugin:window|set_title not allowed by ACL\"");
  EXPECT_EQ(send(request("/plugin:dialog|open")).text(),
            "\"Command plugin:dialog|open not allowed by ACL\"");
  EXPECT_EQ(send(request("/plugin:process|exit")).text(),
            "\"Command plugin:process|exit not allowed by ACL\"");
  EXPECT_EQ(send(request("/plugin:window|fly")).text(), "\"Command plugin:window|fly not found\"");

  IpcRequest popup = request("/plugin:app|version");
  // The main window may ask for the version; the same call under this label is denied, so
  // permissions are held per window label.
  popup.label = "puter-auth-0b0d8ad4-52c3-4b44-9b7f-1f3c3a0c4f57";
  EXPECT_EQ(send(std::move(popup)).text(), "\"Command plugin:app|version not allowed by ACL\"");
  IpcRequest framed = request("/plugin:app|version");
  // Being granted to the main window does not help a frame of another origin: admission applies to
  // built-in commands as well.
  framed.headers[0].second = "http://127.0.0.1:4318";
  EXPECT_EQ(send(std::move(framed)).status, 403);

  // Permission and presence are separate questions: this command is granted but has nothing behind
  // it, so it fails with 400 instead of the 403 of a denied one.
  HttpResponse granted_but_absent = send(request("/plugin:window|inner_size"));
  EXPECT_EQ(granted_but_absent.status, 400);
  EXPECT_EQ(granted_but_absent.text(),
            "\"Command plugin:window|inner_size is not available in this shell\"");
}

TEST_F(IpcBridgeTest, ResourcesCloseAndRestart) {
  std::uint32_t id = built_ins.resources().add(std::make_shared<int>(7));
  EXPECT_EQ(send(request("/plugin:resources|close", "{\"rid\":" + std::to_string(id) + "}")).text(),
            "null");
  EXPECT_EQ(built_ins.resources().size(), 0u);
  // Closing removed the entry, so the same id is now unknown and the second close is an error,
  // unlike cancelling an unknown job.
  HttpResponse again =
      send(request("/plugin:resources|close", "{\"rid\":" + std::to_string(id) + "}"));
  EXPECT_EQ(again.status, 400);
  EXPECT_EQ(send(request("/plugin:resources|close", "{}")).status, 400);

  EXPECT_EQ(send(request("/plugin:process|restart")).text(), "null");
  EXPECT_EQ(restarts, 1);
}

TEST(IpcPaths, NamesAndAppPages) {
  EXPECT_EQ(command_name_from_path("/plugin%3Aupdater%7Ccheck"), "plugin:updater|check");
  EXPECT_EQ(command_name_from_path("/load_design"), "load_design");
  EXPECT_TRUE(is_app_page("brelvo://localhost/index.html"));
  EXPECT_TRUE(is_app_page("brelvo://localhost/"));
  // The slash after the host is required. It is what keeps out a port, as in ":80", and user
  // information: in "localhost@evil" the host is really "evil".
  EXPECT_FALSE(is_app_page("brelvo://localhost"));
  EXPECT_FALSE(is_app_page("brelvo://localhost:80/"));
  EXPECT_FALSE(is_app_page("brelvo://localhost@evil/"));
  EXPECT_FALSE(is_app_page("https://localhost/"));
}

}  // namespace
}  // namespace brelvo::desktop

namespace brelvo::desktop {
namespace {

// A connection with two "token"s never reaches a command: the channel
// refuses the call's JSON with its one sentence, the log names the
// duplicate key but no value, and nothing is saved.
TEST_F(IpcBridgeTest, ARepeatedMemberIsRefusedWhereTheCallIsParsed) {
  // Long runs of a single letter, different for each token, so a search of the log line finds
  // either value if it leaks.
  const std::string first(30, 'a');
  const std::string second(30, 'b');
  HttpResponse refused = send(request("/save_service_connection",
                                      R"({"connection":{"url":"http://127.0.0.1:4318","token":")" +
                                          first + R"(","token":")" + second + R"("}})"));
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.text(), "\"Đối số của lệnh không phải JSON hợp lệ.\"");
  // Fatal, because the checks below read log[0].
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("duplicate field `token`"), std::string::npos) << log[0];
  EXPECT_EQ(log[0].find(first), std::string::npos);
  EXPECT_EQ(log[0].find(second), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(rig.folder.path() / "data" / "service-connection.json"));
}

// A raw body with its header reaches the cache command; the read answers
// the bytes as a byte response; refusals keep their code and message.
TEST_F(IpcBridgeTest, ResourcePacksTravelAsRawBytesBothWays) {
  const std::string pack = "pack bytes";
  const std::string hash = "f6dd75f4d23ad0ce8e7b3c0e9d8e5f4c1cf5b1fbb0cc0c1f80b07a2f1b6fdb71";
  IpcRequest write = request("/write_resource_cache", pack);
  write.headers = {{"Origin", "brelvo://localhost"},
                   {"Content-Type", "application/octet-stream"},
                   {"x-resource-hash", hash}};
  // Ten bytes are sent with a hash the cache does not accept for them. Nothing is stored, and the
  // read at the end relies on that.
  HttpResponse refused = send(std::move(write));
  EXPECT_EQ(refused.status, 400);
  // This command fails with an object of code and message, not a bare string. A missing hash below
  // shares the code and differs only in the message.
  EXPECT_EQ(refused.text(),
            R"({"code":"INVALID_INPUT","message":"Tài nguyên sai hash hoặc vượt giới hạn"})");

  IpcRequest missing = request("/write_resource_cache", pack);
  missing.headers = {{"Origin", "brelvo://localhost"},
                     {"Content-Type", "application/octet-stream"}};
  EXPECT_EQ(send(std::move(missing)).text(),
            R"({"code":"INVALID_INPUT","message":"Thiếu hash tài nguyên"})");

  HttpResponse read = send(request("/read_resource_cache", R"({"hash":")" + hash + R"("})"));
  // A miss is a success with no bytes, so a caller has to look at the length, not the status, to
  // know whether the pack was cached.
  EXPECT_EQ(read.status, 200);
  EXPECT_EQ(read.content_type, "application/octet-stream");
  EXPECT_EQ(read.text(), "") << "not cached: an empty byte reply";
}

TEST_F(IpcBridgeTest, ArgumentsThatAreNoJsonGetOneVietnameseSentence) {
  // The object is cut off after its colon, so parsing fails in the channel and the answer is the
  // same sentence a repeated member gets.
  HttpResponse refused = send(request("/list_designs", "{\"a\":"));
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.text(), "\"Đối số của lệnh không phải JSON hợp lệ.\"");
}

}  // namespace
}  // namespace brelvo::desktop
