// The 4-connected regions of a grid of keys (labels, mask bytes, or any
// per-pixel value that decides which neighbours belong together), found
// from its row runs: maximal stretches of a row whose pixels share a key,
// joined with the overlapping runs of the same key in the row above. Sizes
// and members come from the runs, so a large region costs about as much
// as its outline, where a flood fill pixel by pixel pays for each pixel.
// A region is named by its first run, which holds its first pixel in
// index order, so regions compare in the order a scan of the pixels
// meets them. Grids are at most 2^32 pixels. Portable C++20.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace brelvo::maker {

template <class Key>
class RunRegions {
 public:
  struct Run {
    std::uint32_t y = 0, x = 0, length = 0;
    Key key{};
    std::uint64_t first_pixel(std::uint64_t width) const { return std::uint64_t{y} * width + x; }
  };

  // `key_of(i)` is the key of pixel i, row by row.
  template <class KeyOf>
  RunRegions(std::uint32_t width, std::uint32_t height, KeyOf&& key_of) : width_(width) {
    std::uint32_t above = 0;  // the first run of the row above
    for (std::uint32_t y = 0; y < height; ++y) {
      const std::uint64_t row = std::uint64_t{y} * width;
      const auto first = static_cast<std::uint32_t>(runs_.size());
      for (std::uint32_t x = 0; x < width;) {
        const Key key = key_of(row + x);
        std::uint32_t end = x + 1;
        while (end < width && key_of(row + end) == key) ++end;
        root_.push_back(static_cast<std::uint32_t>(runs_.size()));
        runs_.push_back({y, x, end - x, key});
        x = end;
      }
      if (y > 0) join_rows(above, first, static_cast<std::uint32_t>(runs_.size()));
      above = first;
    }
  }

  // The regions of set pixels and of clear ones of a width x height byte
  // mask, the key of a pixel being 1 where its byte is not 0: the same
  // runs as `key_of(i) = bytes[i] != 0` gives, found eight bytes at a
  // time.
  struct NonZeroBytes {
    const std::uint8_t* bytes;
  };
  RunRegions(std::uint32_t width, std::uint32_t height, NonZeroBytes mask) : width_(width) {
    std::uint32_t above = 0;
    for (std::uint32_t y = 0; y < height; ++y) {
      const std::uint8_t* row = mask.bytes + std::uint64_t{y} * width;
      const auto first = static_cast<std::uint32_t>(runs_.size());
      for (std::uint32_t x = 0; x < width;) {
        const Key key = row[x] != 0 ? 1 : 0;
        const std::uint32_t end =
            key ? first_zero(row, x + 1, width) : first_set(row, x + 1, width);
        root_.push_back(static_cast<std::uint32_t>(runs_.size()));
        runs_.push_back({y, x, end - x, key});
        x = end;
      }
      if (y > 0) join_rows(above, first, static_cast<std::uint32_t>(runs_.size()));
      above = first;
    }
  }

  std::span<const Run> runs() const { return runs_; }

  // The first run of the region of `run`.
  std::uint32_t region_of(std::uint32_t run) {
    while (root_[run] != run) {
      root_[run] = root_[root_[run]];
      run = root_[run];
    }
    return run;
  }

  // Pixel counts, at the index of each region's first run.
  std::vector<std::uint64_t> sizes() {
    std::vector<std::uint64_t> sizes(runs_.size(), 0);
    for (std::uint32_t r = 0; r < runs_.size(); ++r) sizes[region_of(r)] += runs_[r].length;
    return sizes;
  }

  // Sets out[i] = value for every pixel of run r.
  template <class T>
  void fill(std::uint32_t r, std::span<T> out, T value) const {
    const Run& run = runs_[r];
    const std::uint64_t start = run.first_pixel(width_);
    for (std::uint64_t i = start; i < start + run.length; ++i) out[i] = value;
  }

 private:
  // Joins the runs [above, row) with the overlapping runs of [row, end) of
  // the same key. Both rows cover the same columns, so the two runs in
  // hand always overlap: whichever ends first is left behind (both when
  // they end together).
  void join_rows(std::uint32_t above, std::uint32_t row, std::uint32_t end) {
    std::uint32_t i = above, j = row;
    while (i < row && j < end) {
      const Run& a = runs_[i];
      const Run& b = runs_[j];
      if (a.key == b.key) join(i, j);
      const std::uint32_t a_end = a.x + a.length, b_end = b.x + b.length;
      if (a_end <= b_end) ++i;
      if (b_end <= a_end) ++j;
    }
  }

  void join(std::uint32_t a, std::uint32_t b) {
    a = region_of(a);
    b = region_of(b);
    if (a < b) {
      root_[b] = a;
    } else if (b < a) {
      root_[a] = b;
    }
  }

  static std::uint64_t word_at(const std::uint8_t* p) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    return word;
  }
  // The first column from x on whose byte is not 0 (or is 0), or `end`.
  // Words are read as little-endian numbers, so the lowest marked byte is
  // the first; elsewhere bytes are read one by one.
  static std::uint32_t first_set(const std::uint8_t* row, std::uint32_t x, std::uint32_t end) {
    if constexpr (std::endian::native == std::endian::little) {
      for (; x + 8 <= end; x += 8) {
        const std::uint64_t word = word_at(row + x);
        if (word != 0) return x + static_cast<std::uint32_t>(std::countr_zero(word) / 8);
      }
    }
    while (x < end && row[x] == 0) ++x;
    return x;
  }
  static std::uint32_t first_zero(const std::uint8_t* row, std::uint32_t x, std::uint32_t end) {
    if constexpr (std::endian::native == std::endian::little) {
      constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
      for (; x + 8 <= end; x += 8) {
        const std::uint64_t word = word_at(row + x);
        // The lowest byte so marked is the first 0 byte exactly.
        const std::uint64_t zeros = (word - kOnes) & ~word & kHigh;
        if (zeros != 0) return x + static_cast<std::uint32_t>(std::countr_zero(zeros) / 8);
      }
    }
    while (x < end && row[x] != 0) ++x;
    return x;
  }

  std::uint64_t width_;
  std::vector<Run> runs_;
  std::vector<std::uint32_t> root_;
};

}  // namespace brelvo::maker
