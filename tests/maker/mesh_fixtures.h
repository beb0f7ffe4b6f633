// The triangulator's committed corpus (tests/maker/fixtures/mesh_fixtures.txt,
// made by tests/maker/tools/make_mesh_fixtures.py): masks of real pictures
// for our own tracer, and polygons that are real-world-like or adversarial,
// each of one kind:
// - exact: rings may touch (shared vertices, holes on holes or on the outer
//   ring, self-tangent rings) but never cross, so the triangles must cover
//   the region exactly;
// - crossing: rings that cross, where no triangulation is exact;
// - overlapping: holes that overlap each other, where the bridges cross
//   and the cover can only stay within the outer ring;
// - empty: a region without area.
// Parsed with the standard library only, so the WebAssembly parity module
// reads it too.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "maker/polygon.h"

namespace brelvo::maker::fixtures {

struct MaskFixture {
  std::string name;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::vector<std::uint8_t> bytes;  // 1 inside, row by row
};

struct PolygonFixture {
  std::string name;
  std::string kind;  // "exact", "crossing", "overlapping" or "empty"
  MakerPolygon region;
};

struct Corpus {
  std::vector<MaskFixture> masks;
  std::vector<PolygonFixture> polygons;
};

inline Contour parse_ring(std::istringstream& words) {
  Contour ring;
  std::string x, y;
  while (words >> x >> y)
    ring.push_back({std::strtod(x.c_str(), nullptr), std::strtod(y.c_str(), nullptr)});
  return ring;
}

inline Corpus parse_corpus(const std::string& text) {
  Corpus corpus;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string tag;
    words >> tag;
    if (tag == "mask") {
      MaskFixture mask;
      words >> mask.name >> mask.width >> mask.height;
      for (std::uint64_t row = 0; row < mask.height && std::getline(lines, line); ++row) {
        for (std::uint64_t x = 0; x < mask.width && x < line.size(); ++x) {
          mask.bytes.push_back(line[x] == '1' ? 1 : 0);
        }
      }
      corpus.masks.push_back(std::move(mask));
    } else if (tag == "polygon") {
      PolygonFixture polygon;
      words >> polygon.name >> polygon.kind;
      corpus.polygons.push_back(std::move(polygon));
    } else if (tag == "outer" && !corpus.polygons.empty()) {
      corpus.polygons.back().region.outer = parse_ring(words);
    } else if (tag == "hole" && !corpus.polygons.empty()) {
      corpus.polygons.back().region.holes.push_back(parse_ring(words));
    }
  }
  return corpus;
}

}  // namespace brelvo::maker::fixtures
