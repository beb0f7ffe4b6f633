// The maker commands through the dispatcher, with a real picture, real
// side processes running the stand-in program, and the real caches.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>

#include "../support/eventually.h"
#include "maker/preview_wire.h"
#include "maker/snapshot.h"
#include "maker_service_support.h"
#include "native_maker/maker_script_records.h"
#include "picture_support.h"
#include "records/maker_records.h"

namespace brelvo {
namespace {

using namespace std::chrono_literals;
using testing::container_of;
using testing::eventually;
using testing::failure_text;
using testing::job_id;
using testing::kProjectA;
using testing::kProjectB;
using testing::MakerRig;

json::Json build_args(const json::Json& request, const std::string& job, bool image_only,
                      const char* project = kProjectA) {
  return json::Json{{"connection", testing::connection()},
                    {"request", request},
                    {"projectId", project},
                    {"jobId", job},
                    {"imageOnly", image_only}};
}

json::Json export_args(const std::string& job, const std::string& snapshot,
                       std::string format = "3mf", const char* project = kProjectA) {
  return json::Json{{"connection", testing::connection()},
                    {"projectId", project},
                    {"jobId", job},
                    {"snapshotKey", snapshot},
                    {"format", std::move(format)}};
}

json::Json release_args(const char* project = kProjectA) {
  return json::Json{{"connection", testing::connection()}, {"projectId", project}};
}

json::Json cancel_args(const std::string& job) {
  return json::Json{{"jobId", job}};
}

json::Json picture_request() {
  return testing::maker_request(testing::read_png(testing::kIconPath));
}

// A script build request (mode "strap" goes to the program) steering the
// stand-in program through its values.
json::Json script_request(json::Json values = json::Json::object()) {
  return testing::maker_request(testing::read_png(testing::kIconPath), "strap", std::move(values));
}

// The first two bytes of an export's raw reply.
std::vector<std::uint8_t> first_bytes(const CommandReply& reply) {
  if (reply.form != CommandReply::Form::Bytes || reply.bytes.size() < 2) return {};
  return {reply.bytes[0], reply.bytes[1]};
}

std::string quoted(std::string_view text) {
  return json::dump(json::Json(std::string(text)));
}

TEST(MakerBuild, PictureOnlyAnswersTheSnapshotsPictureAndPalette) {
  MakerRig rig;
  const json::Json request = picture_request();
  auto reply = container_of(rig.call("build_local_maker", build_args(request, job_id(1), true)));
  ASSERT_TRUE(reply.header.is_object());

  auto read = maker_request_spec().read(request);
  ASSERT_TRUE(read);
  auto snapshot = maker::build_maker_snapshot(*read, CancelFlag());
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(reply.header["palette"], write_palette(snapshot->palette));
  EXPECT_EQ(reply.header["preview"]["width"], 48);
  EXPECT_EQ(reply.header["preview"]["height"], 48);
  EXPECT_EQ(reply.header["previewHash"],
            maker::preview_hash(48, 48, reply.header["preview"]["rgba"].get<std::string>()));
  EXPECT_EQ(reply.header["parts"], json::Json::array());
  EXPECT_EQ(reply.header["triangleCounts"], json::Json::array());
  EXPECT_EQ(json::dump(reply.header["measurements"]), R"({"cao":0.0,"day":0.0,"rong":0.0})");
  EXPECT_TRUE(reply.header["assembly"].is_null());
  EXPECT_TRUE(reply.floats.empty());
  EXPECT_FALSE(rig.job_running());

  // The same picture again with the hash the page holds: the hash only.
  json::Json again = build_args(request, job_id(2), true);
  again["knownPreview"] = reply.header["previewHash"];
  auto known = container_of(rig.call("build_local_maker", again));
  EXPECT_FALSE(known.header.contains("preview"));
  EXPECT_EQ(known.header["previewHash"], reply.header["previewHash"]);
  again["knownPreview"] = "X" + reply.header["previewHash"].get<std::string>().substr(1);
  EXPECT_TRUE(container_of(rig.call("build_local_maker", again)).header.contains("preview"));
}

// The call of `args` with its picture text left out, naming in its place
// the picture that the build `from` sent.
json::Json naming(json::Json args, const std::string& from) {
  args["request"]["image"]["rgba"] = "";
  args["imageFrom"] = from;
  return args;
}

std::string shown_build(MakerRig& rig) {
  auto locked = rig.maker->builds->lock();
  return locked && (*locked)->record ? (*locked)->record->snapshot_key : std::string();
}

TEST(MakerBuild, APictureNamedByTheBuildThatSentItBuildsAsSent) {
  MakerRig rig;
  const json::Json request = picture_request();
  auto whole = rig.call("build_local_maker", build_args(request, job_id(1), false));
  ASSERT_TRUE(whole) << failure_text(whole);
  auto named =
      rig.call("build_local_maker", naming(build_args(request, job_id(2), false), job_id(1)));
  ASSERT_TRUE(named) << failure_text(named);
  EXPECT_EQ(named->bytes, whole->bytes);

  // A build that named it leaves it held under the build that sent it; a
  // build that sends it (here with a name beside the text, which it does
  // not need) holds it under its own id.
  auto named_picture =
      rig.call("build_local_maker", naming(build_args(request, job_id(3), true), job_id(1)));
  ASSERT_TRUE(named_picture) << failure_text(named_picture);
  json::Json resent = build_args(request, job_id(4), true);
  resent["imageFrom"] = job_id(1);
  auto sent_picture = rig.call("build_local_maker", resent);
  ASSERT_TRUE(sent_picture) << failure_text(sent_picture);
  EXPECT_EQ(named_picture->bytes, sent_picture->bytes);
  EXPECT_EQ(failure_text(rig.call("build_local_maker",
                                  naming(build_args(request, job_id(5), true), job_id(1)))),
            quoted("MAKER_IMAGE_NOT_HELD"));
  EXPECT_TRUE(
      rig.call("build_local_maker", naming(build_args(request, job_id(6), true), job_id(4))));

  // The program, and the build kept for exports, get the whole picture.
  const json::Json script = script_request();
  ASSERT_TRUE(rig.call("build_local_maker", build_args(script, job_id(7), false)));
  ASSERT_TRUE(
      rig.call("build_local_maker", naming(build_args(script, job_id(8), false), job_id(7))));
  auto builds = rig.maker->builds->lock();
  ASSERT_TRUE(builds && (*builds)->record);
  EXPECT_EQ((*builds)->record->snapshot_key, job_id(8));
  const MakerBuildRecord& kept = *(*builds)->record;
  ASSERT_TRUE(kept.picture_text);
  EXPECT_EQ(script_request_with_picture(kept.script_request, *kept.picture_text)["image"],
            script["image"]);
}

// Every case starts after build 1 of project A sent the picture and was
// kept for export. A name that finds nothing changes nothing: the kept
// build stays, so that the page can send the picture and go on.
TEST(MakerBuild, APictureIsNamedOnlyWhileTheProjectsBuildHoldsIt) {
  const json::Json request = picture_request();
  auto named = [&](const char* project = kProjectA) {
    return naming(build_args(request, job_id(2), false, project), job_id(1));
  };
  struct Case {
    const char* what;
    std::function<json::Json(MakerRig&)> call;
  };
  const std::vector<Case> cases = {
      {"another project", [&](MakerRig&) { return named(kProjectB); }},
      {"another connection",
       [&](MakerRig&) {
         json::Json args = named();
         args["connection"]["token"] = std::string(32, 'u');
         return args;
       }},
      {"a build that sent no picture",
       [&](MakerRig&) { return naming(build_args(request, job_id(2), false), job_id(9)); }},
      {"another size",
       [&](MakerRig&) {
         json::Json args = named();
         args["request"]["image"]["width"] = 49;
         return args;
       }},
      {"another project's picture since",
       [&](MakerRig& rig) {
         EXPECT_TRUE(
             rig.call("build_local_maker", build_args(request, job_id(3), true, kProjectB)));
         return named();
       }},
      {"a release of the project",
       [&](MakerRig& rig) {
         EXPECT_TRUE(rig.call("release_local_maker", release_args()));
         return named();
       }},
  };
  for (const Case& c : cases) {
    MakerRig rig;
    ASSERT_TRUE(rig.call("build_local_maker", build_args(request, job_id(1), false)));
    const json::Json args = c.call(rig);
    const std::string kept = shown_build(rig);
    EXPECT_EQ(failure_text(rig.call("build_local_maker", args)), quoted("MAKER_IMAGE_NOT_HELD"))
        << c.what;
    EXPECT_EQ(shown_build(rig), kept) << c.what;
  }

  // A picture text above the cache's limit is not held.
  MakerRig small;
  {
    auto snapshots = small.maker->snapshots->lock();
    ASSERT_TRUE(snapshots);
    (*snapshots)->size_limit = request["image"]["rgba"].get<std::string>().size() - 1;
  }
  ASSERT_TRUE(small.call("build_local_maker", build_args(request, job_id(1), true)));
  EXPECT_EQ(failure_text(small.call("build_local_maker", named())), quoted("MAKER_IMAGE_NOT_HELD"));

  // With the picture cache unusable a named picture is not held, while a
  // program build that sends its picture goes on as before.
  MakerRig poisoned;
  ASSERT_TRUE(poisoned.call("build_local_maker", build_args(request, job_id(1), true)));
  {
    auto snapshots = poisoned.maker->snapshots->lock();
    ASSERT_TRUE(snapshots);
    snapshots->poison();
  }
  EXPECT_EQ(failure_text(poisoned.call("build_local_maker", named())),
            quoted("MAKER_IMAGE_NOT_HELD"));
  EXPECT_TRUE(poisoned.call("build_local_maker", build_args(script_request(), job_id(4), false)));
}

TEST(MakerBuild, ArgumentsAreReadAndCheckedInOrder) {
  MakerRig rig;
  const json::Json request = picture_request();
  auto with = [&](const char* key, json::Json value) {
    json::Json args = build_args(request, job_id(1), true);
    args[key] = std::move(value);
    return failure_text(rig.call("build_local_maker", args));
  };
  EXPECT_EQ(with("imageOnly", "true").rfind("\"invalid args `imageOnly`", 0), 0u);
  EXPECT_EQ(with("knownPreview", 5).rfind("\"invalid args `knownPreview`", 0), 0u);
  EXPECT_EQ(with("imageFrom", 5).rfind("\"invalid args `imageFrom`", 0), 0u);
  EXPECT_EQ(with("knownParts", 5).rfind("\"invalid args `knownParts`", 0), 0u);
  EXPECT_EQ(with("jobId", "job-1"), quoted("Mã thiết kế hoặc tác vụ không hợp lệ."));
  EXPECT_EQ(with("projectId", "p"), quoted("Mã thiết kế hoặc tác vụ không hợp lệ."));
  EXPECT_EQ(with("imageOnly", nullptr), with("imageOnly", false));

  auto export_with = [&](const char* key, json::Json value) {
    json::Json args = export_args(job_id(2), job_id(1));
    args[key] = std::move(value);
    return failure_text(rig.call("export_local_maker", args));
  };
  for (const char* format : {"SCAD", "stl", ""}) {
    EXPECT_EQ(export_with("format", format), quoted("INVALID_NATIVE_MAKER_EXPORT")) << format;
  }
  EXPECT_EQ(export_with("snapshotKey", "x"), quoted("INVALID_NATIVE_MAKER_EXPORT"));
  json::Json stale = export_args(job_id(2), job_id(9), "svg");
  EXPECT_EQ(failure_text(rig.call("export_local_maker", stale)), quoted("STALE_NATIVE_MAKER"));

  auto release_with = [&](json::Json connection, const char* project) {
    return failure_text(rig.call("release_local_maker",
                                 json::Json{{"connection", connection}, {"projectId", project}}));
  };
  EXPECT_EQ(release_with(testing::connection(), "p"), quoted("Mã thiết kế không hợp lệ."));
  const std::string token(32, 't');
  EXPECT_EQ(release_with({{"url", "not a url"}, {"token", token}}, kProjectA),
            quoted("Địa chỉ service không hợp lệ"));
  for (const char* url :
       {"http://example.com", "https://u:p@example.com", "https://example.com?a"}) {
    EXPECT_EQ(release_with({{"url", url}, {"token", token}}, kProjectA),
              quoted("Service từ xa phải dùng HTTPS"))
        << url;
  }
  EXPECT_EQ(release_with({{"url", "https://example.com"}, {"token", token}}, kProjectA), "");
}

TEST(MakerJobs, OneJobAtATimeAndTheSlotIsFreeBeforeTheAnswer) {
  MakerRig rig;
  std::future<CommandOutcome> slow;
  std::future<CommandOutcome> released;
  {
    // The build waits for the build cache the test holds, so it still runs
    // when the calls below arrive.
    auto builds = rig.maker->builds->lock();
    ASSERT_TRUE(builds.has_value());
    slow = rig.start("build_local_maker", build_args(script_request(), job_id(1), false));
    ASSERT_TRUE(eventually([&] { return rig.job_running(); }));
    const std::string busy = quoted("Bộ dựng Maker đang bận.");
    EXPECT_EQ(
        failure_text(rig.call("build_local_maker", build_args(picture_request(), job_id(1), true))),
        busy);
    EXPECT_EQ(
        failure_text(rig.call("build_local_maker", build_args(picture_request(), job_id(2), true))),
        busy);
    EXPECT_EQ(failure_text(rig.call("export_local_maker", export_args(job_id(3), job_id(1)))),
              busy);
    // A release claims no slot: it waits for the cache behind the build and
    // succeeds.
    released = rig.start("release_local_maker", release_args(kProjectB));
    ASSERT_TRUE(eventually([&] { return rig.maker->builds->waiting() == 2; }));
  }
  EXPECT_TRUE(released.get());
  EXPECT_TRUE(container_of(slow.get()).header.is_object());
  EXPECT_FALSE(rig.job_running());
  EXPECT_TRUE(rig.call("export_local_maker", export_args(job_id(4), job_id(1))));
}

TEST(MakerJobs, CancelStopsTheMatchingJobOnly) {
  MakerRig rig;
  std::future<CommandOutcome> build;
  {
    // The build waits for the picture cache the test holds, so every
    // cancel below lands while it runs.
    auto snapshots = rig.maker->snapshots->lock();
    ASSERT_TRUE(snapshots.has_value());
    build = rig.start("build_local_maker", build_args(picture_request(), job_id(1), true));
    // Blocked behind the cache, not merely claimed: a cancel between the
    // claim and the handler's own check would end the call before the
    // slot is read below.
    ASSERT_TRUE(eventually([&] { return rig.maker->snapshots->waiting() == 1; }));
    ASSERT_TRUE(rig.job_running());
    EXPECT_EQ(rig.call("cancel_local_maker", cancel_args(job_id(2)))->json, "null");
    EXPECT_EQ(rig.call("cancel_local_maker", cancel_args("not a uuid"))->json, "null");
    EXPECT_FALSE(rig.job_cancelled());
    EXPECT_EQ(rig.call("cancel_local_maker", cancel_args(job_id(1)))->json, "null");
    EXPECT_TRUE(rig.job_cancelled());
  }
  EXPECT_EQ(failure_text(build.get()), quoted("Đã hủy dựng Maker."));
  EXPECT_FALSE(rig.job_running());

  // A cancel before the program has the request (here while the test holds
  // the host slot) ends the run with the host's early answer.
  std::future<CommandOutcome> early;
  {
    auto host = rig.maker->host->lock();
    ASSERT_TRUE(host.has_value());
    early = rig.start("build_local_maker", build_args(script_request(), job_id(5), false));
    ASSERT_TRUE(eventually([&] { return rig.maker->host->waiting() == 1; }));
    EXPECT_EQ(rig.call("cancel_local_maker", cancel_args(job_id(5)))->json, "null");
  }
  EXPECT_EQ(failure_text(early.get()), quoted("Đã hủy dựng mô hình."));
  EXPECT_FALSE(rig.host_running());

  // A cancel while the program runs ends the run and closes the host. The
  // program would wait far longer than any run.
  const auto delivered = native_js::request_counts().delivered;
  auto script = rig.start("build_local_maker",
                          build_args(script_request({{"fixtureWait", 600000}}), job_id(3), false));
  ASSERT_TRUE(eventually([&] { return native_js::request_counts().delivered > delivered; }));
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(rig.call("cancel_local_maker", cancel_args(job_id(3)))->json, "null");
  EXPECT_EQ(failure_text(script.get()), quoted("Đã hủy hoặc hết thời gian dựng mô hình."));
  // The request's 120-second limit would end it with the same text; a
  // cancel ends it long before.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);
  EXPECT_FALSE(rig.host_running());
  EXPECT_EQ(failure_text(rig.call("export_local_maker", export_args(job_id(4), job_id(3)))),
            quoted("STALE_NATIVE_MAKER"));
}

TEST(MakerJobs, PoisonedLocksGiveTheirTexts) {
  MakerRig rig;
  const json::Json picture = picture_request();
  auto poison = [](auto& slot) {
    auto locked = slot.lock();
    ASSERT_TRUE(locked);
    locked->poison();
  };
  poison(*rig.maker->builds);
  EXPECT_EQ(
      failure_text(rig.call("build_local_maker", build_args(script_request(), job_id(1), false))),
      quoted("Cache xuất Maker không khả dụng."));
  EXPECT_EQ(failure_text(rig.call("export_local_maker", export_args(job_id(2), job_id(1)))),
            quoted("Cache xuất Maker không khả dụng."));
  // A picture-only build does not touch the build cache.
  EXPECT_TRUE(rig.call("build_local_maker", build_args(picture, job_id(3), true)));
  EXPECT_TRUE(rig.call("release_local_maker", release_args()));

  poison(*rig.maker->snapshots);
  EXPECT_EQ(failure_text(rig.call("build_local_maker", build_args(picture, job_id(4), true))),
            quoted("Cache Maker không khả dụng."));
  EXPECT_EQ(failure_text(rig.call("release_local_maker", release_args())),
            quoted("Cache Maker không khả dụng."));

  MakerRig host_rig;
  poison(*host_rig.maker->host);
  EXPECT_EQ(failure_text(
                host_rig.call("build_local_maker", build_args(script_request(), job_id(5), false))),
            quoted("Bộ dựng Maker đang bận."));
  EXPECT_TRUE(host_rig.call("release_local_maker", release_args()));

  poison(*rig.maker->job_slot);
  EXPECT_EQ(failure_text(rig.call("build_local_maker", build_args(picture, job_id(6), true))),
            quoted("Bộ dựng Maker đang bận."));
  EXPECT_EQ(failure_text(rig.call("cancel_local_maker", cancel_args(job_id(6)))),
            quoted("Bộ dựng Maker không khả dụng."));
}

TEST(MakerScript, BuildsOnTheProgramReuseTheHostAndExport) {
  MakerRig rig;
  auto first = container_of(rig.call(
      "build_local_maker", build_args(script_request({{"fixtureParts", 2}}), job_id(1), false)));
  ASSERT_EQ(first.header["parts"].size(), 2u);
  EXPECT_EQ(first.header["parts"][0]["slot"], 0);
  EXPECT_EQ(first.header["triangleCounts"], json::Json::array({9, 9}));
  EXPECT_EQ(first.floats.size(), 18u);
  EXPECT_EQ(first.header["warnings"], json::Json::array({"fixture"}));
  pid_t host = 0;
  {
    auto locked = rig.maker->host->lock();
    host = (*locked)->entry->host.process_id();
  }

  auto exported = rig.call("export_local_maker", export_args(job_id(2), job_id(1), "svg"));
  ASSERT_TRUE(exported) << failure_text(exported);
  EXPECT_EQ(exported->form, CommandReply::Form::Bytes);
  EXPECT_EQ(exported->bytes, (std::vector<std::uint8_t>{3, 10, 17, 24, 31, 38, 45, 52, 59, 66, 73,
                                                        80, 87, 94, 101, 108}));
  EXPECT_EQ(failure_text(rig.call("export_local_maker", export_args(job_id(3), job_id(9)))),
            quoted("STALE_NATIVE_MAKER"));
  EXPECT_EQ(failure_text(rig.call("export_local_maker",
                                  export_args(job_id(3), job_id(1), "3mf", kProjectB))),
            quoted("STALE_NATIVE_MAKER"));

  // A picture-only build in between changes nothing for the export.
  EXPECT_TRUE(rig.call("build_local_maker", build_args(picture_request(), job_id(4), true)));
  EXPECT_TRUE(rig.call("export_local_maker", export_args(job_id(5), job_id(1))));

  // A result the service can't read: refused, and the host stays.
  EXPECT_EQ(
      failure_text(rig.call("build_local_maker",
                            build_args(script_request({{"fixtureBad", true}}), job_id(6), false))),
      quoted("INVALID_NATIVE_MAKER_OUTPUT"));
  {
    auto locked = rig.maker->host->lock();
    EXPECT_EQ((*locked)->entry->host.process_id(), host);
  }
  // The failed full build emptied the build cache.
  EXPECT_EQ(failure_text(rig.call("export_local_maker", export_args(job_id(7), job_id(1)))),
            quoted("STALE_NATIVE_MAKER"));

  // Another project starts its own host; its release closes it.
  ASSERT_TRUE(
      rig.call("build_local_maker", build_args(script_request(), job_id(8), false, kProjectB)));
  {
    auto locked = rig.maker->host->lock();
    EXPECT_NE((*locked)->entry->host.process_id(), host);
  }
  EXPECT_TRUE(rig.call("release_local_maker", release_args(kProjectA)));
  EXPECT_TRUE(rig.host_running());
  EXPECT_TRUE(rig.call("release_local_maker", release_args(kProjectB)));
  EXPECT_FALSE(rig.host_running());
  EXPECT_EQ(failure_text(rig.call("export_local_maker",
                                  export_args(job_id(9), job_id(8), "3mf", kProjectB))),
            quoted("STALE_NATIVE_MAKER"));
}

TEST(MakerScript, ExportOnANewHostReRunsTheBuildAndRefusesOtherParts) {
  MakerRig rig;
  // The stand-in offsets its floats by its call count when asked, so a
  // re-run on a fresh process gives other parts than the second build of
  // the first one.
  const json::Json steered =
      script_request({{"fixtureCallCount", true}, {"fixtureExportFail", "scad"}});
  ASSERT_TRUE(rig.call("build_local_maker", build_args(steered, job_id(1), false)));
  ASSERT_TRUE(rig.call("build_local_maker", build_args(steered, job_id(2), false)));
  // A failed export run closes the host.
  EXPECT_EQ(failure_text(rig.call("export_local_maker", export_args(job_id(3), job_id(2), "scad"))),
            quoted("fixture: export refused"));
  EXPECT_FALSE(rig.host_running());
  EXPECT_EQ(failure_text(rig.call("export_local_maker", export_args(job_id(4), job_id(2), "svg"))),
            quoted("Mesh xuất khác bản xem trước Maker. Hãy dựng lại cấu hình trước khi xuất."));
  EXPECT_TRUE(rig.host_running());
  // A 3MF needs only the parts: written from the cached ones, no re-run.
  EXPECT_TRUE(rig.call("export_local_maker", export_args(job_id(8), job_id(2))));

  // Steady parts re-run equal on the new host, and the export goes on.
  const json::Json steady = script_request({{"fixtureExportFail", "scad"}});
  ASSERT_TRUE(rig.call("build_local_maker", build_args(steady, job_id(5), false)));
  EXPECT_FALSE(rig.call("export_local_maker", export_args(job_id(6), job_id(5), "scad")));
  auto exported = rig.call("export_local_maker", export_args(job_id(7), job_id(5)));
  ASSERT_TRUE(exported) << failure_text(exported);
  EXPECT_EQ(first_bytes(*exported), (std::vector<std::uint8_t>{3, 10}));
}

// A file of several megabytes comes through the host as one byte string
// and back to the page as its raw bytes.
TEST(MakerScript, LargeExportsKeepEveryByte) {
  MakerRig rig;
  const std::size_t size = 3'000'000;
  ASSERT_TRUE(
      rig.call("build_local_maker",
               build_args(script_request({{"fixtureExportSize", size}}), job_id(1), false)));
  auto exported = rig.call("export_local_maker", export_args(job_id(2), job_id(1)));
  ASSERT_TRUE(exported) << failure_text(exported);
  const std::vector<std::uint8_t>& bytes = exported->bytes;
  ASSERT_EQ(bytes.size(), size);
  for (std::size_t i : {std::size_t{0}, std::size_t{1}, size / 2, size - 1}) {
    EXPECT_EQ(bytes[i], (i * 7 + 3) & 255) << i;
  }
}

// Installed fonts are read by id through the installed-font registry; an
// id that names no installed font fails with the registry's text, and
// nothing is built.
TEST(MakerScript, AnUnknownInstalledFontFailsTheBuild) {
  MakerRig rig;
  json::Json request = script_request();
  request["text"] = {{"s", "A"}, {"font", "system:" + std::string(64, '0')}};
  EXPECT_EQ(failure_text(rig.call("build_local_maker", build_args(request, job_id(1), false))),
            quoted("Font máy tính không còn khả dụng. Hãy tải lại danh sách font."));
  EXPECT_FALSE(rig.host_running());
}

// A height pinned to a single part goes to the program, which builds it
// with the core: the part it names gets that height, its layer keeps its
// own. A build without the program says it has none. The top bevel, which
// the native gate also sends to the program, is built there.
TEST(MakerScript, HeightsPinnedToSinglePartsAreBuiltByTheProgram) {
  MakerRig rig(default_maker_environment());
  json::Json request = testing::maker_request(testing::read_png(testing::kIconPath), "keychain");
  request["layers"] = json::Json{{"individual", true}};
#if BRELVO_HAS_MAKER_PROGRAM
  const auto plain =
      container_of(rig.call("build_local_maker", build_args(request, job_id(1), false)));
  const json::Json* pinned = nullptr;
  for (const json::Json& part : plain.header["parts"]) {
    if (part.contains("pieceKey")) pinned = &part;
  }
  ASSERT_NE(pinned, nullptr);
  const std::string key = (*pinned)["pieceKey"];
  const double layer = (*pinned)["z1"].get<double>() - (*pinned)["z0"].get<double>();
  request["layers"]["heights"] = {{key, layer + 1.5}};
  const auto raised =
      container_of(rig.call("build_local_maker", build_args(request, job_id(2), false)));
  std::size_t found = 0;
  for (const json::Json& part : raised.header["parts"]) {
    if (!part.contains("pieceKey")) continue;
    const double h = part["z1"].get<double>() - part["z0"].get<double>();
    if (part["pieceKey"] == key) {
      ++found;
      EXPECT_NEAR(h, layer + 1.5, 1e-6);
    } else if (part["layerIndex"] == (*pinned)["layerIndex"]) {
      EXPECT_NEAR(h, layer, 1e-6) << part["pieceKey"];
    }
  }
  EXPECT_EQ(found, 1u);
  const json::Json bevelled = testing::maker_request(testing::read_png(testing::kIconPath),
                                                     "keychain", json::Json{{"topBevel", true}});
  EXPECT_TRUE(rig.call("build_local_maker", build_args(bevelled, job_id(3), false)));
#else
  request["layers"]["heights"] = {{"1:2,3", 1}};
  EXPECT_EQ(failure_text(rig.call("build_local_maker", build_args(request, job_id(1), false))),
            quoted("Bản dựng này chưa có chương trình hình học Maker."));
#endif
  EXPECT_TRUE(rig.call("build_local_maker", build_args(picture_request(), job_id(4), true)));
}

// The floats of part `index` in a reply.
std::span<const float> part_floats(const testing::Container& reply, std::size_t index) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < index; ++i)
    start += reply.header["triangleCounts"][i].get<std::size_t>();
  return std::span<const float>(reply.floats)
      .subspan(start, reply.header["triangleCounts"][index].get<std::size_t>());
}

TEST(MakerNative, AKeychainBuildAnswersClosedPartsAndIsCachedForExport) {
  MakerRig rig;
  const json::Json request = picture_request();
  auto reply = container_of(rig.call("build_local_maker", build_args(request, job_id(1), false)));
  ASSERT_TRUE(reply.header.is_object());
  const json::Json& parts = reply.header["parts"];
  ASSERT_GE(parts.size(), 2u);
  std::size_t total = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    total += reply.header["triangleCounts"][i].get<std::size_t>();
    EXPECT_TRUE(testing::is_closed_mesh(part_floats(reply, i))) << parts[i]["name"];
  }
  EXPECT_EQ(total, reply.floats.size());
  EXPECT_GT(reply.header["measurements"]["rong"].get<double>(), 0);
  EXPECT_FALSE(rig.host_running());  // the native road starts no program
  {
    auto locked = rig.maker->builds->lock();
    ASSERT_TRUE((*locked)->record);
    EXPECT_EQ((*locked)->record->snapshot_key, job_id(1));
    EXPECT_FALSE((*locked)->record->parts_verified);
    EXPECT_EQ((*locked)->record->script_request["_cacheKey"], job_id(1));
  }

  // The same build with the preview the page shows: the hash only.
  json::Json again = build_args(request, job_id(2), false);
  again["knownPreview"] = reply.header["previewHash"];
  auto known = container_of(rig.call("build_local_maker", again));
  EXPECT_FALSE(known.header.contains("preview"));
  EXPECT_EQ(known.header["parts"], parts);
  EXPECT_EQ(known.floats, reply.floats);

  // A 3MF is written from the native build's own parts, handed over to the
  // program; an SVG re-runs the build on the program, which here gives
  // other parts than the native build: refused, and the host stays.
  auto file = rig.call("export_local_maker", export_args(job_id(3), job_id(2)));
  ASSERT_TRUE(file) << failure_text(file);
  EXPECT_EQ(first_bytes(*file), (std::vector<std::uint8_t>{3, 10}));
  EXPECT_EQ(failure_text(rig.call("export_local_maker", export_args(job_id(3), job_id(2), "svg"))),
            quoted("Mesh xuất khác bản xem trước Maker. Hãy dựng lại cấu hình trước khi xuất."));
  EXPECT_TRUE(rig.host_running());
  EXPECT_EQ(failure_text(rig.call("export_local_maker", export_args(job_id(4), job_id(1)))),
            quoted("STALE_NATIVE_MAKER"));
  EXPECT_TRUE(rig.call("release_local_maker", release_args()));
  EXPECT_FALSE(rig.host_running());
  EXPECT_EQ(failure_text(rig.call("export_local_maker", export_args(job_id(5), job_id(2)))),
            quoted("STALE_NATIVE_MAKER"));
}

// A build that names the build the page shows (`knownParts`) answers each
// part repeating one of that build's bit for bit by its index there,
// without floats; the parts put back together are those of the same build
// answered whole. A name that is not the kept build of the project, or no
// name, answers every part whole.
TEST(MakerNative, PartsThePageHoldsAreAnsweredByTheirPlace) {
  MakerRig rig;
  const json::Json request = picture_request();
  json::Json changed = request;
  changed["values"]["artH"] = 1.4;
  auto shown = container_of(rig.call("build_local_maker", build_args(request, job_id(1), false)));
  auto whole = container_of(rig.call("build_local_maker", build_args(changed, job_id(2), false)));
  ASSERT_TRUE(rig.call("build_local_maker", build_args(request, job_id(3), false)));
  json::Json naming_shown = build_args(changed, job_id(4), false);
  naming_shown["knownParts"] = job_id(3);
  auto named = container_of(rig.call("build_local_maker", naming_shown));

  const json::Json& parts = named.header["parts"];
  ASSERT_EQ(parts.size(), whole.header["parts"].size());
  std::vector<float> rebuilt;
  std::size_t held = 0;
  std::size_t at = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    json::Json entry = parts[i];
    const std::size_t count = named.header["triangleCounts"][i].get<std::size_t>();
    if (entry.contains("heldPart")) {
      ++held;
      EXPECT_EQ(count, 0u);
      const auto from = part_floats(shown, entry["heldPart"].get<std::size_t>());
      rebuilt.insert(rebuilt.end(), from.begin(), from.end());
      entry.erase("heldPart");
    } else {
      rebuilt.insert(rebuilt.end(), named.floats.begin() + at, named.floats.begin() + at + count);
      at += count;
    }
    EXPECT_EQ(entry, whole.header["parts"][i]) << i;
  }
  EXPECT_GT(held, 0u);
  EXPECT_LT(held, parts.size());
  EXPECT_EQ(at, named.floats.size());
  EXPECT_EQ(rebuilt, whole.floats);

  // Build 4 is kept now; build 3 is not, nor is build 4 another project's.
  for (const auto& [known, project] : {std::pair{job_id(3), kProjectA}, {job_id(4), kProjectB}}) {
    json::Json args = build_args(changed, job_id(5), false, project);
    args["knownParts"] = known;
    auto reply = rig.call("build_local_maker", args);
    ASSERT_TRUE(reply) << failure_text(reply);
    EXPECT_EQ(reply->bytes,
              rig.call("build_local_maker", build_args(changed, job_id(6), false))->bytes);
  }
}

// The digest of the preview a build drew is remembered by what it was drawn
// from: a later build from the same snapshot, edits and palette whose page
// shows that preview answers as a build that draws it again would; one
// from another source draws its own.
TEST(MakerNative, APreviewDrawnFromTheSameSourceIsNamedAsDrawn) {
  MakerRig rig;
  const json::Json request = picture_request();
  auto first = container_of(rig.call("build_local_maker", build_args(request, job_id(1), false)));
  const json::Json hash = first.header["previewHash"];
  {
    auto locked = rig.maker->snapshots->lock();
    ASSERT_TRUE(locked && (*locked)->preview);
    EXPECT_EQ((*locked)->preview->hash, hash.get<std::string>());
  }
  json::Json changed = request;
  changed["values"]["artH"] = 1.4;
  json::Json edited = request;
  const double mid = request["image"]["width"].get<double>() / 2;
  edited["edits"] = json::Json::array({json::Json{{"cmd", "erase"}, {"x", mid}, {"y", mid}}});
  for (const auto& [next, same] : {std::pair{changed, true}, std::pair{edited, false}}) {
    json::Json args = build_args(next, job_id(2), false);
    args["knownPreview"] = hash;
    auto reply = rig.call("build_local_maker", args);
    ASSERT_TRUE(reply) << failure_text(reply);
    MakerRig fresh;
    EXPECT_EQ(reply->bytes, fresh.call("build_local_maker", args)->bytes);
    const auto header = testing::read_container(reply->bytes).header;
    EXPECT_EQ(header.contains("preview"), !same);
    EXPECT_EQ(header["previewHash"] == hash, same);
  }
}

// The native gate decides the road: a request with mesh options goes to
// the program (here the stand-in), whose palette passes unchanged.
TEST(MakerNative, TheGateSendsWhatTheNativeBuilderLacksToTheProgram) {
  MakerRig rig;
  json::Json request = picture_request();
  request["mesh"] = {{"colors", {{"1", "#ff0000"}}}};
  auto reply = container_of(rig.call("build_local_maker", build_args(request, job_id(1), false)));
  EXPECT_EQ(reply.header["palette"],
            json::parse(R"([{"b":240,"g":160,"hex":"#10a0f0","n":4,"r":16}])").value());
  EXPECT_TRUE(rig.host_running());
  auto locked = rig.maker->builds->lock();
  EXPECT_TRUE((*locked)->record->parts_verified);
}

}  // namespace
}  // namespace brelvo
