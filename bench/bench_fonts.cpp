// Outlining and flattening every glyph of DejaVu Sans (Debian's
// fonts-dejavu-core): our font reader beside FreeType, which loads each
// glyph unscaled and unhinted and walks it with FT_Outline_Decompose. Both
// feed the same builders: a counting one (reading alone) and
// `FlattenOutline` at 0.01 mm per unit (reading and flattening). The
// "Both" benchmarks time the two side by side and report ours / FreeType
// as `ratio` (below 1: ours is faster). FreeType is linked into this
// benchmark only.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "fonts/font_file.h"
#include "fonts/glyph_outlines.h"

namespace {

using namespace brelvo::fonts;

constexpr const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// The glyphs stay in font units on both sides, so this factor reaches only the flattening builder.
// The counting runs never use it.
constexpr double kScale = 0.01;

// The file is read once, on the first call, and the bytes then stay in place until the program
// ends. FreeTypeFace relies on that, because its face points into this buffer. A file that cannot
// be opened gives an empty vector, which have_font tests for.
const std::vector<std::uint8_t>& font_bytes() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::ifstream in(kDejaVuSans, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
  }();
  return bytes;
}

// Summing the end points forces both readers to produce real coordinates, while control points are
// ignored. Each call counts as one, close() included: a triangle sent as one move, two lines and a
// close gives a count of 4.
class CountingBuilder final : public OutlineBuilder {
 public:
  void move_to(float x, float y) override { add(x + y); }
  void line_to(float x, float y) override { add(x + y); }
  void quad_to(float, float, float x, float y) override { add(x + y); }
  void curve_to(float, float, float, float, float x, float y) override { add(x + y); }
  void close() override { ++count; }
  void add(float v) {
    ++count;
    sum += v;
  }
  std::uint64_t count = 0;
  double sum = 0;
};

// FreeType's decomposition into one of our builders, 26.6 scaling off.
int ft_move(const FT_Vector* to, void* user) {
  // The void pointer must have been made from an OutlineBuilder pointer, not from the concrete
  // builder, for this cast to be valid. freetype_pass converts it that way before the call.
  auto* b = static_cast<OutlineBuilder*>(user);
  b->move_to(static_cast<float>(to->x), static_cast<float>(to->y));
  // Zero tells FT_Outline_Decompose to go on. Any other value would stop the walk in the middle of
  // the glyph.
  return 0;
}
int ft_line(const FT_Vector* to, void* user) {
  static_cast<OutlineBuilder*>(user)->line_to(static_cast<float>(to->x), static_cast<float>(to->y));
  return 0;
}
int ft_conic(const FT_Vector* c, const FT_Vector* to, void* user) {
  static_cast<OutlineBuilder*>(user)->quad_to(static_cast<float>(c->x), static_cast<float>(c->y),
                                              static_cast<float>(to->x), static_cast<float>(to->y));
  return 0;
}
int ft_cubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  static_cast<OutlineBuilder*>(user)->curve_to(
      static_cast<float>(c1->x), static_cast<float>(c1->y), static_cast<float>(c2->x),
      static_cast<float>(c2->y), static_cast<float>(to->x), static_cast<float>(to->y));
  return 0;
}
// The order is fixed by FreeType: move, line, conic, cubic, then shift and delta, where two zeros
// pass coordinates through unchanged. The struct has no callback for the end of a contour, so
// builders fed through it get no close() call.
const FT_Outline_Funcs kFuncs = {ft_move, ft_line, ft_conic, ft_cubic, 0, 0};

struct FreeTypeFace {
  FreeTypeFace() {
    FT_Init_FreeType(&library);
    const auto& bytes = font_bytes();
    // FreeType does not copy a memory font, so the bytes must outlive the face. The static buffer
    // behind font_bytes does.
    FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face);
  }
  ~FreeTypeFace() {
    // The face belongs to the library, so it is released first.
    FT_Done_Face(face);
    FT_Done_FreeType(library);
  }
  FT_Library library = nullptr;
  FT_Face face = nullptr;
};

std::uint64_t result_of(const CountingBuilder& b) {
  return b.count;
}
// The flattener has to be finished before its total is read, which changes it, hence the non-const
// reference. The pair of overloads lets the two passes work with either builder.
std::uint64_t result_of(FlattenOutline& b) {
  b.finish();
  return b.point_total();
}

// One pass over every glyph; `Builder` is made fresh per glyph.
template <class Builder, class Make>
std::uint64_t ours_pass(const FontFace& face, Make make) {
  std::uint64_t work = 0;
  for (unsigned g = 0; g < face.glyph_count(); ++g) {
    // Building inside the loop puts the builder's own setup and release into the measured time,
    // equally for both readers.
    Builder builder = make();
    (void)face.outline_glyph(static_cast<std::uint16_t>(g), builder);
    work += result_of(builder);
  }
  return work;
}

// Mirrors ours_pass step by step, so that only the reader differs. A glyph that fails to load is
// not decomposed, and its untouched builder is still asked for a result.
template <class Builder, class Make>
std::uint64_t freetype_pass(FT_Face face, Make make) {
  std::uint64_t work = 0;
  for (FT_Long g = 0; g < face->num_glyphs; ++g) {
    Builder builder = make();
    // FT_LOAD_NO_SCALE keeps the coordinates in font units, so no pixel size has to be set on the
    // face first.
    if (FT_Load_Glyph(face, static_cast<FT_UInt>(g),
                      FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0)
      FT_Outline_Decompose(&face->glyph->outline, &kFuncs, static_cast<OutlineBuilder*>(&builder));
    work += result_of(builder);
  }
  return work;
}

CountingBuilder make_counting() {
  return {};
}
// Each flattener gets a new cancel flag that nobody sets, so a pass runs to its end.
FlattenOutline make_flatten() {
  return FlattenOutline(kScale, brelvo::CancelFlag());
}

// Call this before opening a face. When it returns false the benchmark is already marked as
// skipped, and the caller must return without entering its loop.
bool have_font(benchmark::State& state) {
  if (font_bytes().empty()) {
    state.SkipWithError("DejaVu Sans is missing (fonts-dejavu-core)");
    return false;
  }
  return true;
}

void BM_OutlineOurs(benchmark::State& state) {
  if (!have_font(state)) return;
  // Opening the face stays outside the loop, so only the walk over the glyphs is timed.
  const auto face = FontFace::open(font_bytes());
  for (auto _ : state) benchmark::DoNotOptimize(ours_pass<CountingBuilder>(*face, make_counting));
  // One item is one glyph, so the reported rate is glyphs per second.
  state.SetItemsProcessed(state.iterations() * face->glyph_count());
}
BENCHMARK(BM_OutlineOurs)->Unit(benchmark::kMillisecond);

void BM_OutlineFreeType(benchmark::State& state) {
  if (!have_font(state)) return;
  const FreeTypeFace ft;
  for (auto _ : state)
    benchmark::DoNotOptimize(freetype_pass<CountingBuilder>(ft.face, make_counting));
  state.SetItemsProcessed(state.iterations() * ft.face->num_glyphs);
}
BENCHMARK(BM_OutlineFreeType)->Unit(benchmark::kMillisecond);

void BM_FlattenOurs(benchmark::State& state) {
  if (!have_font(state)) return;
  const auto face = FontFace::open(font_bytes());
  for (auto _ : state) benchmark::DoNotOptimize(ours_pass<FlattenOutline>(*face, make_flatten));
  state.SetItemsProcessed(state.iterations() * face->glyph_count());
}
BENCHMARK(BM_FlattenOurs)->Unit(benchmark::kMillisecond);

void BM_FlattenFreeType(benchmark::State& state) {
  if (!have_font(state)) return;
  const FreeTypeFace ft;
  for (auto _ : state)
    benchmark::DoNotOptimize(freetype_pass<FlattenOutline>(ft.face, make_flatten));
  state.SetItemsProcessed(state.iterations() * ft.face->num_glyphs);
}
BENCHMARK(BM_FlattenFreeType)->Unit(benchmark::kMillisecond);

// Ours and FreeType in turn within each iteration; `ratio` = ours / FreeType.
template <class Builder, class Make>
void both(benchmark::State& state, Make make) {
  if (!have_font(state)) return;
  const auto face = FontFace::open(font_bytes());
  const FreeTypeFace ft;
  using Clock = std::chrono::steady_clock;
  double ours = 0;
  double theirs = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(ours_pass<Builder>(*face, make));
    // This one reading ends our pass and starts FreeType's, so no time falls between the two.
    const auto t1 = Clock::now();
    benchmark::DoNotOptimize(freetype_pass<Builder>(ft.face, make));
    const auto t2 = Clock::now();
    ours += std::chrono::duration<double, std::milli>(t1 - t0).count();
    theirs += std::chrono::duration<double, std::milli>(t2 - t1).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ours_ms"] = ours / n;
  state.counters["freetype_ms"] = theirs / n;
  // The ratio is taken from the totals, so the iteration count cancels out: 30 ms against 40 ms
  // gives 0.75. The benchmark's own time column covers both passes together.
  state.counters["ratio"] = ours / theirs;
}

void BM_OutlineBoth(benchmark::State& state) {
  both<CountingBuilder>(state, make_counting);
}
BENCHMARK(BM_OutlineBoth)->Unit(benchmark::kMillisecond);

void BM_FlattenBoth(benchmark::State& state) {
  both<FlattenOutline>(state, make_flatten);
}
BENCHMARK(BM_FlattenBoth)->Unit(benchmark::kMillisecond);

}  // namespace
