#include "maker/quantize.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "common/numeric.h"
#include "maker/cancel.h"
#include "maker/cleanup.h"
#include "maker/colour_math.h"

namespace brelvo::maker {

namespace {

constexpr std::uint8_t kOpaqueAlpha = 128;
constexpr std::uint64_t kCancelStride = 4096;
constexpr std::uint64_t kSampleTarget = 30000;
constexpr int kMaxLloydRounds = 26;
constexpr double kLloydSettled = 0.25;
constexpr int kMergeChannelDistance = 2;
// floor(this x d) is the first centre: the generator's start state drawn once.
constexpr double kFirstCentreDraw = 0.4882413747200004;

// ---- median denoising -------------------------------------------------------

std::uint8_t median3(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
  return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// The fifth smallest of each 3 x 3 block, for every byte of the inner
// pixels of a row (bytes 4 .. 4 x width - 5) of RGBA rows, each channel
// with its own: the three values of every column are sorted (lo <= mid <=
// hi), and the median is the median of the largest lo, the median of the
// mids and the smallest hi, the neighbours of a byte lying 4 bytes to
// either side. Plain loops of min and max over the interleaved rows,
// which compilers turn into vector code; the alpha bytes are then put
// back from the old row. No two of the rows overlap: told so, the
// WebAssembly compiler vectorises the first loop too, which it otherwise
// leaves scalar for the cost of the overlap checks.
void row_medians(const std::uint8_t* __restrict above, const std::uint8_t* __restrict row,
                 const std::uint8_t* __restrict below, std::size_t bytes,
                 std::uint8_t* __restrict lo, std::uint8_t* __restrict mid,
                 std::uint8_t* __restrict hi, std::uint8_t* __restrict out) {
  for (std::size_t i = 0; i < bytes; ++i) {
    const std::uint8_t small = std::min(above[i], row[i]), large = std::max(above[i], row[i]);
    const std::uint8_t rest = std::max(small, below[i]);
    lo[i] = std::min(small, below[i]);
    mid[i] = std::min(large, rest);
    hi[i] = std::max(large, rest);
  }
  for (std::size_t i = 4; i + 4 < bytes; ++i) {
    const std::uint8_t lows = std::max(std::max(lo[i - 4], lo[i]), lo[i + 4]);
    const std::uint8_t highs = std::min(std::min(hi[i - 4], hi[i]), hi[i + 4]);
    const std::uint8_t mids = median3(mid[i - 4], mid[i], mid[i + 4]);
    out[i] = median3(lows, mids, highs);
  }
  for (std::size_t i = 7; i + 4 < bytes; i += 4) out[i] = row[i];
}

// One median pass in place. Row y is written from the old rows y - 1, y
// and y + 1, the first two kept as copies taken before they were written.
// Borders and alpha bytes stay.
Status median_pass_in_place(std::span<std::uint8_t> rgba, std::uint64_t width, std::uint64_t height,
                            const CancelFlag& cancel) {
  if (height < 3) return {};
  const std::uint64_t stride = width * 4;
  std::vector<std::uint8_t> above(rgba.begin(), rgba.begin() + stride),
      row(rgba.begin() + stride, rgba.begin() + 2 * stride), lo(stride), mid(stride), hi(stride);
  for (std::uint64_t y = 1; y + 1 < height; ++y) {
    BRELVO_CHECK(check_maker_cancel(cancel));
    if (width < 3) continue;
    std::uint8_t* target = rgba.data() + y * stride;
    row_medians(above.data(), row.data(), target + stride, stride, lo.data(), mid.data(), hi.data(),
                target);
    std::swap(above, row);
    if (y + 2 < height) std::copy_n(target + stride, stride, row.begin());
  }
  return {};
}

bool fits(std::span<const std::uint8_t> pixels, std::uint64_t width, std::uint64_t height) {
  return width > 0 && height > 0 && pixels.size() / 4 / width == height &&
         pixels.size() == width * height * 4;
}

// ---- k-means in CIELAB ------------------------------------------------------

std::size_t draw_position(double draw, std::size_t count) {
  auto position =
      numeric::saturating_cast<std::size_t>(std::floor(draw * static_cast<double>(count)));
  return std::min(position, count - 1);
}

std::size_t centre_count(std::uint64_t k, std::size_t samples) {
  if (k <= samples) return static_cast<std::size_t>(k);
  return samples >= 3 ? samples : 2;
}

Expected<std::vector<Lab>> seed_centres(const std::vector<Lab>& samples, std::size_t count,
                                        QuantizeRandom& random, const CancelFlag& cancel) {
  const std::size_t d = samples.size();
  std::vector<Lab> centres;
  centres.reserve(count);
  centres.push_back(samples[draw_position(kFirstCentreDraw, d)]);
  std::vector<float> distance(d, std::numeric_limits<float>::infinity());
  for (std::size_t i = 1; i < count; ++i) {
    BRELVO_CHECK(check_maker_cancel(cancel));
    double total = 0;
    for (std::size_t j = 0; j < d; ++j) {
      const double to_last = lab_distance_squared(samples[j], centres[i - 1]);
      if (static_cast<double>(distance[j]) > to_last) distance[j] = static_cast<float>(to_last);
      total += static_cast<double>(distance[j]);
    }
    const double target = random.next() * total;
    std::size_t chosen = d - 1;
    double running = 0;
    for (std::size_t j = 0; j < d; ++j) {
      running += static_cast<double>(distance[j]);
      if (running >= target) {
        chosen = j;
        break;
      }
    }
    centres.push_back(samples[chosen]);
  }
  return centres;
}

// The samples' components widened to doubles, one array each, so that the
// nearest centres of many samples are found side by side.
struct SampleColumns {
  std::vector<double> L, a, b;

  explicit SampleColumns(const std::vector<Lab>& samples) {
    L.reserve(samples.size());
    a.reserve(samples.size());
    b.reserve(samples.size());
    for (const Lab& sample : samples) {
      L.push_back(static_cast<double>(sample.L));
      a.push_back(static_cast<double>(sample.a));
      b.push_back(static_cast<double>(sample.b));
    }
  }
};

// nearest_lab_centre of every sample: each centre's squared distances are
// formed for a block of samples at once, by the same operations in the
// same order, and a centre takes a sample only when strictly nearer than
// the best before it. Plain loops over the block, which compilers turn
// into vector code; the centre's number is kept as a double, as wide as
// the distances, so that one comparison chooses both.
void nearest_centres(const SampleColumns& samples, const std::vector<Lab>& centres,
                     std::vector<std::size_t>& nearest) {
  constexpr std::size_t kBlock = 256;
  const std::size_t count = samples.L.size();
  nearest.resize(count);
  double best[kBlock], chosen[kBlock];
  for (std::size_t start = 0; start < count; start += kBlock) {
    const std::size_t n = std::min(kBlock, count - start);
    const double* __restrict L = samples.L.data() + start;
    const double* __restrict a = samples.a.data() + start;
    const double* __restrict b = samples.b.data() + start;
    for (std::size_t c = 0; c < centres.size(); ++c) {
      const double cL = static_cast<double>(centres[c].L);
      const double ca = static_cast<double>(centres[c].a);
      const double cb = static_cast<double>(centres[c].b);
      const double number = static_cast<double>(c);
      const auto distance = [&](std::size_t j) {
        const double dl = L[j] - cL, da = a[j] - ca, db = b[j] - cb;
        return dl * dl + da * da + db * db;
      };
      if (c == 0) {
        for (std::size_t j = 0; j < n; ++j) {
          best[j] = distance(j);
          chosen[j] = 0;
        }
        continue;
      }
      for (std::size_t j = 0; j < n; ++j) {
        const double d = distance(j);
        const bool nearer = d < best[j];
        best[j] = nearer ? d : best[j];
        chosen[j] = nearer ? number : chosen[j];
      }
    }
    for (std::size_t j = 0; j < n; ++j) nearest[start + j] = static_cast<std::size_t>(chosen[j]);
  }
}

Status run_lloyd_rounds(const std::vector<Lab>& samples, std::vector<Lab>& centres,
                        QuantizeRandom& random, const CancelFlag& cancel) {
  struct Sums {
    double L = 0, a = 0, b = 0;
    std::uint64_t count = 0;
  };
  std::vector<Sums> sums(centres.size());
  const SampleColumns columns(samples);
  std::vector<std::size_t> nearest;
  for (int round = 0; round < kMaxLloydRounds; ++round) {
    BRELVO_CHECK(check_maker_cancel(cancel));
    std::fill(sums.begin(), sums.end(), Sums{});
    nearest_centres(columns, centres, nearest);
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const Lab& sample = samples[i];
      Sums& s = sums[nearest[i]];
      s.L += static_cast<double>(sample.L);
      s.a += static_cast<double>(sample.a);
      s.b += static_cast<double>(sample.b);
      ++s.count;
    }
    double moved = 0;
    for (std::size_t c = 0; c < centres.size(); ++c) {
      const Sums& s = sums[c];
      if (s.count == 0) {
        centres[c] = samples[draw_position(random.next(), samples.size())];
        continue;
      }
      const double n = static_cast<double>(s.count);
      const double L = s.L / n, a = s.a / n, b = s.b / n;
      moved += std::fabs(L - static_cast<double>(centres[c].L));
      moved += std::fabs(a - static_cast<double>(centres[c].a));
      moved += std::fabs(b - static_cast<double>(centres[c].b));
      centres[c] = Lab{static_cast<float>(L), static_cast<float>(a), static_cast<float>(b)};
    }
    if (moved < kLloydSettled) break;
  }
  return {};
}

// ---- palette ---------------------------------------------------------------

std::uint8_t rounded_channel(double value) {
  return static_cast<std::uint8_t>(std::clamp(std::round(value), 0.0, 255.0));
}

void relabel(LabelMap& labels, const std::vector<std::int16_t>& new_index) {
  for (auto& label : labels) {
    if (label >= 0) label = new_index[static_cast<std::size_t>(label)];
  }
}

bool near_identical(const PaletteEntry& p, const PaletteEntry& q) {
  return std::abs(int{p.r} - int{q.r}) <= kMergeChannelDistance &&
         std::abs(int{p.g} - int{q.g}) <= kMergeChannelDistance &&
         std::abs(int{p.b} - int{q.b}) <= kMergeChannelDistance;
}

// Entries within 2 per channel of a more frequent kept entry join it; the
// kept entries, in their old order, become the palette.
void merge_near_identical(std::vector<PaletteEntry>& palette, LabelMap& labels) {
  if (palette.size() <= 1) return;
  std::vector<std::size_t> order(palette.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t p, std::size_t q) {
    return palette[p].count > palette[q].count;
  });
  std::vector<std::size_t> kept;
  std::vector<std::size_t> joins(palette.size());
  for (std::size_t position : order) {
    auto host = std::find_if(kept.begin(), kept.end(), [&](std::size_t k) {
      return near_identical(palette[position], palette[k]);
    });
    if (host == kept.end()) {
      kept.push_back(position);
      joins[position] = position;
    } else {
      joins[position] = *host;
    }
  }
  if (kept.size() == palette.size()) return;
  std::sort(kept.begin(), kept.end());
  std::vector<std::int16_t> new_index(palette.size());
  std::vector<ColourSum> sums(kept.size());
  for (std::size_t k = 0; k < kept.size(); ++k) new_index[kept[k]] = static_cast<std::int16_t>(k);
  for (std::size_t p = 0; p < palette.size(); ++p) {
    new_index[p] = new_index[joins[p]];
    ColourSum& sum = sums[static_cast<std::size_t>(new_index[p])];
    sum.r += std::uint64_t{palette[p].r} * palette[p].count;
    sum.g += std::uint64_t{palette[p].g} * palette[p].count;
    sum.b += std::uint64_t{palette[p].b} * palette[p].count;
    sum.count += palette[p].count;
  }
  std::vector<PaletteEntry> merged;
  merged.reserve(kept.size());
  for (const ColourSum& sum : sums) merged.push_back(average_palette_colours(sum));
  palette = std::move(merged);
  relabel(labels, new_index);
}

// The pixels holding `label`, counted in blocks of 16-bit tallies: a
// pass comparing every label with one number is vector code (eight labels
// at a time), which a table indexed by the labels is not.
std::uint64_t count_label(const LabelMap& labels, std::int16_t label) {
  constexpr std::size_t kBlock = 0xFFFF;
  std::uint64_t total = 0;
  for (std::size_t start = 0; start < labels.size(); start += kBlock) {
    const std::size_t end = std::min(labels.size(), start + kBlock);
    std::uint16_t block = 0;
    for (std::size_t i = start; i < end; ++i) block += labels[i] == label;
    total += block;
  }
  return total;
}

// Drops colours left without pixels and sets every count from the labels,
// one palette colour at a time (there are at most 16).
void compact_palette(std::vector<PaletteEntry>& palette, LabelMap& labels) {
  std::vector<std::int16_t> new_index(palette.size(), kTransparentLabel);
  std::vector<PaletteEntry> kept;
  for (std::size_t p = 0; p < palette.size(); ++p) {
    const std::uint64_t count = count_label(labels, static_cast<std::int16_t>(p));
    if (count == 0) continue;
    new_index[p] = static_cast<std::int16_t>(kept.size());
    kept.push_back(palette[p]);
    kept.back().count = count;
  }
  if (kept.size() != palette.size()) relabel(labels, new_index);
  palette = std::move(kept);
}

std::uint16_t choose_background(const std::vector<PaletteEntry>& palette, const LabelMap& labels,
                                std::uint64_t width, std::uint64_t height) {
  std::vector<std::uint64_t> border(palette.size(), 0);
  auto count = [&](std::uint64_t x, std::uint64_t y) {
    const std::int16_t label = labels[y * width + x];
    if (label >= 0) ++border[static_cast<std::size_t>(label)];
  };
  for (std::uint64_t x = 0; x < width; ++x) {
    count(x, 0);
    count(x, height - 1);
  }
  for (std::uint64_t y = 0; y < height; ++y) {
    count(0, y);
    count(width - 1, y);
  }
  std::uint16_t best = 0;
  double best_score = -1;
  for (std::size_t p = 0; p < palette.size(); ++p) {
    const double score =
        static_cast<double>(palette[p].count) * 0.0005 + static_cast<double>(border[p]) * 3.0;
    if (score > best_score) {
      best_score = score;
      best = static_cast<std::uint16_t>(p);
    }
  }
  return best;
}

Status clean_labels(LabelMap& labels, std::uint64_t width, std::uint64_t height,
                    std::size_t palette_size, const QuantizeParams& params,
                    const CancelFlag& cancel) {
  // Each majority pass after the first of a run reads only where the pass
  // before it changed labels; the merges start the second run afresh.
  ChangedTiles last, now;
  for (std::uint64_t pass = 0; pass < params.smooth; ++pass) {
    BRELVO_CHECK(mode_filter_labels(labels, width, height, palette_size, pass > 0 ? &last : nullptr,
                                    now, cancel));
    std::swap(last, now);
  }
  const std::uint64_t threshold = small_region_threshold(width, height, params.minA);
  if (threshold < 3) return {};
  BRELVO_CHECK(merge_small_regions(labels, width, height, threshold, cancel));
  BRELVO_CHECK(merge_small_regions(labels, width, height, threshold, cancel));
  for (std::uint64_t pass = 0; pass < std::min<std::uint64_t>(params.smooth, 2); ++pass) {
    BRELVO_CHECK(mode_filter_labels(labels, width, height, palette_size, pass > 0 ? &last : nullptr,
                                    now, cancel));
    std::swap(last, now);
  }
  return {};
}

// ---- the stages in order -----------------------------------------------------

// Converts runs of equal colours once: neighbouring pixels often share a
// colour, and the conversion is the costly part of these stages.
class LabConverter {
 public:
  const Lab& operator()(const std::uint8_t* rgb) {
    if (!have_ || rgb[0] != last_[0] || rgb[1] != last_[1] || rgb[2] != last_[2]) {
      lab_ = srgb_to_lab(rgb[0], rgb[1], rgb[2]);
      std::copy(rgb, rgb + 3, last_);
      have_ = true;
    }
    return lab_;
  }

 private:
  bool have_ = false;
  std::uint8_t last_[3] = {0, 0, 0};
  Lab lab_;
};

// The sample list: every step-th opaque pixel in index order, step being
// max(1, floor(n / 30000)) for n opaque pixels, as CIELAB colours.
Expected<std::vector<Lab>> sample_colours(std::span<const std::uint8_t> working,
                                          std::uint64_t opaque_count, const CancelFlag& cancel) {
  const std::uint64_t step = std::max<std::uint64_t>(1, opaque_count / kSampleTarget);
  std::vector<Lab> samples;
  samples.reserve(opaque_count / step + 1);
  LabConverter convert;
  const std::uint64_t pixels = working.size() / 4;
  // Without transparent pixels the opaque pixels are the pixels, and the
  // samples lie step pixels apart.
  if (opaque_count == pixels) {
    for (std::uint64_t i = 0; i < pixels; i += step) {
      if (samples.size() % kCancelStride == 0) BRELVO_CHECK(check_maker_cancel(cancel));
      samples.push_back(convert(working.data() + i * 4));
    }
    return samples;
  }
  std::uint64_t until_sample = 0;  // opaque pixels to pass before the next sample
  for (std::uint64_t i = 0; i < pixels; ++i) {
    if (i % kCancelStride == 0) BRELVO_CHECK(check_maker_cancel(cancel));
    if (working[i * 4 + 3] < kOpaqueAlpha) continue;
    if (until_sample == 0) {
      samples.push_back(convert(working.data() + i * 4));
      until_sample = step;
    }
    --until_sample;
  }
  return samples;
}

struct Assignment {
  LabelMap labels;
  std::vector<ColourSum> sums;  // one per centre
};

// The nearest centres of the colours met so far, in a table of slots
// chosen by a hash of the 24-bit colour; a slot holds one colour at a
// time. The nearest centre is a function of the colour alone, so an answer
// found in the table is the one a fresh conversion would give.
class NearestCentreTable {
 public:
  explicit NearestCentreTable(const std::vector<Lab>& centres)
      : centres_(centres), slots_(std::size_t{1} << kBits) {}

  std::size_t operator()(const std::uint8_t* rgb) {
    const std::uint32_t key =
        1u << 24 | std::uint32_t{rgb[0]} << 16 | std::uint32_t{rgb[1]} << 8 | rgb[2];
    Slot& slot = slots_[(key * 0x9E3779B1u) >> (32 - kBits)];
    if (slot.key != key) {
      slot.key = key;
      slot.centre = static_cast<std::uint32_t>(
          nearest_lab_centre(srgb_to_lab(rgb[0], rgb[1], rgb[2]), centres_));
    }
    return slot.centre;
  }

 private:
  static constexpr unsigned kBits = 15;
  struct Slot {
    std::uint32_t key = 0;  // 0: empty; else 1 << 24 | the colour
    std::uint32_t centre = 0;
  };
  const std::vector<Lab>& centres_;
  std::vector<Slot> slots_;
};

// Sums per centre go to one of kLanes sets by the pixel's index and are
// added up at the end: neighbouring pixels mostly share a colour, and one
// set would have each addition wait for the one before. Whole numbers, so
// the order of the additions does not matter.
constexpr std::size_t kLanes = 4;

// Colour sums of one stride of pixels, in 32 bits: a stride's channel
// sums stay below 2^20. Four equal fields, which compilers add as one
// vector.
struct StrideSum {
  std::uint32_t r = 0, g = 0, b = 0, count = 0;
};
static_assert(kCancelStride * 255 < (std::uint64_t{1} << 32));

void add_pixel(StrideSum& sum, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  sum.r += r;
  sum.g += g;
  sum.b += b;
  sum.count += 1;
}

// The opaque pixels of [start, end) whose cell already has a winner get
// their centre; the others (their cell met for the first time, or mixed)
// are listed in `pending`, and their count returned. No call in this
// loop, and a function of its own: the WebAssembly engine then keeps
// every value of the loop in registers, which it does not across a call
// nor beside the many values of the whole quantiser.
[[gnu::noinline]] std::size_t assign_decided(const std::uint8_t* working, std::size_t start,
                                             std::size_t end, const NearestCentreCells& cells,
                                             std::int16_t* labels, StrideSum* lane_sums,
                                             std::uint32_t* pending) {
  std::size_t listed = 0;
  for (std::size_t i = start; i < end; ++i) {
    const std::uint8_t* rgba = working + i * 4;
    const std::uint8_t r = rgba[0], g = rgba[1], b = rgba[2];
    if (rgba[3] < kOpaqueAlpha) continue;
    const std::uint8_t known = cells.known(r, g, b);
    if (!NearestCentreCells::is_winner(known)) {
      pending[listed++] = static_cast<std::uint32_t>(i - start);
      continue;
    }
    labels[i] = known;
    add_pixel(lane_sums[std::size_t{known} * kLanes + i % kLanes], r, g, b);
  }
  return listed;
}

Expected<Assignment> assign_pixels(std::span<const std::uint8_t> working,
                                   const std::vector<Lab>& centres, const CancelFlag& cancel) {
  Assignment out;
  out.labels.assign(working.size() / 4, kTransparentLabel);
  out.sums.resize(centres.size());
  std::vector<StrideSum> lane_sums(centres.size() * kLanes);
  std::vector<std::uint32_t> pending(kCancelStride);
  NearestCentreCells cells(centres);
  NearestCentreTable nearest(centres);
  // Pixel positions fit the address width (the labels are held): plain
  // size_t keeps the per-pixel index arithmetic native in 32-bit builds.
  const std::size_t pixels = out.labels.size();
  for (std::size_t start = 0; start < pixels; start += kCancelStride) {
    BRELVO_CHECK(check_maker_cancel(cancel));
    const std::size_t end = std::min<std::size_t>(pixels, start + kCancelStride);
    const std::size_t listed = assign_decided(working.data(), start, end, cells, out.labels.data(),
                                              lane_sums.data(), pending.data());
    for (std::size_t k = 0; k < listed; ++k) {
      const std::size_t i = start + pending[k];
      const std::uint8_t* rgb = working.data() + i * 4;
      const std::uint8_t decided = cells(rgb[0], rgb[1], rgb[2]);
      const std::size_t centre = decided != NearestCentreCells::kMixed ? decided : nearest(rgb);
      out.labels[i] = static_cast<std::int16_t>(centre);
      add_pixel(lane_sums[centre * kLanes + i % kLanes], rgb[0], rgb[1], rgb[2]);
    }
    // Whole numbers: the order of the additions does not matter.
    for (std::size_t c = 0; c < centres.size(); ++c) {
      ColourSum& sum = out.sums[c];
      for (std::size_t lane = 0; lane < kLanes; ++lane) {
        StrideSum& part = lane_sums[c * kLanes + lane];
        sum.r += part.r;
        sum.g += part.g;
        sum.b += part.b;
        sum.count += part.count;
        part = StrideSum{};
      }
    }
  }
  return out;
}

std::vector<PaletteEntry> first_palette(const std::vector<ColourSum>& sums, LabelMap& labels) {
  std::vector<PaletteEntry> palette;
  std::vector<std::int16_t> new_index(sums.size(), kTransparentLabel);
  for (std::size_t c = 0; c < sums.size(); ++c) {
    if (sums[c].count == 0) continue;
    new_index[c] = static_cast<std::int16_t>(palette.size());
    palette.push_back(average_palette_colours(sums[c]));
  }
  if (palette.size() != sums.size()) relabel(labels, new_index);
  return palette;
}

// Pixels whose alpha is kOpaqueAlpha or more, counted in pointer-width
// numbers: with a 64-bit count the 32-bit WebAssembly build adds two
// pixels per vector step instead of four.
std::size_t count_opaque(std::span<const std::uint8_t> rgba) {
  std::size_t count = 0;
  for (std::size_t i = 3; i < rgba.size(); i += 4) count += rgba[i] >= kOpaqueAlpha;
  return count;
}

// Steps 2 and 6 on. `working` holds the (denoised) colours together with
// the input's alpha bytes, which the median passes leave unchanged; step 4
// (rewriting the copy's alpha) is left out since nothing reads it.
Expected<QuantizeResult> quantize_working_copy(std::span<const std::uint8_t> working,
                                               std::uint64_t width, std::uint64_t height,
                                               const QuantizeParams& params,
                                               const CancelFlag& cancel) {
  const std::size_t pixel_count = working.size() / 4;
  QuantizeResult result;
  const std::uint64_t opaque_count = count_opaque(working);
  result.transparent = opaque_count < pixel_count;

  BRELVO_TRY(std::vector<Lab> samples, sample_colours(working, opaque_count, cancel));
  if (opaque_count == 0) return unexpected(std::string("EMPTY_IMAGE"));

  QuantizeRandom random;
  BRELVO_TRY(std::vector<Lab> centres,
             seed_centres(samples, centre_count(params.k, samples.size()), random, cancel));
  BRELVO_CHECK(run_lloyd_rounds(samples, centres, random, cancel));

  BRELVO_TRY(Assignment assigned, assign_pixels(working, centres, cancel));
  result.labels = std::move(assigned.labels);
  result.palette = first_palette(assigned.sums, result.labels);
  merge_near_identical(result.palette, result.labels);

  BRELVO_CHECK(clean_labels(result.labels, width, height, result.palette.size(), params, cancel));
  compact_palette(result.palette, result.labels);
  result.background = result.transparent
                          ? kNoBackground
                          : choose_background(result.palette, result.labels, width, height);
  return result;
}

}  // namespace

std::uint64_t small_region_threshold(std::uint64_t width, std::uint64_t height, double minA) {
  const double share = minA / 100;
  const double pixels = static_cast<double>(width * height);
  return numeric::round_to<std::uint64_t>(pixels * (share * share) * 0.01);
}

Status median_denoise_in_place(std::span<std::uint8_t> pixels, std::uint64_t width,
                               std::uint64_t height, std::uint64_t passes,
                               const CancelFlag& cancel) {
  if (!fits(pixels, width, height)) return {};
  for (std::uint64_t pass = 0; pass < passes; ++pass) {
    BRELVO_CHECK(median_pass_in_place(pixels, width, height, cancel));
  }
  return {};
}

Expected<std::vector<std::uint8_t>> median_denoise(std::span<const std::uint8_t> pixels,
                                                   std::uint64_t width, std::uint64_t height,
                                                   std::uint64_t passes, const CancelFlag& cancel) {
  std::vector<std::uint8_t> working(pixels.begin(), pixels.end());
  BRELVO_CHECK(median_denoise_in_place(working, width, height, passes, cancel));
  return working;
}

double QuantizeRandom::next() {
  const double t = static_cast<double>(state_) * 1103515245.0 + 12345.0;
  state_ = numeric::saturating_cast<std::uint64_t>(t) & 0x7FFFFFFFu;
  return static_cast<double>(state_) / 2147483647.0;
}

std::vector<std::uint8_t> opaque_flags(std::span<const std::uint8_t> pixels) {
  std::vector<std::uint8_t> flags(pixels.size() / 4);
  for (std::size_t i = 0; i < flags.size(); ++i) flags[i] = pixels[i * 4 + 3] >= kOpaqueAlpha;
  return flags;
}

std::string palette_hex(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex = "#";
  for (std::uint8_t channel : {r, g, b}) {
    hex += kDigits[channel >> 4];
    hex += kDigits[channel & 15];
  }
  return hex;
}

PaletteEntry average_palette_colours(const ColourSum& sum) {
  const double n = static_cast<double>(std::max<std::uint64_t>(sum.count, 1));
  PaletteEntry entry;
  entry.r = rounded_channel(static_cast<double>(sum.r) / n);
  entry.g = rounded_channel(static_cast<double>(sum.g) / n);
  entry.b = rounded_channel(static_cast<double>(sum.b) / n);
  entry.hex = palette_hex(entry.r, entry.g, entry.b);
  entry.count = sum.count;
  return entry;
}

Expected<QuantizeResult> quantize_colours(std::span<const std::uint8_t> pixels, std::uint64_t width,
                                          std::uint64_t height, const QuantizeParams& params,
                                          const CancelFlag& cancel) {
  BRELVO_CHECK(check_maker_cancel(cancel));
  // Decoded pictures always fit; anything else is refused, not read.
  if (!fits(pixels, width, height)) return unexpected(std::string("INVALID_MAKER_IMAGE"));
  if (params.denoise == 0) return quantize_working_copy(pixels, width, height, params, cancel);
  return quantize_colours(std::vector<std::uint8_t>(pixels.begin(), pixels.end()), width, height,
                          params, cancel);
}

Expected<QuantizeResult> quantize_colours(std::vector<std::uint8_t>&& pixels, std::uint64_t width,
                                          std::uint64_t height, const QuantizeParams& params,
                                          const CancelFlag& cancel) {
  BRELVO_CHECK(check_maker_cancel(cancel));
  if (!fits(pixels, width, height)) return unexpected(std::string("INVALID_MAKER_IMAGE"));
  BRELVO_CHECK(median_denoise_in_place(pixels, width, height, params.denoise, cancel));
  return quantize_working_copy(pixels, width, height, params, cancel);
}

}  // namespace brelvo::maker
