#include "maker/cleanup.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "maker/cancel.h"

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
// those the lowest palette index wins.
std::int16_t block_majority(const std::int16_t* const rows[3], int row_count, std::uint64_t x0,
                            std::uint64_t x1, std::int16_t own, std::vector<std::uint64_t>& votes) {
  std::fill(votes.begin(), votes.end(), 0);
  const std::size_t palette_size = votes.size();
  for (int r = 0; r < row_count; ++r) {
    for (std::uint64_t bx = x0; bx <= x1; ++bx) {
      const std::int16_t label = rows[r][bx];
      if (label >= 0 && static_cast<std::size_t>(label) < palette_size) ++votes[label];
    }
  }
  std::int16_t winner = own;
  std::uint64_t best = static_cast<std::size_t>(own) < palette_size ? votes[own] : 0;
  for (std::size_t colour = 0; colour < palette_size; ++colour) {
    if (votes[colour] > best) {
      best = votes[colour];
      winner = static_cast<std::int16_t>(colour);
    }
  }
  return winner;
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

// The same test for a full 3 x 3 block starting at column x0, unrolled.
bool inner_block_keeps_own(const std::int16_t* const rows[3], std::uint64_t x0, std::int16_t own) {
  unsigned own_votes = 0, votes = 0;
  for (int r = 0; r < 3; ++r) {
    const std::int16_t* p = rows[r] + x0;
    own_votes += (p[0] == own) + (p[1] == own) + (p[2] == own);
    votes += (p[0] >= 0) + (p[1] >= 0) + (p[2] >= 0);
  }
  return 2 * own_votes > votes;
}

// One bit per pixel: reached by a flood fill.
class VisitedPixels {
 public:
  explicit VisitedPixels(std::uint64_t count) : words_((count + 63) / 64, 0) {}
  bool test(std::uint32_t i) const { return (words_[i >> 6] >> (i & 63)) & 1; }
  void set(std::uint32_t i) { words_[i >> 6] |= std::uint64_t{1} << (i & 63); }

 private:
  std::vector<std::uint64_t> words_;
};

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

Status mode_filter_labels(std::span<std::int16_t> labels, std::uint64_t width, std::uint64_t height,
                          std::size_t palette_size, const CancelFlag& cancel) {
  if (!sizes_fit(labels, width, height)) return {};
  OldRows old(labels, width);
  std::vector<std::uint64_t> votes(palette_size, 0);
  for (std::uint64_t y = 0; y < height; ++y) {
    BRELVO_CHECK(check_maker_cancel(cancel));
    old.start_row(y);
    const std::uint64_t y0 = y > 0 ? y - 1 : y;
    const std::uint64_t y1 = y + 1 < height ? y + 1 : y;
    const std::int16_t* rows[3] = {old.row(y0), old.row(y0 + 1), old.row(y1)};
    const int row_count = static_cast<int>(y1 - y0 + 1);
    const std::int16_t* own_row = old.row(y);
    std::int16_t* out = labels.data() + y * width;
    for (std::uint64_t x = 0; x < width; ++x) {
      const std::int16_t own = own_row[x];
      if (own == kTransparent) continue;
      const std::uint64_t x0 = x > 0 ? x - 1 : x;
      const std::uint64_t x1 = x + 1 < width ? x + 1 : x;
      if (row_count == 3 && x0 + 2 == x1) {
        if (inner_block_keeps_own(rows, x0, own)) continue;
      } else if (own_colour_holds_majority(rows, row_count, x0, x1, own)) {
        continue;
      }
      out[x] = block_majority(rows, row_count, x0, x1, own, votes);
    }
  }
  return {};
}

// Each 4-connected region of equal labels is flood-filled from its first
// pixel in index order; a region below the threshold (and not transparent)
// then has its pixels put in index order, their shared edges tallied from
// the labels as they were before the pass, and takes the winning colour.
// Two neighbouring pixels of equal label always share a region, so
// "another region" is simply "another label".
Status merge_small_regions(std::span<std::int16_t> labels, std::uint64_t width,
                           std::uint64_t height, std::uint64_t threshold,
                           const CancelFlag& cancel) {
  if (!sizes_fit(labels, width, height)) return {};
  const auto w = static_cast<std::uint32_t>(width);
  const auto h = static_cast<std::uint32_t>(height);
  const std::uint32_t count = w * h;
  const std::vector<std::int16_t> old(labels.begin(), labels.begin() + count);
  VisitedPixels visited(count);
  std::vector<std::uint32_t> stack, members;
  Tally tally;
  for (std::uint32_t start = 0; start < count; ++start) {
    if (start % kCancelStride == 0) BRELVO_CHECK(check_maker_cancel(cancel));
    if (visited.test(start)) continue;
    const std::int16_t label = old[start];
    std::uint64_t size = 0;
    members.clear();
    visited.set(start);
    stack.push_back(start);
    auto visit = [&](std::uint32_t next) {
      if (!visited.test(next) && old[next] == label) {
        visited.set(next);
        stack.push_back(next);
      }
    };
    while (!stack.empty()) {
      const std::uint32_t pixel = stack.back();
      stack.pop_back();
      // Only a region below the threshold needs its pixels listed.
      if (++size < threshold) members.push_back(pixel);
      const std::uint32_t y = pixel / w;
      const std::uint32_t x = pixel - y * w;
      if (x > 0) visit(pixel - 1);
      if (x + 1 < w) visit(pixel + 1);
      if (y > 0) visit(pixel - w);
      if (y + 1 < h) visit(pixel + w);
    }
    if (size >= threshold || label == kTransparent) continue;

    std::sort(members.begin(), members.end());
    tally.clear();
    for (std::uint32_t pixel : members) {
      for_each_edge_neighbour(pixel, width, height, [&](std::uint64_t next) {
        const std::int16_t colour = old[next];
        if (colour != kTransparent && colour != label) count_edge(tally, colour);
      });
    }
    if (tally.empty()) continue;
    const std::int16_t colour = most_shared_colour(tally);
    for (std::uint32_t pixel : members) labels[pixel] = colour;
  }
  return {};
}

}  // namespace brelvo::maker
