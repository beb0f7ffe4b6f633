// A scan of this machine's font folders (the installed-font list), warm
// and cold: for the cold runs every file under the font folders is first
// dropped from the page cache with posix_fadvise, so each scan reads the
// fonts from the disk again (only those files are evicted).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "installed_fonts/installed_fonts.h"

namespace {

namespace fs = std::filesystem;
using brelvo::installed_fonts::font_roots;
using brelvo::installed_fonts::list_installed_fonts;

void evict_font_files() {
  for (const fs::path& root : font_roots()) {
    std::error_code error;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
      if (!it->is_regular_file(error) || it->is_symlink(error)) continue;
      int fd = ::open(it->path().c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) continue;
      ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
      ::close(fd);
    }
  }
}

void scan(benchmark::State& state, bool cold) {
  std::size_t fonts = 0;
  for (auto _ : state) {
    if (cold) {
      state.PauseTiming();
      evict_font_files();
      state.ResumeTiming();
    }
    auto list = list_installed_fonts();
    if (!list) state.SkipWithError(list.error().c_str());
    fonts = list ? list->size() : 0;
    benchmark::DoNotOptimize(list);
  }
  state.counters["fonts"] = static_cast<double>(fonts);
}

void BM_ScanFontFoldersWarm(benchmark::State& state) {
  scan(state, false);
}
void BM_ScanFontFoldersCold(benchmark::State& state) {
  scan(state, true);
}
BENCHMARK(BM_ScanFontFoldersWarm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanFontFoldersCold)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
