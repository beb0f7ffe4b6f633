// Native products built from real pictures, in every native mode: Debian's
// own PNG icons and python3-skimage's photos (its data folder). Every part
// is a closed, consistently oriented surface of positive volume whose every
// edge has exactly two faces (no open edge, no wall edge of four), no flat
// face has a triangle folded over against its neighbours, its caps face out
// and cover its regions, the base covers the picture's outline as the
// raster gives it, and the build stays within the triangle budget.
//
// A sample runs in every test run (icons, a photo enlarged as a user's
// photo would be, a photo at its size); with BRELVO_PICTURE_SWEEP_FOLDERS
// set to a list of folders (colon-separated) the sweep test runs the checks
// over every photo below them and every BRELVO_PICTURE_SWEEP_STRIDE-th icon
// (default 24), at its size and enlarged (scripts/test.d/picture_sweep.sh).
// Pictures that are not installed are skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "icon_pictures.h"
#include "maker/field_table.h"
#include "maker/products.h"
#include "product_requests.h"

namespace brelvo::maker {
namespace {

namespace fs = std::filesystem;
using testing::TestPicture;

const char* const kModes[] = {"keychain", "lego", "charm", "dia"};
const fs::path kPhotos = "/usr/lib/python3/dist-packages/skimage/data";

// The outline mask's pixels and border edges, and the size of a pixel, as
// the product canvas of the build has them.
struct Outline {
  double pixels = 0, edges = 0, mm_per_px = 1, eps = 0;
};

std::optional<Outline> canvas_outline(const std::string& mode, const MakerSnapshot& snapshot) {
  auto values = resolve_maker_mode(mode, {});
  auto quantize = resolve_quantize_params(mode, {});
  if (!values || !quantize) return std::nullopt;
  if (mode != "keychain") (*values)["ringOn"] = false;
  std::vector<std::string> warnings;
  auto canvas = build_product_canvas(mode, *values, *quantize, snapshot, snapshot.background,
                                     warnings, CancelFlag());
  if (!canvas) return std::nullopt;
  Outline outline{0, 0, canvas->mm_per_px, canvas->tracing.eps};
  const auto at = [&](std::int64_t x, std::int64_t y) {
    if (x < 0 || y < 0 || x >= static_cast<std::int64_t>(canvas->width) ||
        y >= static_cast<std::int64_t>(canvas->height))
      return false;
    return canvas->outline[static_cast<std::size_t>(y) * canvas->width +
                           static_cast<std::size_t>(x)] != 0;
  };
  for (std::int64_t y = 0; y < static_cast<std::int64_t>(canvas->height); ++y) {
    for (std::int64_t x = 0; x < static_cast<std::int64_t>(canvas->width); ++x) {
      if (!at(x, y)) continue;
      outline.pixels += 1;
      outline.edges += !at(x - 1, y) + !at(x + 1, y) + !at(x, y - 1) + !at(x, y + 1);
    }
  }
  return outline;
}

// Builds the picture in the mode and returns what is wrong with it, one
// line a fault (empty: a sound build, or one the builder refused as too
// large for the triangle budget).
std::vector<std::string> faults_of(const TestPicture& picture, const std::string& mode) {
  std::vector<std::string> faults;
  MakerRequest request = testing::request_of(mode, json::Json::object(), picture);
  const CancelFlag cancel;
  auto snapshot = build_maker_snapshot(request, cancel);
  // A picture the builder refuses (an icon with nothing opaque) has no
  // parts to check.
  if (!snapshot) return {};
  auto output = assemble_product(request, *snapshot, std::nullopt, cancel);
  if (!output) {
    if (output.error() == kTooManyTrianglesText) return {};
    return {"build: " + output.error()};
  }
  std::size_t total = 0;
  for (const Part& part : output->parts) {
    const std::string id = testing::id_of(part);
    const auto mesh = testing::check_mesh(part.triangles);
    const auto caps = testing::check_caps(part.triangles);
    total += mesh.triangles;
    if (!mesh.closed) faults.push_back(id + ": an open edge or an edge of more than two faces");
    if (mesh.folds != 0) faults.push_back(id + ": " + std::to_string(mesh.folds) + " folds");
    if (!(mesh.volume > 0)) faults.push_back(id + ": volume not positive");
    if (caps.inverted != 0) faults.push_back(id + ": caps facing in");
    const double area = caps.region_area;
    if (std::fabs(caps.top_area - area) > 1e-5 * area ||
        std::fabs(caps.bottom_area - area) > 1e-5 * area) {
      faults.push_back(id + ": caps " + std::to_string(caps.top_area) + " and " +
                       std::to_string(caps.bottom_area) + " mm² over " + std::to_string(area));
    }
    // The base stands on the outline (the brick-stud base has its own
    // pieces): its area is the outline's pixels within what tracing may
    // move (max(1, eps) a border edge).
    if (mode != "lego" && part.extras.at("editKey").get<std::string>() == "De") {
      if (const auto outline = canvas_outline(mode, *snapshot)) {
        const double px = outline->mm_per_px * outline->mm_per_px;
        const double slack = std::max(1.0, outline->eps) * outline->edges * px;
        if (std::fabs(area - outline->pixels * px) > slack) {
          faults.push_back(id + ": base " + std::to_string(area) + " mm², the outline's " +
                           std::to_string(outline->pixels * px));
        }
      }
    }
  }
  if (total > kMaxBuildTriangles) faults.push_back("over the triangle budget");
  return faults;
}

struct Job {
  std::string path;
  std::uint64_t side = 0;               // 0: at its size
  std::vector<std::string> modes = {};  // empty: every native mode
};

// Runs every job in every mode on a few threads; answers the builds made
// and every fault as "<picture> @<size> <mode>: <fault>".
std::pair<int, std::vector<std::string>> run_jobs(const std::vector<Job>& jobs) {
  std::mutex lock;
  int built = 0;
  std::vector<std::string> reports;
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i = next++; i < jobs.size(); i = next++) {
      const auto png = testing::load_png(jobs[i].path);
      if (!png || png->width < 16 || png->height < 16) continue;
      const TestPicture picture =
          jobs[i].side == 0 ? *png : testing::scale_picture(*png, jobs[i].side);
      for (const std::string mode : kModes) {
        if (!jobs[i].modes.empty() &&
            std::find(jobs[i].modes.begin(), jobs[i].modes.end(), mode) == jobs[i].modes.end())
          continue;
        const std::vector<std::string> faults = faults_of(picture, mode);
        std::lock_guard guard(lock);
        ++built;
        for (const std::string& fault : faults) {
          reports.push_back(jobs[i].path + " @" + std::to_string(picture.width) + " " + mode +
                            ": " + fault);
        }
      }
    }
  };
  const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, 3u);
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < workers; ++t) threads.emplace_back(work);
  for (auto& thread : threads) thread.join();
  std::sort(reports.begin(), reports.end());
  return {built, reports};
}

// Sanitizer builds run ten times slower: the enlarged photo stays at its
// size there.
#if BRELVO_ADDRESS_SANITIZER
constexpr std::uint64_t kEnlargedPhoto = 0;
#else
constexpr std::uint64_t kEnlargedPhoto = 1024;
#endif

TEST(MakerProductPictures, ASampleOfIconsAndPhotosGivesSoundParts) {
  std::vector<Job> jobs = {
      {"/usr/share/icons/hicolor/48x48/apps/gvim.png"},
      {"/usr/share/icons/hicolor/48x48/apps/openjdk-17.png"},
      {"/usr/share/icons/hicolor/128x128/apps/chromium.png"},
      {"/usr/share/icons/hicolor/48x48/apps/gcr-password.png"},
      {"/usr/share/icons/Adwaita/96x96/emotes/face-angel-symbolic.symbolic.png"},
      {"/usr/share/icons/Adwaita/96x96/legacy/accessories-calculator-symbolic.symbolic.png"},
      // Enlarged, its keychain's caps folded: long, nearly straight runs of
      // its curves.
      {(kPhotos / "astronaut.png").string(), kEnlargedPhoto, {"keychain"}},
      {(kPhotos / "coins.png").string()},
  };
  const auto [built, reports] = run_jobs(jobs);
  if (built == 0) GTEST_SKIP() << "none of the pictures is installed";
  for (const std::string& report : reports) ADD_FAILURE() << report;
}

bool is_photo(const fs::path& path) {
  return path.parent_path() == kPhotos;
}

TEST(MakerProductPictures, PictureSweep) {
  const char* folders = std::getenv("BRELVO_PICTURE_SWEEP_FOLDERS");
  if (folders == nullptr) GTEST_SKIP() << "BRELVO_PICTURE_SWEEP_FOLDERS names no folders";
  const char* stride_text = std::getenv("BRELVO_PICTURE_SWEEP_STRIDE");
  const std::size_t stride =
      stride_text != nullptr ? std::max<std::size_t>(1, std::stoul(stride_text)) : 24;
  std::vector<Job> jobs;
  std::size_t photos = 0, icons = 0;
  std::stringstream list(folders);
  for (std::string folder; std::getline(list, folder, ':');) {
    if (folder.empty()) continue;
    std::vector<std::string> found = testing::pngs_below(folder);
    std::sort(found.begin(), found.end());
    for (std::size_t i = 0; i < found.size(); ++i) {
      if (is_photo(found[i])) {
        // Every photo at its size and enlarged as a user's photo would be.
        jobs.push_back({found[i]});
        jobs.push_back({found[i], 1024});
        ++photos;
      } else if (i % stride == 0) {
        jobs.push_back({found[i]});
        jobs.push_back({found[i], 512});
        ++icons;
      }
    }
  }
  const auto [built, reports] = run_jobs(jobs);
  for (const std::string& report : reports) std::cout << report << "\n";
  std::cout << photos << " photos, " << icons << " icons, " << built
            << " builds: " << reports.size() << " faults" << std::endl;
  EXPECT_GT(built, 0);
  EXPECT_TRUE(reports.empty());
}

}  // namespace
}  // namespace brelvo::maker
