// Differential corpus: real and generated pictures over the four native
// modes, with and without edits, built natively and then exported, so
// that the export re-runs each build on the real maker geometry program
// and compares its parts with the native ones; a perturbed copy of the
// program must be refused with the mismatch text.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "maker_service_support.h"
#include "native_maker/maker_work.h"
#include "picture_support.h"

#if BRELVO_HAS_MAKER_PROGRAM
#include "geometry_programs/perturbed_maker_program.h"
#endif

namespace brelvo {
namespace {

using testing::job_id;
using testing::kProjectA;
using testing::MakerRig;

json::Json build_args(const json::Json& request, const std::string& job) {
  return json::Json{{"connection", testing::connection()},
                    {"request", request},
                    {"projectId", kProjectA},
                    {"jobId", job},
                    {"imageOnly", false}};
}

json::Json export_args(const std::string& job, const std::string& snapshot) {
  return json::Json{{"connection", testing::connection()},
                    {"projectId", kProjectA},
                    {"jobId", job},
                    {"snapshotKey", snapshot},
                    {"format", "svg"}};
}

// Rings of three colours on a transparent ground.
testing::Picture rings(std::uint64_t size) {
  testing::Picture picture{size, size, std::vector<std::uint8_t>(size * size * 4, 0)};
  const double c = (static_cast<double>(size) - 1) / 2;
  const std::uint8_t colours[3][3] = {{200, 30, 40}, {250, 220, 30}, {20, 90, 200}};
  for (std::uint64_t y = 0; y < size; ++y) {
    for (std::uint64_t x = 0; x < size; ++x) {
      double d = std::hypot(static_cast<double>(x) - c, static_cast<double>(y) - c) / size;
      if (d > 0.46) continue;
      const std::uint8_t* rgb = colours[d < 0.15 ? 2 : (d < 0.3 ? 1 : 0)];
      std::uint8_t* p = &picture.rgba[(y * size + x) * 4];
      p[0] = rgb[0];
      p[1] = rgb[1];
      p[2] = rgb[2];
      p[3] = 255;
    }
  }
  return picture;
}

struct CorpusCase {
  std::string name;
  json::Json request;
};

std::vector<CorpusCase> corpus() {
  const std::vector<std::pair<std::string, testing::Picture>> pictures = {
      {"icon", testing::read_png(testing::kIconPath)},
      {"rings", rings(96)},
  };
  std::vector<CorpusCase> cases;
  for (const auto& [picture_name, picture] : pictures) {
    for (const char* mode : {"keychain", "dia", "lego", "charm"}) {
      // The disc's optional walls are drawn by the program's own engine.
      json::Json values = std::string(mode) == "dia"
                              ? json::Json{{"diaBoDay", 0}, {"diaBoNgoai", 0}, {"diaBoMieng", 0}}
                              : json::Json::object();
      json::Json request = testing::maker_request(picture, mode, values);
      cases.push_back({picture_name + "/" + mode, request});
      json::Json edited = request;
      const double mid = static_cast<double>(picture.width) / 2;
      edited["edits"] = json::Json::array({json::Json{{"cmd", "erase"}, {"x", mid}, {"y", mid}}});
      cases.push_back({picture_name + "/" + mode + "+edit", edited});
    }
  }
  return cases;
}

std::string quoted(std::string_view text) {
  return json::dump(json::Json(std::string(text)));
}

TEST(MakerProgramCorpus, EveryNativeBuildIsExportedThroughTheProgram) {
#if BRELVO_HAS_MAKER_PROGRAM
  MakerRig rig(default_maker_environment());
  int job = 1;
  for (const CorpusCase& c : corpus()) {
    const std::string built = job_id(job++);
    auto reply = testing::container_of(rig.call("build_local_maker", build_args(c.request, built)));
    ASSERT_GE(reply.header["parts"].size(), 1u) << c.name;
    auto exported = rig.call("export_local_maker", export_args(job_id(job++), built));
    EXPECT_TRUE(exported.has_value()) << c.name << ": " << testing::failure_text(exported);
  }
#else
  GTEST_SKIP() << "this build carries no maker geometry program";
#endif
}

TEST(MakerProgramCorpus, APerturbedProgramIsRefusedWithTheMismatchText) {
#if BRELVO_HAS_MAKER_PROGRAM
  MakerEnvironment env = default_maker_environment();
  env.geometry_program = []() -> Expected<std::span<const std::uint8_t>> {
    return geometry_programs::perturbed_maker_program();
  };
  MakerRig rig(std::move(env));
  json::Json request = testing::maker_request(rings(64), "keychain");
  ASSERT_TRUE(rig.call("build_local_maker", build_args(request, job_id(1))).has_value());
  EXPECT_EQ(
      testing::failure_text(rig.call("export_local_maker", export_args(job_id(2), job_id(1)))),
      quoted(kExportDiffers));
#else
  GTEST_SKIP() << "this build carries no maker geometry program";
#endif
}

}  // namespace
}  // namespace brelvo
