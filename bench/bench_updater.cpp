// Verifying and unpacking a 100 MB release package: the minisign check
// (pre-hashed form) and the install into a fresh folder beside a running
// one, timed together; beside it the same work by Debian's minisign and
// tar commands, for scale.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "updater/minisign.h"
#include "updater/package_install.h"

namespace {

namespace fs = std::filesystem;

// Owns the scratch folder: the destructor deletes the whole tree under `root`, and an empty `root`
// deletes nothing. Declaring the move constructor makes the type uncopyable, so two copies can
// never own the same folder.
struct Package {
  Package() = default;
  Package(Package&&) = default;
  ~Package() {
    // The error_code overload reports failure without throwing a filesystem_error, which would end
    // the program if it left a destructor.
    std::error_code ignored;
    if (!root.empty()) fs::remove_all(root, ignored);
  }
  fs::path root;
  std::vector<std::uint8_t> archive;
  std::string signature;
  std::string public_key;
};

// Binary mode keeps the archive's bytes as they are. A file that cannot be opened gives an empty
// string, not an error.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// 100 MB of program-like content (half random, half runs of repeated
// bytes), in 20 files of 5 MB.
const Package& package() {
  // Built on the first call and then shared by both benchmarks. Each calls package() before its
  // loop, so none of this preparation is timed.
  static Package made = [] {
    Package p;
    p.root = fs::temp_directory_path() / "brelvo-bench-updater";
    fs::remove_all(p.root);
    fs::create_directories(p.root / "build" / "runtime");
    // The fixed seed gives the same content on every run, so timings can be compared between runs.
    std::mt19937_64 random(7);
    for (int file = 0; file < 20; ++file) {
      std::string bytes(5 << 20, '\0');
      for (std::size_t i = 0; i < bytes.size(); i += 8) {
        // Blocks of 4096 bytes alternate: bytes 0 to 4095 are random and hardly compress, 4096 to
        // 8191 repeat one value and nearly vanish. The archive thus ends up at roughly half the
        // unpacked size.
        std::uint64_t word = (i / 4096) % 2 == 0 ? random() : 0x9090909090909090ull;
        std::memcpy(bytes.data() + i, &word, 8);
      }
      fs::path name = file == 0 ? p.root / "build" / "brelvo"
                                : p.root / "build" / "runtime" / ("part" + std::to_string(file));
      std::ofstream(name, std::ios::binary) << bytes;
    }
    fs::permissions(p.root / "build" / "brelvo", fs::perms::owner_all);
    std::ofstream(p.root / "build" / "brelvo-release") << "0.2.0\n";
    std::string r = "'" + p.root.string() + "'";
    // The steps depend on each other: the key pair must exist before signing, and the archive
    // before it can be signed. -W makes a key without a password, so no step stops at a prompt.
    std::system(("cd " + r +
                 " && minisign -G -W -f -p k.pub -s k.key >/dev/null 2>&1 && "
                 "tar -czf pkg.tar.gz -C build . && "
                 "minisign -S -s k.key -m pkg.tar.gz -t version:0.2.0 >/dev/null 2>&1")
                    .c_str());
    std::string archive = read_text(p.root / "pkg.tar.gz");
    p.archive.assign(archive.begin(), archive.end());
    p.signature = read_text(p.root / "pkg.tar.gz.minisig");
    p.public_key = read_text(p.root / "k.pub");
    fs::create_directories(p.root / "app" / "brelvo");
    std::ofstream(p.root / "app" / "brelvo" / "brelvo-release") << "0.1.4\n";
    return p;
  }();
  return made;
}

void BM_VerifyAndUnpack100MB(benchmark::State& state) {
  const Package& p = package();
  brelvo::updater::InstallLayout layout;
  layout.program_dir = p.root / "app" / "brelvo";
  for (auto _ : state) {
    auto key = brelvo::updater::parse_minisign_public_key(p.public_key);
    auto signature = brelvo::updater::parse_minisign_signature(p.signature);
    // Installing comes after this check, so the archive is unpacked only once its signature
    // matches.
    if (!key || !signature || !brelvo::updater::verify_minisign(*key, *signature, p.archive)) {
      state.SkipWithError("signature does not verify");
      break;
    }
    if (!brelvo::updater::install_package(p.archive, layout)) {
      state.SkipWithError("install failed");
      break;
    }
  }
  // Counts the unpacked size, 20 files of 5 MB, and not the smaller archive, as the command
  // benchmark does, so the two rates compare directly.
  state.SetBytesProcessed(state.iterations() * std::int64_t(100) * (1 << 20));
  state.counters["archive_MB"] = double(p.archive.size()) / (1 << 20);
}
BENCHMARK(BM_VerifyAndUnpack100MB)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_MinisignAndTarCommands100MB(benchmark::State& state) {
  const Package& p = package();
  std::string r = "'" + p.root.string() + "'";
  // The output folder is emptied in every round so that tar always unpacks into a fresh one; that
  // removal is part of the measured time.
  std::string command = "cd " + r +
                        " && minisign -Vq -p k.pub -m pkg.tar.gz && rm -rf out && mkdir out && "
                        "tar -xzf pkg.tar.gz -C out";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("minisign or tar failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t(100) * (1 << 20));
}
// Wall-clock time is needed here: the work runs in child processes, whose CPU time is not counted
// as the benchmark's own.
BENCHMARK(BM_MinisignAndTarCommands100MB)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

}  // namespace
