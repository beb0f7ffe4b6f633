// Outlines of real pictures form valid polygon sets: every colour of the
// snapshots of a committed sample of the system's own PNG icons (at their
// size and enlarged to 256 px, every eighth to 512 px) under the default,
// k 8, k 16 and "dia" settings; tests/maker/icons/SOURCES.txt says where
// they come from.
//
// With BRELVO_ICON_SWEEP set to a list of folders (colon-separated), the
// sweep test runs the same checks over every BRELVO_ICON_SWEEP_STRIDE-th
// PNG below them (default 16), at their size, 512 and, for every
// BRELVO_ICON_SWEEP_LARGE-th picked icon (default 4), 1280 px, and prints
// how many snapshots broke a property (scripts/test.d/icon_outlines.sh);
// BRELVO_ICON_SWEEP_PLAIN measures the outlines without the guard.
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

namespace brelvo::maker {
namespace {

namespace fs = std::filesystem;
using testing::check_snapshot_outlines;
using testing::load_png;
using testing::outline_settings;
using testing::pngs_below;
using testing::scale_picture;

// Sanitizer builds run ten times slower: they enlarge a quarter of the
// sample, which is enough to reach every line of the guard.
#if BRELVO_ADDRESS_SANITIZER
constexpr std::size_t kEnlargeEvery = 4;
#else
constexpr std::size_t kEnlargeEvery = 1;
#endif

struct Job {
  std::string path;
  std::uint64_t side = 0;  // 0: at its size
};

struct Tally {
  std::mutex lock;
  int snapshots = 0, broken = 0, sign = 0, crossing = 0, overlap = 0, area = 0, frame = 0;
  std::vector<std::string> reports;
};

void run_job(const Job& job, Tally& tally, bool plain) {
  const auto png = load_png(job.path);
  if (!png || png->width == 0 || png->width > 1280 || png->height > 1280) return;
  const testing::TestPicture picture = job.side == 0 ? *png : scale_picture(*png, job.side);
  for (const auto& setting : outline_settings()) {
    const testing::SnapshotCheck check = check_snapshot_outlines(picture, setting, plain);
    if (!check.built) continue;
    std::lock_guard guard(tally.lock);
    ++tally.snapshots;
    if (check.faults.empty()) continue;
    ++tally.broken;
    bool sign = false, crossing = false, overlap = false, area = false, frame = false;
    for (const auto& f : check.faults) {
      sign |= f.sign, crossing |= f.crossing, overlap |= f.overlap, area |= f.area;
      frame |= f.frame;
    }
    tally.sign += sign, tally.crossing += crossing, tally.overlap += overlap, tally.area += area;
    tally.frame += frame;
    std::ostringstream line;
    line << job.path << " @" << (job.side == 0 ? png->width : job.side) << " " << setting.name
         << ":";
    for (const auto& text : check.faulty_colours) line << " [" << text << "]";
    tally.reports.push_back(line.str());
  }
}

void run_jobs(const std::vector<Job>& jobs, Tally& tally, bool plain = false) {
  std::atomic<std::size_t> next{0};
  const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, 3u);
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < workers; ++t) {
    threads.emplace_back([&] {
      for (std::size_t i = next++; i < jobs.size(); i = next++) run_job(jobs[i], tally, plain);
    });
  }
  for (auto& thread : threads) thread.join();
}

std::string summary(Tally& tally) {
  std::ostringstream out;
  out << tally.broken << " of " << tally.snapshots << " snapshots break a property (sign "
      << tally.sign << ", crossing " << tally.crossing << ", overlap " << tally.overlap << ", area "
      << tally.area << ", frame " << tally.frame << ")";
  return out.str();
}

TEST(IconOutlines, CommittedSampleGivesValidPolygonSets) {
  const fs::path folder = fs::path(BRELVO_SOURCE_DIR) / "tests" / "maker" / "icons";
  std::vector<std::string> icons = pngs_below(folder);
  std::sort(icons.begin(), icons.end());
  ASSERT_GE(icons.size(), 24u);
  std::vector<Job> jobs, large;
  for (std::size_t i = 0; i < icons.size(); ++i) {
    jobs.push_back({icons[i], 0});
    if (i % kEnlargeEvery != 0) continue;
    jobs.push_back({icons[i], i % 8 == 0 ? 512u : 256u});
    if (i % (8 * kEnlargeEvery) == 0) large.push_back(jobs.back());
  }
  Tally tally;
  run_jobs(jobs, tally);
  EXPECT_GE(tally.snapshots, static_cast<int>(jobs.size()) * 3);
  EXPECT_EQ(tally.broken, 0) << summary(tally);
  for (const auto& line : tally.reports) ADD_FAILURE() << line;
  // The sample shows the fault: without the guard its enlarged icons break.
  Tally plain;
  run_jobs(large, plain, true);
  EXPECT_GE(plain.broken, static_cast<int>(large.size()) * 2) << summary(plain);
}

TEST(IconOutlines, DebianIconSweep) {
  const char* folders = std::getenv("BRELVO_ICON_SWEEP");
  if (folders == nullptr) GTEST_SKIP() << "BRELVO_ICON_SWEEP names no icon folders";
  const auto number = [](const char* name, std::size_t fallback) {
    const char* text = std::getenv(name);
    return text != nullptr ? std::max<std::size_t>(1, std::stoul(text)) : fallback;
  };
  const std::size_t stride = number("BRELVO_ICON_SWEEP_STRIDE", 16);
  const std::size_t large = number("BRELVO_ICON_SWEEP_LARGE", 4);
  std::vector<std::string> icons;
  std::stringstream list(folders);
  for (std::string folder; std::getline(list, folder, ':');) {
    if (folder.empty()) continue;
    const auto found = pngs_below(folder);
    icons.insert(icons.end(), found.begin(), found.end());
  }
  std::sort(icons.begin(), icons.end());
  std::vector<Job> jobs;
  std::size_t picked = 0;
  for (std::size_t i = 0; i < icons.size(); i += stride, ++picked) {
    jobs.push_back({icons[i], 0});
    jobs.push_back({icons[i], 512});
    if (picked % large == 0) jobs.push_back({icons[i], 1280});
  }
  // BRELVO_ICON_SWEEP_PLAIN measures the outlines of the plain steps
  // instead, without the guard.
  const bool plain = std::getenv("BRELVO_ICON_SWEEP_PLAIN") != nullptr;
  Tally tally;
  run_jobs(jobs, tally, plain);
  std::sort(tally.reports.begin(), tally.reports.end());
  for (const auto& line : tally.reports) std::cout << line << "\n";
  std::cout << picked << " icons" << (plain ? ", plain steps: " : ": ") << summary(tally)
            << std::endl;
  if (!plain) {
    EXPECT_EQ(tally.broken, 0) << summary(tally);
  }
}

}  // namespace
}  // namespace brelvo::maker
