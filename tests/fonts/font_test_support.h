// Shared by the font tests: reading fixture and system font files, and an
// outline builder that records the operations it receives.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fonts/font_file.h"

namespace brelvo::fonts::testing {

inline std::filesystem::path fixture_path(const std::string& name) {
  return std::filesystem::path(BRELVO_SOURCE_DIR) / "tests" / "fonts" / "fixtures" / name;
}

// The whole file, or nothing when it can't be read.
inline std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!in) return {};
  return bytes;
}

inline std::vector<std::uint8_t> fixture(const std::string& name) {
  return read_file(fixture_path(name));
}

// One recorded operation: 'M', 'L', 'Q', 'C' or 'Z' with its coordinates.
struct Operation {
  char verb = 0;
  std::vector<float> values;
  friend bool operator==(const Operation&, const Operation&) = default;
};

class RecordingBuilder final : public OutlineBuilder {
 public:
  void move_to(float x, float y) override { ops.push_back({'M', {x, y}}); }
  void line_to(float x, float y) override { ops.push_back({'L', {x, y}}); }
  void quad_to(float x1, float y1, float x, float y) override {
    ops.push_back({'Q', {x1, y1, x, y}});
  }
  void curve_to(float x1, float y1, float x2, float y2, float x, float y) override {
    ops.push_back({'C', {x1, y1, x2, y2, x, y}});
  }
  void close() override { ops.push_back({'Z', {}}); }

  // The operations as text, "M0 0 L300 700 ... Z", for readable failures.
  std::string text() const {
    std::string out;
    for (const Operation& op : ops) {
      if (!out.empty()) out += ' ';
      out += op.verb;
      for (std::size_t i = 0; i < op.values.size(); ++i) {
        if (i > 0) out += ' ';
        const float v = op.values[i];
        out += v == static_cast<float>(static_cast<long>(v)) ? std::to_string(static_cast<long>(v))
                                                             : std::to_string(v);
      }
    }
    return out;
  }

  std::vector<Operation> ops;
};

}  // namespace brelvo::fonts::testing
