// Label maps drawn as text for the edit tests: one string per row, "." a
// transparent pixel, "0".."9" and "a".."z" the palette colours 0..35.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "maker/quantize.h"
#include "maker/snapshot.h"

namespace brelvo::maker::testing {

using Art = std::vector<std::string>;

inline std::int16_t label_of(char c) {
  if (c == '.') return -1;
  if (c >= '0' && c <= '9') return static_cast<std::int16_t>(c - '0');
  return static_cast<std::int16_t>(c - 'a' + 10);
}

inline char char_of(std::int16_t label) {
  if (label < 0) return '.';
  if (label < 10) return static_cast<char>('0' + label);
  return static_cast<char>('a' + label - 10);
}

inline LabelMap labels_from_art(const Art& rows) {
  LabelMap labels;
  for (const std::string& row : rows) {
    for (char c : row) labels.push_back(label_of(c));
  }
  return labels;
}

inline Art art_from_labels(const LabelMap& labels, std::uint64_t width) {
  Art rows;
  for (std::size_t i = 0; i < labels.size(); i += width) {
    std::string row;
    for (std::size_t x = 0; x < width; ++x) row += char_of(labels[i + x]);
    rows.push_back(row);
  }
  return rows;
}

// Rows of one character repeated, for bigger pictures.
inline Art filled_art(std::uint64_t width, std::uint64_t height, char c) {
  return Art(height, std::string(width, c));
}

// A snapshot of the drawn labels with `colours` grey palette entries
// (counted from the labels) and no outlines.
inline MakerSnapshot snapshot_from_art(const Art& rows, std::size_t colours,
                                       std::uint16_t background = 0) {
  MakerSnapshot snapshot;
  snapshot.width = rows.empty() ? 0 : rows[0].size();
  snapshot.height = rows.size();
  snapshot.labels = labels_from_art(rows);
  for (std::size_t j = 0; j < colours; ++j) {
    const auto grey = static_cast<std::uint8_t>(j * 7);
    snapshot.palette.push_back({"#000000", 0, grey, grey, grey});
  }
  for (std::int16_t label : snapshot.labels) {
    if (label >= 0 && static_cast<std::size_t>(label) < colours) ++snapshot.palette[label].count;
    if (label < 0) snapshot.transparent = true;
  }
  snapshot.background = snapshot.transparent ? kNoBackground : background;
  snapshot.outlines.resize(colours);
  return snapshot;
}

}  // namespace brelvo::maker::testing
