// The publisher service's endpoints, driven through its request handler
// with real maker builds behind them.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>

#include "native_js_node/geometry_host.h"
#include "service_rig.h"

namespace brelvo {
namespace {

using testing::job_request;
using testing::kServiceToken;
using testing::ServiceRig;

const std::string* find_header(const service::HttpResponse& response, std::string_view name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name) return &value;
  }
  return nullptr;
}

TEST(ServiceAccess, StatusCodesOfRequestsThatNeverReachABuild) {
  ServiceRig rig;
  struct Case {
    const char* what;
    std::string method;
    std::string path;
    std::optional<std::string> token;
    std::string body;
    int status;
  };
  const std::vector<Case> cases = {
      {"no token", "GET", "/v1/catalog", std::nullopt, "", 401},
      {"wrong token", "GET", "/v1/catalog", std::string(64, 'b'), "", 401},
      {"token prefix only", "GET", "/v1/catalog", kServiceToken.substr(0, 63), "", 401},
      {"token with more after it", "GET", "/v1/catalog", kServiceToken + "a", "", 401},
      {"jobs without token", "POST", "/v1/jobs", std::nullopt, "{}", 401},
      {"job poll without token", "GET", "/v1/jobs/x", std::nullopt, "", 401},
      {"catalogue", "GET", "/v1/catalog", kServiceToken, "", 200},
      {"policy needs no token", "GET", "/template-libraries/experience.json", std::nullopt, "",
       200},
      {"no template library", "GET", "/template-libraries/index.json", std::nullopt, "", 404},
      {"climbing out of the templates", "GET", "/template-libraries/../service-token", std::nullopt,
       "", 404},
      {"unknown path", "GET", "/v2/catalog", kServiceToken, "", 404},
      {"catalogue by POST", "POST", "/v1/catalog", kServiceToken, "{}", 405},
      {"jobs by GET", "GET", "/v1/jobs", kServiceToken, "", 405},
      {"body not JSON", "POST", "/v1/jobs", kServiceToken, "{", 400},
      {"unknown job", "GET", "/v1/jobs/nope", kServiceToken, "", 404},
      {"mesh of unknown job", "GET", "/v1/jobs/nope/mesh", kServiceToken, "", 404},
      {"cancel of unknown job", "POST", "/v1/jobs/nope/cancel", kServiceToken, "{}", 404},
      {"unknown job action", "GET", "/v1/jobs/nope/parts", kServiceToken, "", 404},
  };
  for (const Case& c : cases) {
    auto response = rig.send(c.method, c.path, c.body, c.token);
    EXPECT_EQ(response.status, c.status) << c.what << ": " << response.body;
    if (c.status >= 400) {
      EXPECT_TRUE(rig.json_of(response).contains("error")) << c.what;
    }
    ASSERT_NE(find_header(response, "Access-Control-Allow-Origin"), nullptr) << c.what;
  }
}

TEST(ServiceAccess, TemplateRuntimesAreServedFromTheirFolderOnly) {
  namespace fs = std::filesystem;
  std::string pattern = (fs::temp_directory_path() / "brelvo-runtime-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path folder = pattern;
  fs::create_directories(folder / "runtime" / "plyform");
  std::ofstream(folder / "runtime" / "plyform" / "model.js") << "export {}";
  std::ofstream(folder / "runtime" / "scad.wasm") << "wasm";
  std::ofstream(folder / "secret.txt") << "outside";
  fs::create_directories(folder / "outside");
  std::ofstream(folder / "outside" / "passwd") << "outside";
  // Links to outside the folder, as a folder on the way and as the file
  // itself, and a FIFO, which must not hold a reader waiting for a writer.
  fs::create_directory_symlink(folder / "outside", folder / "runtime" / "etc_link");
  fs::create_directory_symlink(folder / "outside", folder / "runtime" / "plyform" / "deeper");
  fs::create_symlink(folder / "secret.txt", folder / "runtime" / "secret.js");
  ASSERT_EQ(::mkfifo((folder / "runtime" / "pipe.js").c_str(), 0600), 0);

  service::ServiceSettings settings = ServiceRig::defaults();
  settings.runtime_dir = folder / "runtime";
  settings.template_dir = folder / "runtime";
  ServiceRig rig(settings);
  struct Case {
    const char* path;
    int status;
    const char* content_type;
  };
  const std::vector<Case> cases = {
      {"/template-runtime/plyform/model.js", 200, "text/javascript"},
      {"/template-runtime/scad.wasm", 200, "application/wasm"},
      {"/template-runtime/plyform/missing.js", 404, nullptr},
      {"/template-runtime/../secret.txt", 404, nullptr},
      {"/template-runtime/plyform", 404, nullptr},
      {"/template-runtime", 404, nullptr},
      {"/template-runtime/etc_link/passwd", 404, nullptr},
      {"/template-runtime/plyform/deeper/passwd", 404, nullptr},
      {"/template-runtime/secret.js", 404, nullptr},
      {"/template-runtime/pipe.js", 404, nullptr},
      {"/template-libraries/etc_link/passwd", 404, nullptr},
      {"/template-libraries/plyform/model.js", 200, "application/octet-stream"},
  };
  for (const Case& c : cases) {
    auto response = rig.send("GET", c.path, "", std::nullopt);
    EXPECT_EQ(response.status, c.status) << c.path;
    if (c.content_type) {
      EXPECT_EQ(response.content_type, c.content_type) << c.path;
    }
  }
  EXPECT_EQ(rig.send("GET", "/template-runtime/plyform/model.js", "", std::nullopt).body,
            "export {}");
  EXPECT_EQ(rig.send("POST", "/template-runtime/scad.wasm", "", std::nullopt).status, 405);
  ServiceRig without;
  EXPECT_EQ(without.send("GET", "/template-runtime/scad.wasm", "", std::nullopt).status, 404);
  fs::remove_all(folder);
}

TEST(ServiceAccess, PreflightAnswersWithoutTokenAndExposesTheDigestHeader) {
  ServiceRig rig;
  auto response = rig.send("OPTIONS", "/v1/jobs", "", std::nullopt);
  EXPECT_EQ(response.status, 204);
  ASSERT_NE(find_header(response, "Access-Control-Allow-Headers"), nullptr);
  EXPECT_NE(find_header(response, "Access-Control-Allow-Headers")->find("Authorization"),
            std::string::npos);
  EXPECT_EQ(*find_header(response, "Access-Control-Expose-Headers"), "X-Artifact-SHA256");
}

TEST(ServiceAccess, BodiesOverTheLimitAreRefusedBeforeReading) {
  service::ServiceSettings settings = ServiceRig::defaults();
  settings.max_body_bytes = 1000;
  ServiceRig rig(settings);
  EXPECT_EQ(rig.send("POST", "/v1/jobs", std::string(1001, ' ')).status, 413);
  // Within the limit the body is read (and refused for what it says).
  EXPECT_EQ(rig.send("POST", "/v1/jobs", std::string(1000, ' ')).status, 400);
}

TEST(ServiceCatalog, NamesTheOperationsAndThePreviewCapability) {
  ServiceRig rig;
  json::Json catalog = rig.json_of(rig.send("GET", "/v1/catalog"));
  EXPECT_EQ(catalog["capabilities"]["geometryPreview"], true);
  ASSERT_EQ(catalog["operations"].size(), 6u);
  EXPECT_EQ(catalog["operations"][0]["operation"], "maker");

  json::Json policy =
      rig.json_of(rig.send("GET", "/template-libraries/experience.json", "", std::nullopt));
  EXPECT_EQ(policy["schemaVersion"], 1);
  EXPECT_EQ(policy["applications"]["settings"], "enabled");
  EXPECT_EQ(policy["applications"]["maker"], "enabled");
  EXPECT_EQ(policy["applications"]["timetable"], "enabled");
  EXPECT_EQ(policy["applications"]["plyform:keepsake"], "enabled");
  EXPECT_EQ(policy["products"], json::Json::parse(R"(["keycap","charm","timetable"])"));
}

TEST(ServiceJobs, SubmitRefusesMalformedRequests) {
  ServiceRig rig;
  const json::Json good = job_request(json::Json::object());
  auto with = [&](const char* key, json::Json value) {
    json::Json request = good;
    request[key] = std::move(value);
    return request;
  };
  auto without = [&](const char* key) {
    json::Json request = good;
    request.erase(key);
    return request;
  };
  const std::vector<std::pair<const char*, json::Json>> cases = {
      {"schema 2", with("schemaVersion", 2)},
      {"project id no UUID", with("projectId", "project")},
      {"negative revision", with("revision", -1)},
      {"revision past safe integers", with("revision", 9007199254740992ull)},
      {"parameters not an object", with("parameters", json::Json::array())},
      {"idempotency key missing", without("idempotencyKey")},
      {"preview wish not boolean", with("previewOnly", "yes")},
      {"unknown member", with("priority", 1)},
      {"unknown operation", with("operation", "teapot")},
      {"not an object", json::Json::array()},
  };
  for (const auto& [what, request] : cases) {
    auto response = rig.send("POST", "/v1/jobs", json::dump(request));
    EXPECT_EQ(response.status, 400) << what << ": " << response.body;
  }
}

TEST(ServiceJobs, AKeychainBuildGivesItsMeshAndFilesWithTheirDigests) {
  ServiceRig rig;
  auto submitted =
      rig.send("POST", "/v1/jobs", json::dump(job_request(testing::keychain_parameters())));
  ASSERT_EQ(submitted.status, 202) << submitted.body;
  json::Json job = rig.json_of(submitted);
  EXPECT_EQ(job["projectId"], testing::kProjectA);
  EXPECT_EQ(job["revision"], 3);
  const std::string id = job["jobId"];

  job = rig.wait_for(id);
  ASSERT_EQ(job["status"], "succeeded") << json::dump(job);
  EXPECT_EQ(job["formats"], json::Json::array({"stl", "3mf", "svg"}));
  ASSERT_TRUE(job["artifact"]["sha256"].is_string());

  json::Json mesh = rig.json_of(rig.send("GET", "/v1/jobs/" + id + "/mesh"));
  ASSERT_FALSE(mesh["parts"].empty());
  std::size_t floats = 0;
  for (const auto& part : mesh["parts"]) {
    EXPECT_TRUE(part["name"].is_string());
    EXPECT_EQ(part["triangles"].size() % 9, 0u);
    floats += part["triangles"].size();
  }
  EXPECT_TRUE(mesh.contains("palette"));
  EXPECT_TRUE(mesh.contains("preview"));

  // The STL: the digest header, the job's artifact digest and the bytes agree.
  auto stl = rig.send("GET", "/v1/jobs/" + id + "/artifact?format=stl");
  ASSERT_EQ(stl.status, 200) << stl.body;
  EXPECT_EQ(stl.body.size(), 84 + 50 * floats / 9);
  ASSERT_NE(find_header(stl, "X-Artifact-SHA256"), nullptr);
  EXPECT_EQ(*find_header(stl, "X-Artifact-SHA256"), testing::hex_sha256(stl.body));
  EXPECT_EQ(job["artifact"]["sha256"], testing::hex_sha256(stl.body));

  EXPECT_EQ(rig.send("GET", "/v1/jobs/" + id + "/artifact?format=obj").status, 400);
  EXPECT_EQ(rig.send("GET", "/v1/jobs/" + id + "/artifact").status, 400);

  // The same idempotency key answers the same job.
  json::Json again = rig.json_of(
      rig.send("POST", "/v1/jobs", json::dump(job_request(testing::keychain_parameters()))));
  EXPECT_EQ(again["jobId"], id);
}

TEST(ServiceJobs, ProgramFilesComeFromTheMakerProgramsExportOfTheBuild) {
  ServiceRig rig;
  auto submitted =
      rig.send("POST", "/v1/jobs", json::dump(job_request(testing::waiting_parameters(0))));
  json::Json job = rig.wait_for(rig.json_of(submitted)["jobId"]);
  ASSERT_EQ(job["status"], "succeeded") << json::dump(job);
  const std::string id = job["jobId"];
  for (const char* format : {"3mf", "svg"}) {
    auto file = rig.send("GET", "/v1/jobs/" + id + "/artifact?format=" + format);
    ASSERT_EQ(file.status, 200) << format << ": " << file.body;
    EXPECT_EQ(file.body.size(), 16u) << format;
    EXPECT_EQ(*find_header(file, "X-Artifact-SHA256"), testing::hex_sha256(file.body)) << format;
  }
}

// The maker holds one build at a time, yet every job that succeeded gives
// each format it lists, also after the builds that came after it, and to
// clients that fetch them at the same time.
TEST(ServiceJobs, FourMakerJobsEachGiveEveryFormatTheyList) {
  ServiceRig rig;
  std::vector<std::string> ids;
  for (int key = 1; key <= 4; ++key) {
    auto submitted =
        rig.send("POST", "/v1/jobs", json::dump(job_request(testing::waiting_parameters(0), key)));
    ASSERT_EQ(submitted.status, 202) << submitted.body;
    ids.push_back(rig.json_of(submitted)["jobId"]);
  }
  for (const auto& id : ids) ASSERT_EQ(rig.wait_for(id)["status"], "succeeded");
  std::vector<std::thread> clients;
  std::vector<std::vector<service::HttpResponse>> files(ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    clients.emplace_back([&, i] {
      for (const char* format : {"stl", "3mf", "svg"}) {
        files[i].push_back(rig.send("GET", "/v1/jobs/" + ids[i] + "/artifact?format=" + format));
      }
    });
  }
  for (auto& client : clients) client.join();
  for (std::size_t i = 0; i < ids.size(); ++i) {
    ASSERT_EQ(files[i].size(), 3u);
    for (const auto& file : files[i]) {
      ASSERT_EQ(file.status, 200) << "job " << i << ": " << file.body;
      EXPECT_EQ(*find_header(file, "X-Artifact-SHA256"), testing::hex_sha256(file.body));
    }
  }
}

// Past the newest sixteen, a finished job gives up what only its builder
// could make again (its picture is dropped), and says so in its record.
TEST(ServiceJobs, OldJobsListOnlyTheFilesTheyCanStillGive) {
  service::ServiceSettings settings = ServiceRig::defaults();
  settings.max_queued_jobs = 20;
  ServiceRig rig(settings);
  std::vector<std::string> ids;
  for (int key = 1; key <= 17; ++key) {
    auto submitted =
        rig.send("POST", "/v1/jobs", json::dump(job_request(testing::waiting_parameters(0), key)));
    ASSERT_EQ(submitted.status, 202) << submitted.body;
    ids.push_back(rig.json_of(submitted)["jobId"]);
  }
  for (const auto& id : ids) ASSERT_EQ(rig.wait_for(id)["status"], "succeeded");
  EXPECT_EQ(rig.json_of(rig.send("GET", "/v1/jobs/" + ids[0]))["formats"],
            json::Json::array({"stl"}));
  EXPECT_EQ(rig.send("GET", "/v1/jobs/" + ids[0] + "/artifact?format=3mf").status, 400);
  EXPECT_EQ(rig.send("GET", "/v1/jobs/" + ids[0] + "/artifact?format=stl").status, 200);
  EXPECT_EQ(rig.json_of(rig.send("GET", "/v1/jobs/" + ids[1]))["formats"],
            json::Json::array({"stl", "3mf", "svg"}));
  EXPECT_EQ(rig.send("GET", "/v1/jobs/" + ids[1] + "/artifact?format=svg").status, 200);
}

TEST(ServiceJobs, MakerBodiesAreCheckedAtSubmitWithTheStudiosText) {
  ServiceRig rig;
  json::Json no_mode = testing::keychain_parameters();
  no_mode.erase("mode");
  json::Json no_rgba = testing::keychain_parameters();
  no_rgba["image"].erase("rgba");
  json::Json unknown = testing::keychain_parameters();
  unknown["mauNen"] = "#ffffff";
  json::Json wrong_kind = testing::keychain_parameters();
  wrong_kind["edits"] = "none";
  int key = 40;
  for (const json::Json& parameters : {no_mode, no_rgba, unknown, wrong_kind}) {
    auto refused = rig.send("POST", "/v1/jobs", json::dump(job_request(parameters, key++)));
    EXPECT_EQ(refused.status, 400) << refused.body;
    EXPECT_EQ(rig.json_of(refused)["error"], "Thiết kế Maker không hợp lệ");
  }
}

TEST(ServiceJobs, AFailedBuildCarriesTheBuildersMessage) {
  ServiceRig rig;
  // The stand-in program answers a result the builder refuses.
  json::Json parameters = testing::waiting_parameters(0);
  parameters["values"]["fixtureBad"] = true;
  auto submitted = rig.send("POST", "/v1/jobs", json::dump(job_request(parameters)));
  ASSERT_EQ(submitted.status, 202);
  json::Json job = rig.wait_for(rig.json_of(submitted)["jobId"]);
  EXPECT_EQ(job["status"], "failed");
  EXPECT_EQ(job["error"], "INVALID_NATIVE_MAKER_OUTPUT");
  EXPECT_EQ(rig.send("GET", "/v1/jobs/" + job["jobId"].get<std::string>() + "/mesh").status, 409);
}

TEST(ServiceJobs, OneJobOfAKindRunsAndTheQueueBehindItIsSmall) {
  service::ServiceSettings settings = ServiceRig::defaults();
  settings.max_queued_jobs = 2;
  ServiceRig rig(settings);
  std::vector<std::string> ids;
  auto status_of = [&](const std::string& id) -> std::string {
    return rig.json_of(rig.send("GET", "/v1/jobs/" + id))["status"];
  };
  for (int key = 1; key <= 3; ++key) {
    // The first build runs until it is cancelled.
    const int wait = key == 1 ? 600'000 : 1;
    const auto delivered = native_js::request_counts().delivered;
    auto response = rig.send("POST", "/v1/jobs",
                             json::dump(job_request(testing::waiting_parameters(wait), key)));
    ASSERT_EQ(response.status, 202) << response.body;
    ids.push_back(rig.json_of(response)["jobId"]);
    if (key == 1) {
      // The first one is in the builder's program before the others are
      // queued: a job shown "running" may not yet hold the builder, and a
      // cancel then would find no build to stop.
      ASSERT_TRUE(
          testing::eventually([&] { return native_js::request_counts().delivered > delivered; }));
      EXPECT_EQ(status_of(ids[0]), "running");
    }
  }
  auto full =
      rig.send("POST", "/v1/jobs", json::dump(job_request(testing::waiting_parameters(1), 4)));
  EXPECT_EQ(full.status, 429);
  EXPECT_EQ(status_of(ids[1]), "queued");

  // A queued job cancels at once; the running one stops its build.
  EXPECT_EQ(rig.json_of(rig.send("POST", "/v1/jobs/" + ids[2] + "/cancel", "{}"))["status"],
            "cancelled");
  rig.send("POST", "/v1/jobs/" + ids[0] + "/cancel", "{}");
  EXPECT_EQ(rig.wait_for(ids[0])["status"], "cancelled");
  EXPECT_EQ(rig.wait_for(ids[1])["status"], "succeeded");
  EXPECT_EQ(rig.wait_for(ids[2])["status"], "cancelled");
}

// A job shows "running" from before its build holds the builder. A cancel
// in that gap reaches no job through the builder's cancel command; it must
// still stop that build as soon as the build starts, before the build
// reaches the geometry program, so that the queue behind it moves on.
TEST(ServiceJobs, ACancelBeforeTheBuildHoldsTheBuilderStopsThatBuild) {
  ServiceRig rig;
  // Every worker of the runtime is held, so the job's build task waits
  // unstarted: the job is "running" and the builder holds nothing.
  runtime::Runtime& runtime = rig.maker.runtime;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<std::size_t> holding{0};
  for (std::size_t i = 0; i < runtime.worker_count(); ++i) {
    ASSERT_TRUE(runtime.spawn([released, &holding] {
      ++holding;
      released.wait();
    }));
  }
  ASSERT_TRUE(testing::eventually([&] { return holding == runtime.worker_count(); }));
  auto status_of = [&](const std::string& id) -> std::string {
    return rig.json_of(rig.send("GET", "/v1/jobs/" + id))["status"];
  };

  const auto delivered = native_js::request_counts().delivered;
  auto submitted =
      rig.send("POST", "/v1/jobs", json::dump(job_request(testing::waiting_parameters(600'000))));
  ASSERT_EQ(submitted.status, 202) << submitted.body;
  const std::string id = rig.json_of(submitted)["jobId"];
  ASSERT_TRUE(testing::eventually([&] { return status_of(id) == "running"; }));
  EXPECT_FALSE(rig.maker.job_running());
  rig.send("POST", "/v1/jobs/" + id + "/cancel", "{}");
  release.set_value();

  // The build either ends or reaches the program; it must end first.
  ASSERT_TRUE(testing::eventually([&] {
    return testing::is_final_job_status(status_of(id)) ||
           native_js::request_counts().delivered != delivered;
  }));
  ASSERT_EQ(native_js::request_counts().delivered, delivered)
      << "the cancelled build ran in the geometry program";
  EXPECT_EQ(rig.wait_for(id)["status"], "cancelled");

  // The next job of the kind builds.
  auto next =
      rig.send("POST", "/v1/jobs", json::dump(job_request(testing::waiting_parameters(1), 2)));
  ASSERT_EQ(next.status, 202) << next.body;
  EXPECT_EQ(rig.wait_for(rig.json_of(next)["jobId"])["status"], "succeeded");
}

// A cancel belongs to the build it was sent during. One that comes after
// the job ended changes nothing, and the build made again for a file of
// that job, under the same job id, runs to its end.
TEST(ServiceJobs, ACancelAfterTheJobEndedStopsNoLaterBuildOfIt) {
  ServiceRig rig;
  auto first =
      rig.send("POST", "/v1/jobs", json::dump(job_request(testing::waiting_parameters(0), 1)));
  const std::string id = rig.json_of(first)["jobId"];
  ASSERT_EQ(rig.wait_for(id)["status"], "succeeded");
  EXPECT_EQ(rig.json_of(rig.send("POST", "/v1/jobs/" + id + "/cancel", "{}"))["status"],
            "succeeded");
  // A second job takes the builder, so the first one's file needs its
  // build made again.
  auto second =
      rig.send("POST", "/v1/jobs", json::dump(job_request(testing::waiting_parameters(0), 2)));
  ASSERT_EQ(rig.wait_for(rig.json_of(second)["jobId"])["status"], "succeeded");
  auto file = rig.send("GET", "/v1/jobs/" + id + "/artifact?format=3mf");
  ASSERT_EQ(file.status, 200) << file.body;
  EXPECT_EQ(*find_header(file, "X-Artifact-SHA256"), testing::hex_sha256(file.body));
  EXPECT_EQ(rig.json_of(rig.send("GET", "/v1/jobs/" + id))["status"], "succeeded");
}

TEST(ServiceJobs, APreviewOnlyJobMakesItsStlOnlyWhenAsked) {
  ServiceRig rig;
  json::Json request = job_request(testing::keychain_parameters());
  request["previewOnly"] = true;
  json::Json job =
      rig.wait_for(rig.json_of(rig.send("POST", "/v1/jobs", json::dump(request)))["jobId"]);
  ASSERT_EQ(job["status"], "succeeded");
  EXPECT_FALSE(job.contains("artifact"));
  auto stl =
      rig.send("GET", "/v1/jobs/" + job["jobId"].get<std::string>() + "/artifact?format=stl");
  ASSERT_EQ(stl.status, 200);
  EXPECT_EQ(*find_header(stl, "X-Artifact-SHA256"), testing::hex_sha256(stl.body));
}

}  // namespace
}  // namespace brelvo
