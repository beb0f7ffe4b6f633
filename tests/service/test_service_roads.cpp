// The service's roads other than the maker, over the real builders (text,
// keycap and charm, timetable) and the real application states: each
// operation submitted through the handler, polled to its end, its mesh and
// every offered file fetched with their digests; refused bodies carry the
// builder's message.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <tuple>

#include "../desktop/dispatch_support.h"
#include "../native_maker/picture_support.h"
#include "../support/unzip.h"
#include "common/base64.h"
#include "common/sha256.h"
#include "final_job.h"
#include "native_text/text_catalog.h"
#include "service/character_3mf.h"
#include "service/publisher_service.h"
#include "timetable/timetable_catalog.h"

namespace brelvo::service {
namespace {

using json::Json;

// RoadRig puts this one value both in the service settings and in the Authorization header that
// send builds, so requests made through send are authorised. The two must stay equal.
const std::string kToken(64, 'r');
// Shared by the jobs of all the tests here; within a rig, jobs are told apart by their idempotency
// key, not by their project.
constexpr const char* kProject = "3b0c6a4e-2d1f-4e8a-9c7b-5a4d3e2f1a0b";

// The number is padded to twelve digits, so key_of(7) ends in 000000000007 and the text keeps the
// 36 characters of a UUID. With its closing zero that takes 37 of the 40 bytes. Within one rig the
// tests give each job a different number.
std::string key_of(int n) {
  char text[40];
  std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
  return text;
}

// The name is compared byte for byte, so its case must be that of the header as the service wrote
// it. The pointer leads into the response and dies with it: callers keep the response in a local
// variable. Null means the header is absent.
const std::string* find_header(const HttpResponse& response, std::string_view name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name) return &value;
  }
  return nullptr;
}

// Computed here from the bytes that came back, so comparing it with the header or with the job's
// digest ties those to the body actually delivered.
std::string hex_sha256(std::string_view bytes) {
  return sha256::hex_digest(bytes).value();
}

// The order of the members matters: they are built as declared, so the folder exists when the
// dispatcher's initialiser calls states(), and the dispatcher exists when the service is built
// from it. Destruction runs the other way, the service first and the folder last.
struct RoadRig {
  RoadRig()
      : dispatcher(testing::production_table(), states(), runtime),
        service(dispatcher, settings()) {}

  // Runs inside the dispatcher's initialiser, so it may use the folder but neither the dispatcher
  // nor the service. The resource directory is put in the environment, over any earlier value,
  // before the states are made.
  std::shared_ptr<ManagedStates> states() {
    ::setenv("BRELVO_RESOURCE_DIR", (std::string(BRELVO_BINARY_DIR) + "/resources").c_str(), 1);
    return testing::fresh_states(folder.path() / "data");
  }
  static ServiceSettings settings() {
    ServiceSettings settings;
    settings.token = kToken;
    return settings;
  }

  // Hands the request straight to the handler, with no socket between. It always adds the token; a
  // test that needs a request without one has to fill an HttpRequest itself.
  HttpResponse send(std::string method, std::string path, std::string body = "") {
    HttpRequest request;
    request.method = std::move(method);
    // The handler takes path and query apart, so "/v1/jobs/x/artifact?format=stl" becomes the path
    // "/v1/jobs/x/artifact" and the pair format, stl. One pair is all this splitting handles:
    // "a=1&b=2" would give a the value "1&b=2", and nothing is percent-decoded.
    if (auto question = path.find('?'); question != std::string::npos) {
      std::string query = path.substr(question + 1);
      auto equals = query.find('=');
      request.query.emplace(query.substr(0, equals), query.substr(equals + 1));
      // Cut after the query has been copied out, and before the path is moved into the request.
      path.resize(question);
    }
    request.path = std::move(path);
    request.headers.emplace_back("authorization", "Bearer " + kToken);
    request.body = std::move(body);
    return service.handle(request);
  }
  // A body that does not parse marks the test as failed but does not stop it: the caller gets a
  // null value, and its own checks then fail as well.
  Json json_of(const HttpResponse& response) {
    auto value = json::parse(response.body);
    EXPECT_TRUE(value.has_value()) << response.body.substr(0, 200);
    return value ? *value : Json();
  }
  // Returns as soon as the job is accepted, normally before it is built; the jobId in the answer
  // is what wait_for needs. Status 202 is expected, so bodies that should be refused at submit
  // must go through send instead.
  Json submit(const std::string& operation, Json parameters, int key, bool preview_only = false) {
    Json request = {
        {"schemaVersion", 1},         {"projectId", kProject},    {"revision", 2},
        {"operation", operation},     {"parameters", parameters}, {"idempotencyKey", key_of(key)},
        {"previewOnly", preview_only}};
    auto response = send("POST", "/v1/jobs", json::dump(request));
    EXPECT_EQ(response.status, 202) << response.body;
    return json_of(response);
  }
  // Polls until the job's status is final.
  Json wait_for(const std::string& id) {
    // Each round asks the handler anew for the job, so the value returned is the last status
    // answer, with its formats, its error or its artifact.
    return testing::wait_for_final_job([&] { return json_of(send("GET", "/v1/jobs/" + id)); });
  }

  testing::TempFolder folder;
  runtime::Runtime runtime;
  CommandDispatcher dispatcher;
  PublisherService service;
};

// Starts from the catalogue's own defaults and changes the one field for the text, so the request
// stays complete when the catalogue gains fields. Each call parses a fresh copy that a test may
// alter.
Json text_parameters(const std::string& name) {
  Json p = (*text_catalog::parse_catalog(text_catalog::catalog_text()))["defaults"];
  p["chu"] = name;
  return p;
}

// Serves both keycap and charm: the charm block is sent for either operation. The tests for bad
// bodies start from this valid one and spoil a single field, such as size or font, so the refusal
// can be laid to that field.
Json character_parameters(const std::string& text) {
  return {{"text", text},
          {"font", "BeVietnamProBold"},
          {"fontData", ""},
          {"size", 8},
          {"mode", "noi"},
          {"height", 0.8},
          {"bed", 256},
          {"gap", 3},
          {"baseColor", "#e8784c"},
          {"textColor", "#fff5e7"},
          {"charm",
           {{"dang", "om"},
            {"le", 1.6},
            {"han", 0.8},
            {"boGoc", 2},
            {"day", 8},
            {"lo",
             {{"d", 4},
              {"hinh", "tron"},
              {"goc", 0},
              {"lech", 0},
              {"lechZ", 0},
              {"slot", 0},
              {"huongSlot", "ngang"},
              {"vat", 0.6}}},
            {"upMat", false}}}};
}

// The settings are the catalogue's defaults with another title; the machine and the stickers stand
// beside the settings, not inside them.
Json timetable_parameters() {
  Json settings = (*timetable::parse_timetable_defaults())["defaults"];
  settings["tieuDe"]["chu"] = "LỚP 3A";
  return {{"settings", settings}, {"machine", "bambu"}, {"stickers", Json::object()}};
}

// Searching backwards from position 0 can only match at the very start, so this is a test of the
// prefix. These four bytes open a ZIP's first entry; an archive with no entries begins differently
// and would not pass.
bool is_zip(const std::string& bytes) {
  return bytes.rfind(std::string("PK\x03\x04", 4), 0) == 0;
}

TEST(ServiceRoads, TheCatalogueListsEveryRoadWithItsFormats) {
  RoadRig rig;
  Json catalog = rig.json_of(rig.send("GET", "/v1/catalog"));
  std::map<std::string, Json> formats;
  // Keyed by operation so that the order of the catalogue does not matter. A road that is not
  // listed reads as null below, which differs from an empty array, so image-assist has to be
  // present with no formats.
  for (const auto& road : catalog["operations"]) formats[road["operation"]] = road["formats"];
  EXPECT_EQ(formats["text-keychain"], Json::array({"stl", "3mf", "svg"}));
  EXPECT_EQ(formats["keycap"], Json::array({"stl", "3mf"}));
  EXPECT_EQ(formats["charm"], Json::array({"stl", "3mf"}));
  EXPECT_EQ(formats["timetable"], Json::array({"stl", "3mf"}));
  // The picture tools hand out a picture, no files.
  EXPECT_EQ(formats["image-assist"], Json::array());
  // The body is complete and well formed except for the operation's name, so the 400 and its text
  // are about the operation and not about a missing field.
  auto refused = rig.send("POST", "/v1/jobs",
                          json::dump(Json{{"schemaVersion", 1},
                                          {"projectId", kProject},
                                          {"revision", 0},
                                          {"operation", "video-assist"},
                                          {"parameters", Json::object()},
                                          {"idempotencyKey", key_of(90)}}));
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(rig.json_of(refused)["error"], "Thao tác không được hỗ trợ");
}

// Each road: a small real request built, its mesh, then every offered file
// with the digest header matching the bytes (and, for STL, the job's own
// artifact digest).
TEST(ServiceRoads, EachRoadBuildsAndHandsOutItsMeshAndFiles) {
  struct Case {
    std::string operation;
    Json parameters;
    std::vector<std::string> formats;
  };
  const std::vector<Case> cases = {
      {"text-keychain", text_parameters("Minh"), {"stl", "3mf", "svg"}},
      {"keycap", character_parameters("AB"), {"stl", "3mf"}},
      {"charm", character_parameters("C"), {"stl", "3mf"}},
      {"timetable", timetable_parameters(), {"stl", "3mf"}},
  };
  // The four roads share one service and run one after another with keys 1 to 4, so each job is
  // built in states the earlier ones have already used.
  RoadRig rig;
  int key = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.operation);
    Json job = rig.submit(c.operation, c.parameters, key++);
    ASSERT_TRUE(job["jobId"].is_string());
    const std::string id = job["jobId"];
    job = rig.wait_for(id);
    ASSERT_EQ(job["status"], "succeeded") << json::dump(job).substr(0, 400);
    EXPECT_EQ(job["formats"], Json(c.formats));
    EXPECT_EQ(job["operation"], c.operation);

    Json mesh = rig.json_of(rig.send("GET", "/v1/jobs/" + id + "/mesh"));
    ASSERT_TRUE(mesh["parts"].is_array());
    ASSERT_FALSE(mesh["parts"].empty());
    // Counts the coordinates of all parts together, nine to a triangle, for the size of the STL
    // below.
    std::size_t values = 0;
    for (const auto& part : mesh["parts"]) {
      EXPECT_TRUE(part["name"].is_string());
      EXPECT_TRUE(part["color"].is_string());
      ASSERT_FALSE(part["triangles"].empty());
      EXPECT_EQ(part["triangles"].size() % 9, 0u);
      values += part["triangles"].size();
    }
    // The client gets a flat list of parts; the grouping into print objects, which the 3MF writer
    // takes as its input, stays out of this answer.
    EXPECT_FALSE(mesh.contains("objects"));

    for (const auto& format : c.formats) {
      SCOPED_TRACE(format);
      auto file = rig.send("GET", "/v1/jobs/" + id + "/artifact?format=" + format);
      ASSERT_EQ(file.status, 200) << file.body.substr(0, 300);
      ASSERT_NE(find_header(file, "X-Artifact-SHA256"), nullptr);
      EXPECT_EQ(*find_header(file, "X-Artifact-SHA256"), hex_sha256(file.body));
      if (format == "stl") {
        // A binary STL is an 80-byte header, a 4-byte count and 50 bytes a triangle. A mesh of 108
        // values is 12 triangles, so 84 + 600 = 684 bytes. The division is exact as each part was
        // checked to be a multiple of nine, and the equality shows that the file holds as many
        // triangles as the mesh.
        EXPECT_EQ(file.body.size(), 84 + 50 * values / 9);
        EXPECT_EQ(job["artifact"]["sha256"], hex_sha256(file.body));
      } else if (format == "3mf") {
        EXPECT_TRUE(is_zip(file.body));
      } else {
        // The tag may stand anywhere, so an XML declaration before it is accepted.
        EXPECT_NE(file.body.find("<svg"), std::string::npos);
      }
    }
  }
}

// The picture tools' road runs the desktop's picture command with the
// shipped model (the test's folder carries the runtime and the models as an
// app's folder does): a real photo comes back twice as large as the mesh's
// only member, opaque, with no file offered; "sam" ends with the command's
// own message, as no segmentation model ships.
TEST(ServiceRoads, ThePictureToolsEnlargeAPhotoThroughThePictureCommand) {
  const auto photo = testing::fitted(
      testing::read_png("/usr/lib/python3/dist-packages/skimage/data/chelsea.png"), 24, 16);
  const Json image = testing::image_json(photo);
  RoadRig rig;
  Json job = rig.wait_for(
      rig.submit("image-assist", {{"action", "scale2x"}, {"image", image}}, 40)["jobId"]);
  ASSERT_EQ(job["status"], "succeeded") << json::dump(job).substr(0, 400);
  EXPECT_EQ(job["operation"], "image-assist");
  EXPECT_EQ(job["formats"], Json::array());
  const std::string id = job["jobId"];
  Json mesh = rig.json_of(rig.send("GET", "/v1/jobs/" + id + "/mesh"));
  // Exactly one member: the picture stands in for the mesh, with no list of parts beside it.
  ASSERT_EQ(mesh.size(), 1u);
  const Json& preview = mesh["preview"];
  EXPECT_EQ(preview["width"], 48);
  EXPECT_EQ(preview["height"], 32);
  auto rgba = base64::decode(preview["rgba"].get<std::string>());
  ASSERT_TRUE(rgba);
  ASSERT_EQ(rgba->size(), 48u * 32 * 4);
  // The alpha bytes are at 3, 7, 11 and so on, through 48 * 32 * 4 = 6144 bytes. The size is
  // asserted first, so the loop cannot pass by running over an empty picture.
  for (std::size_t i = 3; i < rgba->size(); i += 4) ASSERT_EQ((*rgba)[i], 255) << i;
  // This job succeeded, so asking for a format it does not offer is a bad request, 400; a failed
  // job answers the same question with 409.
  EXPECT_EQ(rig.send("GET", "/v1/jobs/" + id + "/artifact?format=stl").status, 400);

  // The request is accepted with 202 and fails only when the command runs, so the message is found
  // in the job and not in the answer to the submit.
  Json sam = rig.wait_for(rig.submit(
      "image-assist",
      {{"action", "sam"}, {"image", image}, {"points", Json::array({Json::array({4, 4, 1})})}},
      41)["jobId"]);
  EXPECT_EQ(sam["status"], "failed");
  EXPECT_EQ(sam["error"], "Không đọc được model ONNX \"sam-vision_encoder_fp16\"");
}

// The text builder keeps the last build only: a job's files come from the
// build it made, also once a later job has built another name.
TEST(ServiceRoads, AnEarlierTextJobStillGivesItsFiles) {
  RoadRig rig;
  Json first = rig.wait_for(rig.submit("text-keychain", text_parameters("An"), 6, true)["jobId"]);
  // Both jobs have to be final before the files are asked for: only then has the second name taken
  // the builder's place for the last build. The first job was a preview, so its files are still to
  // be made at that point.
  Json second = rig.wait_for(rig.submit("text-keychain", text_parameters("Binh"), 7)["jobId"]);
  ASSERT_EQ(first["status"], "succeeded");
  ASSERT_EQ(second["status"], "succeeded");
  for (const char* format : {"svg", "3mf"}) {
    auto file = rig.send(
        "GET", "/v1/jobs/" + first["jobId"].get<std::string>() + "/artifact?format=" + format);
    ASSERT_EQ(file.status, 200) << format << ": " << file.body.substr(0, 300);
    EXPECT_EQ(*find_header(file, "X-Artifact-SHA256"), hex_sha256(file.body));
  }
}

TEST(ServiceRoads, APreviewOnlyTextJobMakesItsStlWhenAsked) {
  RoadRig rig;
  Json job = rig.submit("text-keychain", text_parameters("An"), 5, true);
  job = rig.wait_for(job["jobId"]);
  ASSERT_EQ(job["status"], "succeeded") << json::dump(job).substr(0, 400);
  // Without an STL made at build time the status has no artifact entry, so the digest in the
  // download's header is the one to check against.
  EXPECT_FALSE(job.contains("artifact"));
  auto stl =
      rig.send("GET", "/v1/jobs/" + job["jobId"].get<std::string>() + "/artifact?format=stl");
  ASSERT_EQ(stl.status, 200) << stl.body.substr(0, 300);
  EXPECT_EQ(*find_header(stl, "X-Artifact-SHA256"), hex_sha256(stl.body));
}

// A body its builder could never read is refused at submit with the text
// the studio shows for it; one the builder refuses later ends the job as
// failed with the builder's own message, and nothing is offered for it.
TEST(ServiceRoads, BadBodiesAreRefusedWithTheirVietnameseText) {
  // Each body is a valid one with a single fault, except the charm's, which holds nothing but its
  // text.
  Json too_big = character_parameters("A");
  too_big["size"] = 1000;
  Json no_settings = timetable_parameters();
  no_settings.erase("settings");
  Json unknown_key = text_parameters("Minh");
  unknown_key["khongCo"] = 1;
  struct Case {
    std::string operation;
    Json parameters;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"keycap", too_big, "Thông số bộ ký tự không hợp lệ."},
      {"charm", Json{{"text", "A"}}, "Thông số bộ ký tự không hợp lệ."},
      {"timetable", no_settings, "Thông số thời khóa biểu không hợp lệ"},
      {"text-keychain", unknown_key, "Thông số không hỗ trợ: khongCo"},
  };
  RoadRig rig;
  int key = 20;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.operation);
    // Sent by hand rather than through submit, which would count the expected 400 as a failure.
    Json request = {{"schemaVersion", 1},
                    {"projectId", kProject},
                    {"revision", 2},
                    {"operation", c.operation},
                    {"parameters", c.parameters},
                    {"idempotencyKey", key_of(key++)}};
    auto refused = rig.send("POST", "/v1/jobs", json::dump(request));
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(rig.json_of(refused)["error"], c.error);
  }

  // A font the pack does not hold is the builder's to refuse.
  Json missing_font = character_parameters("A");
  missing_font["font"] = "KhongCoFont";
  // Here submit does expect 202: the name of the font passes the check of the body, and only the
  // builder, looking for the file with ".ttf" added, finds it missing.
  Json job = rig.wait_for(rig.submit("keycap", missing_font, 30)["jobId"]);
  EXPECT_EQ(job["status"], "failed");
  EXPECT_EQ(job["error"], "Không tìm thấy font KhongCoFont.ttf trong gói tài nguyên.");
  EXPECT_EQ(job["formats"], Json::array());
  const std::string id = job["jobId"];
  // The job is known but has no result to give, hence 409 for the mesh as well as for a file.
  EXPECT_EQ(rig.send("GET", "/v1/jobs/" + id + "/mesh").status, 409);
  EXPECT_EQ(rig.send("GET", "/v1/jobs/" + id + "/artifact?format=stl").status, 409);
}

// The page's table of failure sentences (web/src/native/failureTexts.json).
const Json& failure_table() {
  // Read once, at the first call, and kept for the whole run. A file that is missing or does not
  // parse leaves a null table, which is why the failure test looks at "codes" before anything
  // else.
  static const Json table = [] {
    std::ifstream in(std::string(BRELVO_SOURCE_DIR) + "/web/src/native/failureTexts.json");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return json::parse(text).value_or(Json());
  }();
  return table;
}

bool has_vietnamese_letter(std::string_view text) {
  // The letters of Vietnamese beyond ASCII are all in U+00C0..U+1EF9 (two
  // or three bytes in UTF-8, led by 0xC3..0xC6 or 0xE1 0xBA..0xBB).
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    // Plain char may be signed, and 0xC3 would then be negative and never reach the comparisons.
    // As unsigned bytes, "ư" is C6 B0 and is caught by its lead byte, while "ồ" is E1 BB 93 and
    // needs its second byte too.
    auto c = static_cast<unsigned char>(text[i]);
    auto next = static_cast<unsigned char>(text[i + 1]);
    if (c >= 0xC3 && c <= 0xC6) return true;
    if (c == 0xE1 && (next == 0xBA || next == 0xBB)) return true;
  }
  return false;
}

// What a user would read: a Vietnamese sentence, or a code (alone, with a
// detail, or with a sentence after it) or a reader text that the page
// shows as one of its sentences.
bool shown_in_vietnamese(const std::string& text) {
  // A code needs at least one underscore and may stand alone or be followed by ": " or ". " and
  // more text. "AB_C1: x" gives AB_C1 as the first group, the key looked up in the table.
  static const std::regex coded("^([A-Z][A-Z0-9]*(_[A-Z0-9]+)+)(: .*|\\. .*)?$");
  static const std::regex argument("^invalid args `[^`]*` for command `[^`]*`: .*$");
  std::smatch match;
  // The table alone decides for a text that begins with a code: a code it does not hold fails,
  // even when a Vietnamese sentence follows it.
  if (std::regex_match(text, match, coded))
    return failure_table()["codes"].contains(match[1].str());
  if (std::regex_match(text, argument)) return true;
  // A JSON library message may quote Vietnamese input back, so having such letters is not enough;
  // its marker rules the text out.
  return has_vietnamese_letter(text) && text.find("json.exception") == std::string::npos;
}

// Every pixel is (200, 0, 0, alpha), so 16 by 16 gives 1024 bytes before encoding. The width is
// widened before the multiplication, and an alpha of 0 makes a wholly clear picture.
Json solid_picture(int width, int height, std::uint8_t alpha = 255) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4, 0);
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    rgba[i] = 200;
    rgba[i + 3] = alpha;
  }
  return {{"width", width}, {"height", height}, {"rgba", base64::encode(rgba)}};
}

// Every failure the service can answer, from its own refusals to the
// builders' ones at the end of a job, reads as Vietnamese on the page.
TEST(ServiceFailures, EveryFailureReadsAsVietnamese) {
  ASSERT_TRUE(failure_table()["codes"].is_object());
  RoadRig rig;
  std::vector<std::pair<std::string, std::string>> texts;  // what, text
  // Collects the text for the check at the end of the test. The ASSERT leaves only this lambda, so
  // an answer without an error text fails the test but the other cases still run.
  auto note = [&](const std::string& what, const HttpResponse& response) {
    EXPECT_GE(response.status, 400) << what << ": " << response.body.substr(0, 200);
    Json body = rig.json_of(response);
    ASSERT_TRUE(body["error"].is_string()) << what;
    texts.emplace_back(what, body["error"]);
  };
  // Unlike the rig's submit it only writes the body, so the caller can accept either a refusal or
  // a 202.
  auto request_of = [&](const std::string& operation, Json parameters, int key) {
    return json::dump(Json{{"schemaVersion", 1},
                           {"projectId", kProject},
                           {"revision", 2},
                           {"operation", operation},
                           {"parameters", std::move(parameters)},
                           {"idempotencyKey", key_of(key)}});
  };

  // The service's own refusals.
  note("unknown path", rig.send("GET", "/v1/nothing"));
  note("wrong method", rig.send("DELETE", "/v1/catalog"));
  note("not JSON", rig.send("POST", "/v1/jobs", "{"));
  // Correct JSON by its grammar, but 1e400 is beyond the largest double, about 1.8e308.
  note("a number past floats", rig.send("POST", "/v1/jobs", "{\"revision\": 1e400}"));
  // The length is given because a string made from the literal alone would end at the zero byte
  // and send just "{}".
  note("a zero byte", rig.send("POST", "/v1/jobs", std::string("{}\0", 3)));
  note("malformed job", rig.send("POST", "/v1/jobs", "{\"schemaVersion\": 2}"));
  note("unknown operation", rig.send("POST", "/v1/jobs", request_of("teapot", Json::object(), 1)));
  note("unknown job", rig.send("GET", "/v1/jobs/none"));
  note("unknown job's file", rig.send("GET", "/v1/jobs/none/artifact?format=stl"));
  {
    // Built without send, which would add the Authorization header.
    HttpRequest no_token;
    no_token.method = "GET";
    no_token.path = "/v1/catalog";
    note("no token", rig.service.handle(no_token));
  }

  // Bodies refused at submit, one road after another.
  Json maker_no_mode = {{"image", solid_picture(16, 16)}, {"values", Json::object()}};
  Json text_unknown = text_parameters("An");
  text_unknown["khongCo"] = 1;
  note("maker body", rig.send("POST", "/v1/jobs", request_of("maker", maker_no_mode, 2)));
  note("text body", rig.send("POST", "/v1/jobs", request_of("text-keychain", text_unknown, 3)));
  note("charm body", rig.send("POST", "/v1/jobs", request_of("charm", Json{{"text", 1}}, 4)));
  note("timetable body",
       rig.send("POST", "/v1/jobs", request_of("timetable", Json{{"machine", "x"}}, 5)));

  // Jobs their builders refuse, each ending as failed with its text.
  Json tiny = {{"mode", "keychain"}, {"values", Json::object()}, {"image", solid_picture(4, 4)}};
  Json teapot = {{"mode", "teapot"}, {"values", Json::object()}, {"image", solid_picture(16, 16)}};
  // The picture has the 1024 bytes of 16 by 16 but claims a width of 17, which would need 17 * 16
  // * 4 = 1088.
  Json short_pixels = tiny;
  short_pixels["image"] = solid_picture(16, 16);
  short_pixels["image"]["width"] = 17;
  Json clear = {
      {"mode", "keychain"}, {"values", Json::object()}, {"image", solid_picture(16, 16, 0)}};
  Json unknown_field = {
      {"mode", "keychain"}, {"values", {{"khongCo", 1}}}, {"image", solid_picture(16, 16)}};
  // A well-formed SVG root with no shape in it, so parsing alone finds nothing wrong.
  Json empty_svg = text_parameters("An");
  empty_svg["svgData"] = "<svg xmlns=\"http://www.w3.org/2000/svg\"/>";
  Json big_font = text_parameters("An");
  // 9 MiB of a valid base64 letter, so it is the length and not the alphabet that is at fault.
  big_font["fontData"] = std::string(9 * 1024 * 1024, 'A');
  Json text_kind = text_parameters("An");
  text_kind["chu"] = 5;
  Json missing_font = character_parameters("A");
  missing_font["font"] = "KhongCoFont";
  Json timetable_unknown = timetable_parameters();
  timetable_unknown["settings"]["khongCo"] = 1;
  Json timetable_bad = timetable_parameters();
  timetable_bad["settings"]["ngay"]["so"] = 8;
  // Each entry is a label for the messages, the operation and its parameters. Whether the submit
  // or the builder refuses an entry is left open; the loop takes either.
  const std::vector<std::tuple<std::string, std::string, Json>> failing = {
      {"tiny picture", "maker", tiny},
      {"unknown mode", "maker", teapot},
      {"pixels that do not fill the picture", "maker", short_pixels},
      {"a clear picture", "maker", clear},
      {"unknown maker field", "maker", unknown_field},
      {"empty SVG", "text-keychain", empty_svg},
      {"font over the request limit", "text-keychain", big_font},
      {"text of the wrong kind", "text-keychain", text_kind},
      {"font not in the pack", "keycap", missing_font},
      {"unknown timetable field", "timetable", timetable_unknown},
      {"timetable value out of range", "timetable", timetable_bad},
      {"picture without an action", "image-assist", Json{{"image", solid_picture(16, 16)}}},
      {"points for an enlargement", "image-assist",
       Json{{"action", "scale2x"},
            {"image", solid_picture(16, 16)},
            {"points", Json::array({Json::array({1, 1, 1})})}}},
      {"an unknown picture action", "image-assist",
       Json{{"action", "scale4x"}, {"image", solid_picture(16, 16)}}},
  };
  int key = 10;
  for (const auto& [what, operation, parameters] : failing) {
    auto submitted = rig.send("POST", "/v1/jobs", request_of(operation, parameters, key++));
    // Refused at once: there is no job to poll, and the answer itself holds the text.
    if (submitted.status != 202) {
      note(what + " (at submit)", submitted);
      continue;
    }
    Json job = rig.wait_for(rig.json_of(submitted)["jobId"]);
    EXPECT_EQ(job["status"], "failed") << what;
    ASSERT_TRUE(job["error"].is_string()) << what;
    texts.emplace_back(what, job["error"]);
    // A job that fails in its builder adds three texts: its own error, then the refusals of its
    // mesh and of its file.
    const std::string id = job["jobId"];
    note(what + ": its mesh", rig.send("GET", "/v1/jobs/" + id + "/mesh"));
    note(what + ": its file", rig.send("GET", "/v1/jobs/" + id + "/artifact?format=stl"));
  }
  // A finished job asked for a format it does not offer.
  Json built = rig.wait_for(rig.submit("charm", character_parameters("C"), key++)["jobId"]);
  ASSERT_EQ(built["status"], "succeeded");
  note("format not offered",
       rig.send("GET", "/v1/jobs/" + built["jobId"].get<std::string>() + "/artifact?format=svg"));

  // Guards against a list that is quietly too short. The fixed requests give 15 texts and the 14
  // entries above give one each if refused at submit, 29 in all; each job that fails in its
  // builder adds two more, so at least one must get that far.
  ASSERT_GT(texts.size(), 30u);
  for (const auto& [what, text] : texts) {
    EXPECT_TRUE(shown_in_vietnamese(text)) << what << ": " << text;
  }
}

using testing::unzip;

// Callers end the word with a space so that longer tags are not counted: "<triangle " skips
// "<triangles>", and "<component " skips "<components>".
std::size_t count_of(const std::string& text, std::string_view word) {
  std::size_t count = 0;
  for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++count;
  return count;
}

// What Bambu Studio loads of a 3MF, read by the rules of its loader
// (tests/support/slicer_project.mjs); settings that do not load as the
// presets they name fail here.
Json slicer_loads(const std::string& package) {
  // The process id keeps test processes that run at the same time from overwriting each other's
  // package.
  const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                     ("brelvo-character-" + std::to_string(::getpid()) + ".3mf");
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before node opens it.
  std::ofstream(file, std::ios::binary) << package;
  const std::string command = "/usr/bin/node " + std::string(BRELVO_SOURCE_DIR) +
                              "/tests/support/slicer_project.mjs " + file.string();
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
      out.append(buffer, n);
    ::pclose(pipe);
  }
  // Safe to delete here because pclose has waited for the script to end.
  std::filesystem::remove(file);
  // Parses without throwing: when the script could not start or printed something else, the value
  // is not an object and the callers' own assertion reports it.
  Json project = Json::parse(out, nullptr, false);
  if (project.is_object()) EXPECT_EQ(project["settingsFaults"], Json::array()) << out;
  return project;
}

// The character 3MF: each part a mesh object of its own in its colour (one
// triangle collapsed by the 4-decimal rounding left out, a part left
// without triangles left out), each print object an object of components
// naming them, one colour per distinct colour whatever its case, beds as
// plates. A slicer loads each print object with its parts, each on the
// filament of its colour.
TEST(Character3mf, WritesEachPartAsAMeshObjectOfItsPrintObject) {
  // Two triangles, 18 numbers. In the next array the first triangle has corners at x = 0 and x =
  // 0.00001, which both round to 0.0000, so it collapses and one triangle is left. In the third
  // array all three corners round to the origin, so nothing is left of that part.
  Json cube_half = Json::array({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1});
  Json collapsed = Json::array({0, 0, 0, 0.00001, 0, 0, 0, 1, 0, 0, 0, 0, 2, 0, 0, 0, 2, 0});
  Json gone = Json::array({0, 0, 0, 0.00001, 0, 0, 0, 0.00002, 0});
  Json objects =
      Json::array({{{"name", "A"},
                    {"plate", 0},
                    {"parts",
                     {{{"name", "Thân"}, {"color", "#e8784c"}, {"triangles", cube_half}},
                      {{"name", "Chữ <A>"}, {"color", "#fff5e7"}, {"triangles", cube_half}}}}},
                   {{"name", "B"},
                    {"plate", 1},
                    {"parts",
                     {{{"name", "Thân"}, {"color", "#E8784C"}, {"triangles", collapsed}},
                      {{"name", "Vụn"}, {"color", "#000000"}, {"triangles", gone}}}}}});
  auto file = write_character_3mf(objects, "kestrum-keycap");
  ASSERT_TRUE(file.has_value()) << file.error();
  auto files = unzip(*file);
  std::vector<std::string> names;
  for (const auto& [name, content] : files) names.push_back(name);
  // The names stand in byte order, where capitals come before '[', '_' and small letters; this is
  // why Slic3r_PE_model precedes model_settings.
  EXPECT_EQ(names, (std::vector<std::string>{"3D/3dmodel.model", "Metadata/Slic3r_PE_model.config",
                                             "Metadata/model_settings.config",
                                             "[Content_Types].xml", "_rels/.rels"}));
  const std::string& model = files["3D/3dmodel.model"];
  // A brings two meshes and B one, as its second part vanishes: 2 + 2 + 1 = 5 triangles and three
  // components. The colours are two, since "#E8784C" joins "#e8784c" and the black goes with its
  // part.
  EXPECT_EQ(count_of(model, "<mesh>"), 3u);
  EXPECT_EQ(count_of(model, "<triangle "), 5u);
  EXPECT_EQ(count_of(model, "<base "), 2u);
  EXPECT_EQ(count_of(model, "<component "), 3u);
  EXPECT_EQ(count_of(model, "<item "), 2u);
  // The colours take id 1, A's parts 2 and 3, A itself 4, B's part 5 and B 6, so each print object
  // follows its parts and the build items name 4 and 6. The index 1 is the second colour, counted
  // from zero.
  EXPECT_NE(
      model.find("<object id=\"3\" type=\"model\" pid=\"1\" pindex=\"1\" name=\"Chữ &lt;A&gt;\">"),
      std::string::npos);
  EXPECT_NE(model.find("<component objectid=\"2\"/>\n    <component objectid=\"3\"/>"),
            std::string::npos);
  EXPECT_NE(model.find("<item objectid=\"4\"/>\n  <item objectid=\"6\"/>"), std::string::npos);
  EXPECT_NE(model.find("<metadata name=\"Title\">kestrum-keycap</metadata>"), std::string::npos);
  EXPECT_EQ(count_of(files["Metadata/model_settings.config"], "<plate>"), 2u);
  EXPECT_EQ(count_of(files["Metadata/Slic3r_PE_model.config"], "<volume "), 3u);

  Json loaded = slicer_loads(*file);
  ASSERT_TRUE(loaded.is_object() && loaded.contains("objects")) << loaded.dump();
  // For each part as loaded: its print object, its name, its filament, the colour and the number
  // of triangles. Filaments count from one, so colour index 1 in the model is filament 2 here.
  std::vector<std::tuple<std::string, std::string, long long, std::string, long long>> parts;
  for (const auto& object : loaded["objects"]) {
    for (const auto& part : object["parts"]) {
      parts.emplace_back(object["name"], part["name"], part["extruder"], part["colour"],
                         part["triangles"]);
    }
  }
  // B's one part prints on its object's filament, as every single part.
  EXPECT_EQ(parts, (decltype(parts){{"A", "Thân", 1, "#E8784C", 2},
                                    {"A", "Chữ <A>", 2, "#FFF5E7", 2},
                                    {"B", "Thân", 1, "#E8784C", 1}}));
}

// Corners a hair either side of zero round to the same 4 decimals, "-0.0000"
// and "0.0000": one vertex, so that the tetrahedron stays one closed mesh.
TEST(Character3mf, CornersAHairEitherSideOfZeroAreOneVertex) {
  const double corners[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const int faces[4][3] = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
  Json triangles = Json::array();
  for (const auto& face : faces) {
    for (int corner : face) {
      for (double value : corners[corner]) {
        // The size of the array is the index of the value being added: even places get -1e-5 and
        // odd ones +1e-5. Nine values make a face, so corner 0 starts at index 0 in the first face
        // and at 9 in the second, and its signs come out reversed.
        triangles.push_back(value != 0 ? value : (triangles.size() % 2 ? 1e-5 : -1e-5));
      }
    }
  }
  // The part has no name and the object no plate; the writer has to accept both being left out.
  Json objects =
      Json::array({{{"name", "A"}, {"parts", {{{"color", "#000000"}, {"triangles", triangles}}}}}});
  auto file = write_character_3mf(objects, "kestrum-keycap");
  ASSERT_TRUE(file.has_value()) << file.error();
  const std::string model = unzip(*file)["3D/3dmodel.model"];
  // Twelve face corners come down to four shared vertices. Corners split by their sign would give
  // more, and the faces would no longer meet at common edges.
  EXPECT_EQ(count_of(model, "<vertex "), 4u);
  EXPECT_EQ(count_of(model, "<triangle "), 4u);
  EXPECT_EQ(count_of(model, "\"-0\""), 0u);
}

TEST(Character3mf, AnEmptyOrBrokenObjectListIsRefused) {
  EXPECT_FALSE(write_character_3mf(Json::array(), "kestrum-keycap").has_value());
  // Two numbers are not a whole triangle of nine.
  Json broken =
      Json::array({{{"name", "A"}, {"parts", {{{"color", "#000000"}, {"triangles", {1, 2}}}}}}});
  EXPECT_FALSE(write_character_3mf(broken, "kestrum-keycap").has_value());
  // The one triangle rounds away to nothing. A vanished part is merely left out when others
  // remain, as in the first test of the writer, but here the file would hold no mesh at all.
  Json collapsed = Json::array(
      {{{"name", "A"},
        {"parts",
         {{{"color", "#000000"}, {"triangles", {0, 0, 0, 0.00001, 0, 0, 0, 0.00002, 0}}}}}}});
  EXPECT_FALSE(write_character_3mf(collapsed, "kestrum-keycap").has_value());
}

}  // namespace
}  // namespace brelvo::service
