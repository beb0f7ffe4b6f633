// Edit lists for the maker tests and benchmarks, made from a fixed formula
// so that every run (and both builds) sees the same list. Its JavaScript
// twin is `mixedEdits` in bench/maker_edits_wasm.mjs.
#pragma once

#include <cstdint>
#include <string>

#include "common/json.h"
#include "picture_corpus.h"

namespace brelvo::maker::testing {

// A point of the picture from two counters; whole numbers, halves and
// tenths, so that seeds round both ways and strokes meet 32-bit rounding.
inline double along(std::uint64_t i, std::uint64_t step, std::uint64_t side, double fraction) {
  return static_cast<double>((i * step) % side) + fraction;
}

// `count` edits of every command but "patch" (whose refusals would end the
// list), cycling through paints, strokes, erases, cut lines, frames, undos
// and gap closing; colours below `colours`.
inline json::Json mixed_edits(std::uint64_t width, std::uint64_t height, std::uint64_t count,
                              std::int64_t colours) {
  using json::Json;
  Json edits = Json::array();
  const double side = static_cast<double>(width < height ? width : height);
  for (std::uint64_t i = 0; i < count; ++i) {
    const double x = along(i, 37, width, i % 2 ? 0.5 : 0.0);
    const double y = along(i, 53, height, i % 3 ? 0.4 : 0.5);
    const std::int64_t ci = static_cast<std::int64_t>(i) % colours;
    Json pts = Json::array();
    const std::uint64_t points = 2 + i % 7;
    for (std::uint64_t k = 0; k < points; ++k) {
      pts.push_back(along(i + k, 29, width, 0.3));
      pts.push_back(along(i * 3 + k, 17, height, 0.7));
    }
    const double wpx = 1 + static_cast<double>(i % 5) * 1.5;
    switch (i % 10) {
      case 0:
      case 5:
        edits.push_back({{"cmd", "paint"}, {"x", x}, {"y", y}, {"ci", ci}});
        break;
      case 1:
      case 7:
        edits.push_back({{"cmd", "brush"}, {"pts", pts}, {"wpx", wpx}, {"ci", ci}});
        break;
      case 2:
        edits.push_back({{"cmd", "erase"}, {"x", x}, {"y", y}});
        break;
      case 3:
        edits.push_back({{"cmd", "cutline"}, {"pts", pts}, {"wpx", wpx}, {"cut", i % 4 == 3}});
        break;
      case 4: {
        const double x1 = x + side / 4 > static_cast<double>(width) ? 0 : x + side / 4;
        const double y1 = y + side / 5 > static_cast<double>(height) ? 0 : y + side / 5;
        edits.push_back({{"cmd", "frame"},
                         {"box", {x, y, x1, y1}},
                         {"shape", i % 20 == 4 ? "ellipse" : "rect"},
                         {"mode", "remove"},
                         {"cut", true}});
        break;
      }
      case 6:
        edits.push_back({{"cmd", "undo"}});
        break;
      case 8:
        edits.push_back({{"cmd", "erase"}, {"x", x}, {"y", y}, {"cut", true}});
        break;
      default:
        edits.push_back({{"cmd", "patchall"}, {"rad", static_cast<double>(1 + i % 4)}});
        break;
    }
  }
  return edits;
}

// maker_call with an edit list.
inline std::string maker_call_with_edits(const std::string& mode, const json::Json& values,
                                         const TestPicture& p, const json::Json& edits) {
  json::Json call = json::parse(maker_call(mode, values, p)).value();
  call["request"]["edits"] = edits;
  return json::dump(call);
}

}  // namespace brelvo::maker::testing
