#include "maker/cleanup.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "maker/cancel.h"
#include "maker/regions.h"

namespace brelvo::maker {

namespace {

constexpr std::int16_t kTransparent = -1;
constexpr std::uint64_t kCancelStride = 4096;

bool sizes_fit(std::span<std::int16_t> labels, std::uint64_t width, std::uint64_t height) {
  // Region numbers and flood-fill indices are 32-bit; pictures are at most
  // 1280 x 1280.
  return width > 0 && height > 0 && height < std::numeric_limits<std::uint32_t>::max() / width &&
         labels.size() >= width * height;
}

// Visits the 4-neighbours of a pixel in the order left, right, up, down,
// each only when it lies inside the picture.
template <class Visit>
void for_each_edge_neighbour(std::uint64_t index, std::uint64_t width, std::uint64_t height,
                             Visit&& visit) {
  const std::uint64_t x = index % width;
  const std::uint64_t y = index / width;
  if (x > 0) visit(index - 1);
  if (x + 1 < width) visit(index + 1);
  if (y > 0) visit(index - width);
  if (y + 1 < height) visit(index + width);
}

// The old labels of the rows a majority pass reads while it writes row y:
// rows y - 1 and y are copies taken before they were overwritten, rows from
// y + 1 on are still untouched in the labels themselves.
class OldRows {
 public:
  OldRows(std::span<const std::int16_t> labels, std::uint64_t width)
      : labels_(labels), width_(width), above_(width), current_(width) {}

  void start_row(std::uint64_t y) {
    if (y > 0) std::swap(above_, current_);
    std::copy_n(labels_.begin() + y * width_, width_, current_.begin());
    y_ = y;
  }
  const std::int16_t* row(std::uint64_t y) const {
    if (y == y_) return current_.data();
    if (y + 1 == y_) return above_.data();
    return labels_.data() + y * width_;
  }

 private:
  std::span<const std::int16_t> labels_;
  std::uint64_t width_;
  std::vector<std::int16_t> above_, current_;
  std::uint64_t y_ = 0;
};

// The majority label of the clipped 3 x 3 block around a pixel. The pixel
// keeps its own label unless another colour has strictly more votes; among
// those the lowest palette index wins. `votes` (one count per palette
// colour) is all zero on entry and is left so: only the block's colours
// are counted and cleared again.
std::int16_t block_majority(const std::int16_t* const rows[3], int row_count, std::uint64_t x0,
                            std::uint64_t x1, std::int16_t own, std::vector<std::uint64_t>& votes) {
  const std::size_t palette_size = votes.size();
  std::int16_t present[9];
  int present_count = 0;
  for (int r = 0; r < row_count; ++r) {
    for (std::uint64_t bx = x0; bx <= x1; ++bx) {
      const std::int16_t label = rows[r][bx];
      if (label >= 0 && static_cast<std::size_t>(label) < palette_size && votes[label]++ == 0) {
        present[present_count++] = label;
      }
    }
  }
  const std::uint64_t own_votes = static_cast<std::size_t>(own) < palette_size ? votes[own] : 0;
  std::uint64_t most = 0;
  for (int i = 0; i < present_count; ++i) most = std::max(most, votes[present[i]]);
  std::int16_t winner = own;
  if (most > own_votes) {
    winner = std::numeric_limits<std::int16_t>::max();
    for (int i = 0; i < present_count; ++i) {
      if (votes[present[i]] == most) winner = std::min(winner, present[i]);
    }
  }
  for (int i = 0; i < present_count; ++i) votes[present[i]] = 0;
  return winner;
}

// The next pixel from x on that the row test left undecided (keep[x] is
// 0), or `end`; passes over decided stretches eight bytes at a time.
std::uint64_t next_undecided(const std::uint8_t* keep, std::uint64_t x, std::uint64_t end) {
  constexpr std::uint64_t kAllKept = 0x0101010101010101ull;
  while (x + 8 <= end) {
    std::uint64_t word;
    std::memcpy(&word, keep + x, 8);
    if (word != kAllKept) break;
    x += 8;
  }
  while (x < end && keep[x] != 0) ++x;
  return x;
}

// True when the pixel's own colour holds more than half of the block's
// votes: no other colour can then have more, so the pixel keeps it. Most
// pixels pass this cheaper test.
bool own_colour_holds_majority(const std::int16_t* const rows[3], int row_count, std::uint64_t x0,
                               std::uint64_t x1, std::int16_t own) {
  unsigned own_votes = 0, votes = 0;
  for (int r = 0; r < row_count; ++r) {
    for (std::uint64_t bx = x0; bx <= x1; ++bx) {
      const std::int16_t label = rows[r][bx];
      own_votes += label == own;
      votes += label >= 0;
    }
  }
  return 2 * own_votes > votes;
}

// The same test for the full 3 x 3 blocks of a row's inner pixels (x = 1
// .. width - 2, rows above and below present): keep[x] is 1 where the
// pixel keeps its colour or is transparent. An opaque pixel keeps it when
// 2 x (1 + own-colour neighbours) > 1 + opaque neighbours, that is when
// the sum over its eight neighbours of 2 for its own colour less 1 for
// any opaque one is not negative. That sum lies in -8 .. 16, so it is
// kept in 16 bits as the labels are: compilers turn the loop into vector
// code of eight labels a step, natively and in WebAssembly alike, without
// widening. Only the other pixels need a count of every colour.
void inner_pixels_kept(const std::int16_t* __restrict above, const std::int16_t* __restrict row,
                       const std::int16_t* __restrict below, std::size_t width,
                       std::uint8_t* __restrict keep) {
  for (std::size_t x = 1; x + 1 < width; ++x) {
    const std::int16_t own = row[x];
    const std::int16_t neighbours[8] = {above[x - 1], above[x],     above[x + 1], row[x - 1],
                                        row[x + 1],   below[x - 1], below[x],     below[x + 1]};
    std::int16_t score = 0;
    for (const std::int16_t label : neighbours) {
      score = static_cast<std::int16_t>(score + 2 * (label == own) - (label >= 0));
    }
    keep[x] = static_cast<std::uint8_t>((score >= 0) | (own < 0));
  }
}

// Shared pixel edges of one small region with each neighbouring colour, in
// order of first appearance.
using Tally = std::vector<std::pair<std::int16_t, std::uint64_t>>;

void count_edge(Tally& tally, std::int16_t colour) {
  for (auto& [known, edges] : tally) {
    if (known == colour) {
      ++edges;
      return;
    }
  }
  tally.emplace_back(colour, 1);
}

std::int16_t most_shared_colour(const Tally& tally) {
  std::int16_t choice = tally.front().first;
  std::uint64_t best = tally.front().second;
  for (const auto& [colour, edges] : tally) {
    if (edges > best) {
      best = edges;
      choice = colour;
    }
  }
  return choice;
}

}  // namespace

namespace {

// The tiles a pass reads: every tile, or those within one tile of a change
// of the pass before.
std::vector<std::uint8_t> tiles_to_read(const ChangedTiles* previous, std::uint64_t columns,
                                        std::uint64_t tile_rows) {
  std::vector<std::uint8_t> wanted(columns * tile_rows, previous ? 0 : 1);
  if (!previous || previous->columns != columns || previous->flags.size() != wanted.size()) {
    std::fill(wanted.begin(), wanted.end(), 1);
    return wanted;
  }
  for (std::uint64_t ty = 0; ty < tile_rows; ++ty) {
    for (std::uint64_t tx = 0; tx < columns; ++tx) {
      if (!previous->flags[ty * columns + tx]) continue;
      for (std::uint64_t y = ty > 0 ? ty - 1 : 0; y <= std::min(ty + 1, tile_rows - 1); ++y) {
        for (std::uint64_t x = tx > 0 ? tx - 1 : 0; x <= std::min(tx + 1, columns - 1); ++x) {
          wanted[y * columns + x] = 1;
        }
      }
    }
  }
  return wanted;
}

}  // namespace

Status mode_filter_labels(std::span<std::int16_t> labels, std::uint64_t width, std::uint64_t height,
                          std::size_t palette_size, const CancelFlag& cancel) {
  ChangedTiles changes;
  return mode_filter_labels(labels, width, height, palette_size, nullptr, changes, cancel);
}

Status mode_filter_labels(std::span<std::int16_t> labels, std::uint64_t width, std::uint64_t height,
                          std::size_t palette_size, const ChangedTiles* previous,
                          ChangedTiles& changes, const CancelFlag& cancel) {
  changes = {};
  if (!sizes_fit(labels, width, height)) return {};
  const std::uint64_t columns = (width + kChangeTileWidth - 1) / kChangeTileWidth;
  const std::uint64_t tile_rows = (height + kChangeTileHeight - 1) / kChangeTileHeight;
  changes.columns = columns;
  changes.flags.assign(columns * tile_rows, 0);
  const std::vector<std::uint8_t> wanted = tiles_to_read(previous, columns, tile_rows);
  OldRows old(labels, width);
  std::vector<std::uint64_t> votes(palette_size, 0);
  std::vector<std::uint8_t> keep(width, 0);
  for (std::uint64_t y = 0; y < height; ++y) {
    BRELVO_CHECK(check_maker_cancel(cancel));
    old.start_row(y);
    const std::uint64_t y0 = y > 0 ? y - 1 : y;
    const std::uint64_t y1 = y + 1 < height ? y + 1 : y;
    const std::int16_t* rows[3] = {old.row(y0), old.row(y0 + 1), old.row(y1)};
    const int row_count = static_cast<int>(y1 - y0 + 1);
    const std::int16_t* own_row = old.row(y);
    std::int16_t* out = labels.data() + y * width;
    const std::uint8_t* wanted_row = wanted.data() + y / kChangeTileHeight * columns;
    std::uint8_t* changed_row = changes.flags.data() + y / kChangeTileHeight * columns;
    const auto set = [&](std::uint64_t x, std::int16_t label) {
      out[x] = label;
      changed_row[x / kChangeTileWidth] |= label != own_row[x];
    };
    // Inner pixels of inner rows are decided by the row test; the first
    // and last pixel of each row, and whole first and last rows, by the
    // clipped block.
    const auto by_clipped_block = [&](std::uint64_t x) {
      const std::int16_t own = own_row[x];
      if (own == kTransparent) return;
      const std::uint64_t x0 = x > 0 ? x - 1 : x;
      const std::uint64_t x1 = x + 1 < width ? x + 1 : x;
      if (own_colour_holds_majority(rows, row_count, x0, x1, own)) return;
      set(x, block_majority(rows, row_count, x0, x1, own, votes));
    };
    // Each run of tiles to read, pixels `first` to `end`.
    for (std::uint64_t tx = 0; tx < columns; ++tx) {
      if (!wanted_row[tx]) continue;
      std::uint64_t last = tx;
      while (last + 1 < columns && wanted_row[last + 1]) ++last;
      const std::uint64_t first = tx * kChangeTileWidth;
      const std::uint64_t end = std::min(width, (last + 1) * kChangeTileWidth);
      tx = last;
      if (row_count == 3 && width >= 3) {
        const std::uint64_t inner_first = std::max<std::uint64_t>(first, 1);
        const std::uint64_t inner_end = std::min(end, width - 1);
        if (inner_first < inner_end) {
          const std::uint64_t from = inner_first - 1;
          inner_pixels_kept(rows[0] + from, rows[1] + from, rows[2] + from,
                            inner_end - inner_first + 2, keep.data() + from);
          for (std::uint64_t x = next_undecided(keep.data(), inner_first, inner_end); x < inner_end;
               x = next_undecided(keep.data(), x + 1, inner_end)) {
            set(x, block_majority(rows, 3, x - 1, x + 1, own_row[x], votes));
          }
        }
        if (first == 0) by_clipped_block(0);
        if (end == width) by_clipped_block(width - 1);
      } else {
        for (std::uint64_t x = first; x < end; ++x) by_clipped_block(x);
      }
    }
  }
  return {};
}

// Every 4-connected region below the threshold (and not transparent) has
// its pixels visited in index order, their shared edges tallied from the
// labels as they were before the pass, and takes the winning colour.
// Every decision reads the labels before any region is recoloured. Two
// neighbouring pixels of equal label always share a region, so "another
// region" is simply "another label".
Status merge_small_regions(std::span<std::int16_t> labels, std::uint64_t width,
                           std::uint64_t height, std::uint64_t threshold,
                           const CancelFlag& cancel) {
  if (!sizes_fit(labels, width, height)) return {};
  BRELVO_CHECK(check_maker_cancel(cancel));
  RunRegions<std::int16_t> regions(static_cast<std::uint32_t>(width),
                                   static_cast<std::uint32_t>(height),
                                   [&](std::uint64_t i) { return labels[i]; });
  const auto runs = regions.runs();
  const std::vector<std::uint64_t> sizes = regions.sizes();

  // The runs of each small region, in index order of their pixels.
  constexpr std::uint32_t kLarge = std::numeric_limits<std::uint32_t>::max();
  std::vector<std::uint32_t> small_index(runs.size(), kLarge);
  std::vector<std::uint32_t> first_run, next_run(runs.size(), kLarge), last_run;
  for (std::uint32_t r = 0; r < runs.size(); ++r) {
    const std::uint32_t region = regions.region_of(r);
    if (sizes[region] >= threshold || runs[r].key == kTransparent) continue;
    if (small_index[region] == kLarge) {
      small_index[region] = static_cast<std::uint32_t>(first_run.size());
      first_run.push_back(r);
      last_run.push_back(r);
    } else {
      std::uint32_t& last = last_run[small_index[region]];
      next_run[last] = r;
      last = r;
    }
  }

  std::vector<std::int16_t> colours(first_run.size(), kTransparent);
  Tally tally;
  for (std::size_t region = 0; region < first_run.size(); ++region) {
    if (region % kCancelStride == 0) BRELVO_CHECK(check_maker_cancel(cancel));
    tally.clear();
    const std::int16_t label = runs[first_run[region]].key;
    for (std::uint32_t r = first_run[region]; r != kLarge; r = next_run[r]) {
      const std::uint64_t start = runs[r].first_pixel(width);
      for (std::uint64_t pixel = start; pixel < start + runs[r].length; ++pixel) {
        for_each_edge_neighbour(pixel, width, height, [&](std::uint64_t next) {
          const std::int16_t colour = labels[next];
          if (colour != kTransparent && colour != label) count_edge(tally, colour);
        });
      }
    }
    if (!tally.empty()) colours[region] = most_shared_colour(tally);
  }
  for (std::size_t region = 0; region < first_run.size(); ++region) {
    if (colours[region] == kTransparent) continue;
    for (std::uint32_t r = first_run[region]; r != kLarge; r = next_run[r]) {
      regions.fill(r, labels, colours[region]);
    }
  }
  return {};
}

}  // namespace brelvo::maker
