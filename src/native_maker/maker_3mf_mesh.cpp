#include "native_maker/maker_3mf_mesh.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

#include "common/zip_files.h"

namespace brelvo {

namespace {

constexpr std::string_view kFrameInvalid =
    "Khung 3MF của chương trình Maker không khớp với các khối đã dựng.";
constexpr std::string_view kWriteFailed = "Không ghi được file 3MF";
constexpr const char* kModelMember = "3D/3dmodel.model";

// The significant digits and the exponent of a number printed as
// "[-]d.ddde±x".
struct Digits {
  bool negative = false;
  std::string digits;
  int exponent = 0;
};

Digits scientific(double value, int digits) {
  char text[200];
  const char* end =
      std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, digits - 1).ptr;
  Digits out;
  const char* p = text;
  if (*p == '-') {
    out.negative = true;
    ++p;
  }
  for (; p < end && *p != 'e'; ++p) {
    if (*p != '.') out.digits += *p;
  }
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, out.exponent);
  return out;
}

// The decimal of `digits` significant digits nearest to the value, an
// exact tie going away from zero, as the program's writer rounds it (the
// printing below breaks ties to even).
Digits rounded(double value, int digits) {
  Digits nearest = scientific(value, digits);
  const Digits longer = scientific(value, digits + 1);
  if (longer.digits.back() != '5') return nearest;
  const Digits whole = scientific(value, 150);
  if (whole.digits.find_first_not_of('0', longer.digits.size()) != std::string::npos) {
    return nearest;
  }
  Digits away = longer;
  away.digits.pop_back();
  std::size_t i = away.digits.size();
  while (i > 0 && away.digits[i - 1] == '9') away.digits[--i] = '0';
  if (i == 0) {
    away.digits.insert(away.digits.begin(), '1');
    away.digits.pop_back();
    ++away.exponent;
  } else {
    ++away.digits[i - 1];
  }
  return away;
}

// A corner's coordinate as the file gives it: the decimal of the fewest
// significant digits, nearest to the float, that reads back as the very
// same 32-bit float, as the program's writer finds it. A reader that keeps
// floats, as the slicers do, gets the triangles exactly as they were cut;
// rounding them to a coarser grid could turn a needle of a cap over.
double float_decimal(float value) {
  if (value == 0 || !std::isfinite(value)) return value;
  char shortest[32];
  const char* end =
      std::to_chars(shortest, shortest + sizeof shortest, value, std::chars_format::scientific).ptr;
  // The float's shortest decimal is that one unless the nearest decimal of
  // as many digits is a tie (then the float is exactly a decimal of one
  // digit more: a short binary fraction) or does not read back while a
  // farther one does (a power of two, whose neighbour below is nearer).
  int exponent = 0;
  const auto mantissa =
      static_cast<std::uint32_t>(std::ldexp(std::fabs(std::frexp(value, &exponent)), 24));
  const int zeros = std::countr_zero(mantissa);
  const int scale = exponent - 24 + zeros;  // value = odd * 2^scale
  const bool power_of_two = (mantissa >> zeros) == 1;
  const bool short_fraction =
      scale < 0 && -scale + static_cast<int>(std::floor(std::log10(std::fabs(value)))) <= 10;
  if (!power_of_two && !short_fraction) {
    double out = 0;
    std::from_chars(shortest, end, out);
    return out;
  }
  int fewest = 0;
  for (const char* p = shortest; p < end && *p != 'e'; ++p) fewest += *p >= '0' && *p <= '9';
  for (int digits = fewest;; ++digits) {
    const Digits decimal = rounded(value, digits);
    std::string text = decimal.negative ? "-" : "";
    text += decimal.digits;
    text += "e" + std::to_string(decimal.exponent - static_cast<int>(decimal.digits.size()) + 1);
    float back = 0;
    std::from_chars(text.data(), text.data() + text.size(), back);
    if (back == value || digits == 9) {
      double out = 0;
      std::from_chars(text.data(), text.data() + text.size(), out);
      return out;
    }
  }
}

// Corners by position in an open-addressed table: a corner joins the first
// stored vertex at its very position, -0 and 0 being one position and a
// position with a NaN never met again, as the writer compares them.
class CornerTable {
 public:
  explicit CornerTable(std::size_t corners) {
    std::size_t size = 16;
    while (size < corners * 2) size *= 2;
    mask_ = size - 1;
    slots_.assign(size, Slot{});
  }

  // The vertex at `corner`, or `fresh` after storing it there.
  std::uint32_t find_or_add(const float* corner, std::uint32_t fresh) {
    if (std::isnan(corner[0]) || std::isnan(corner[1]) || std::isnan(corner[2])) return fresh;
    const Key key{bits(corner[0]), bits(corner[1]), bits(corner[2])};
    std::size_t at = hash(key) & mask_;
    while (slots_[at].vertex != kEmpty) {
      if (slots_[at].key == key) return slots_[at].vertex;
      at = (at + 1) & mask_;
    }
    slots_[at] = Slot{key, fresh};
    return fresh;
  }

 private:
  using Key = std::array<std::uint32_t, 3>;
  static constexpr std::uint32_t kEmpty = 0xffffffffu;
  struct Slot {
    Key key{};
    std::uint32_t vertex = kEmpty;
  };

  static std::uint32_t bits(float value) {
    return value == 0.0f ? 0u : std::bit_cast<std::uint32_t>(value);
  }
  static std::size_t hash(const Key& key) {
    std::uint64_t h = key[0] * 0x9e3779b97f4a7c15ull;
    h = (h ^ key[1]) * 0xc2b2ae3d27d4eb4full;
    h = (h ^ key[2]) * 0x165667b19e3779f9ull;
    return static_cast<std::size_t>(h ^ (h >> 29));
  }

  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
};

void append_number(std::string& out, double value) {
  if (value == 0) {
    out += '0';
    return;
  }
  if (!std::isfinite(value)) {
    out += std::isnan(value) ? "NaN" : (value < 0 ? "-Infinity" : "Infinity");
    return;
  }
  char buffer[400];
  auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  out.append(buffer, written.ptr);
}

void append_index(std::string& out, std::uint64_t value) {
  char buffer[24];
  auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, written.ptr);
}

}  // namespace

void append_mesh_lines(std::string& out, const WeldedPart& part) {
  out += "\n   <mesh>\n    <vertices>";
  const std::vector<double>& v = part.vertices;
  for (std::size_t i = 0; i + 2 < v.size(); i += 3) {
    out += "\n     <vertex x=\"";
    append_number(out, v[i]);
    out += "\" y=\"";
    append_number(out, v[i + 1]);
    out += "\" z=\"";
    append_number(out, v[i + 2]);
    out += "\"/>";
  }
  out += "\n    </vertices>\n    <triangles>";
  const std::vector<std::uint32_t>& t = part.triangles;
  const char* names[] = {"\n     <triangle v1=\"", "\" v2=\"", "\" v3=\""};
  for (std::size_t i = 0; i + 2 < t.size(); i += 3) {
    for (int k = 0; k < 3; ++k) {
      out += names[k];
      append_index(out, t[i + k]);
    }
    out += "\"/>";
  }
  out += "\n    </triangles>\n   </mesh>\n  </object>";
}

namespace {

// A mesh object of the frame: its opening tag and the part whose mesh it
// holds.
struct FramedObject {
  std::string opening;
  std::size_t part = 0;
};

bool read_object(const json::Json& value, std::size_t part_count, FramedObject& out) {
  if (!value.is_object() || !value.contains("opening") || !value["opening"].is_string() ||
      !value.contains("part")) {
    return false;
  }
  const json::Json& part = value["part"];
  if (!part.is_number_integer() || part.get<std::int64_t>() < 0 ||
      part.get<std::uint64_t>() >= part_count) {
    return false;
  }
  out.opening = value["opening"].get<std::string>();
  out.part = part.get<std::size_t>();
  return true;
}

// A model's text in two pieces: `before_build` ends with its last object
// (the mesh objects, then the component objects), `rest` is what follows
// (the build).
struct ModelPieces {
  std::string before_build;
  std::string rest;
};

using MeshWriter = void (*)(std::string&, const WeldedPart&);

bool frame_model_fits(const json::Json& model) {
  return model.is_object() && model.contains("head") && model["head"].is_string() &&
         model.contains("components") && model["components"].is_string() &&
         model.contains("tail") && model["tail"].is_string() && model.contains("objects") &&
         model["objects"].is_array();
}

Expected<ModelPieces> model_pieces(const json::Json& model, std::span<const WeldedPart> parts,
                                   MeshWriter write_mesh, std::size_t estimate) {
  if (!frame_model_fits(model)) return unexpected(std::string(kFrameInvalid));
  ModelPieces out;
  out.before_build.reserve(estimate + 4096);
  out.before_build += model["head"].get<std::string>();
  for (const json::Json& value : model["objects"]) {
    FramedObject object;
    if (!read_object(value, parts.size(), object)) return unexpected(std::string(kFrameInvalid));
    out.before_build += '\n';
    out.before_build += object.opening;
    write_mesh(out.before_build, parts[object.part]);
  }
  out.before_build += '\n';
  out.before_build += model["components"].get<std::string>();
  out.rest = '\n' + model["tail"].get<std::string>();
  return out;
}

std::size_t mesh_text_estimate(std::span<const WeldedPart> parts) {
  std::size_t estimate = 0;
  for (const WeldedPart& part : parts) {
    estimate += part.vertices.size() / 3 * 64 + part.triangles.size() / 3 * 56;
  }
  return estimate;
}

Expected<std::string> model_text(const json::Json& model, std::span<const WeldedPart> parts) {
  BRELVO_TRY(ModelPieces pieces,
             model_pieces(model, parts, append_mesh_lines, mesh_text_estimate(parts)));
  pieces.before_build += pieces.rest;
  return std::move(pieces.before_build);
}

// The box of a part's vertices; false when one is not a finite number,
// which only the real mesh lines can carry.
bool part_box(const WeldedPart& part, std::array<double, 6>& box) {
  box = {INFINITY, INFINITY, INFINITY, -INFINITY, -INFINITY, -INFINITY};
  const std::vector<double>& v = part.vertices;
  for (std::size_t i = 0; i + 2 < v.size(); i += 3) {
    for (int k = 0; k < 3; ++k) {
      if (!std::isfinite(v[i + k])) return false;
      box[k] = std::min(box[k], v[i + k]);
      box[k + 3] = std::max(box[k + 3], v[i + k]);
    }
  }
  return box[0] <= box[3];
}

// The stand-in of a mesh object's mesh: the eight corners of its box and
// the box's twelve triangles. Its corners are numbers of the real mesh
// lines, so a reader finds the very extents of the real mesh under any
// transform that keeps the axes.
void append_box_mesh(std::string& out, const WeldedPart& part) {
  std::array<double, 6> box{};
  part_box(part, box);
  out += "\n   <mesh>\n    <vertices>";
  for (int corner = 0; corner < 8; ++corner) {
    const char* names[] = {"\n     <vertex x=\"", "\" y=\"", "\" z=\""};
    for (int k = 0; k < 3; ++k) {
      out += names[k];
      append_number(out, box[k + ((corner >> k) & 1) * 3]);
    }
    out += "\"/>";
  }
  out += "\n    </vertices>\n    <triangles>";
  // Corner c has x, y, z high where bits 0, 1, 2 of c are set.
  constexpr int kFaces[12][3] = {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}, {0, 1, 5}, {0, 5, 4},
                                 {2, 6, 7}, {2, 7, 3}, {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}};
  for (const auto& face : kFaces) {
    out += "\n     <triangle v1=\"";
    append_index(out, face[0]);
    out += "\" v2=\"";
    append_index(out, face[1]);
    out += "\" v3=\"";
    append_index(out, face[2]);
    out += "\"/>";
  }
  out += "\n    </triangles>\n   </mesh>\n  </object>";
}

// Whether every build item's transform keeps the axes (no rotation), and
// every mesh object has a finite box: only then do the stand-ins give a
// reader the real mesh's extents.
bool stand_ins_fit(const json::Json& model, std::span<const WeldedPart> parts) {
  const std::string& tail = model["tail"].get_ref<const std::string&>();
  constexpr std::string_view kTransform = "transform=\"";
  for (std::size_t at = tail.find(kTransform); at != std::string::npos;
       at = tail.find(kTransform, at + 1)) {
    std::size_t from = at + kTransform.size();
    const std::size_t end = tail.find('"', from);
    if (end == std::string::npos) return false;
    std::string_view values(tail.data() + from, end - from);
    int index = 0;
    while (!values.empty()) {
      const std::size_t space = values.find(' ');
      const std::string_view value = values.substr(0, space);
      const bool off_axis =
          index == 1 || index == 2 || index == 3 || index == 5 || index == 6 || index == 7;
      if (off_axis && value != "0" && value != "-0") return false;
      ++index;
      values = space == std::string_view::npos ? std::string_view() : values.substr(space + 1);
    }
  }
  for (const json::Json& value : model["objects"]) {
    FramedObject object;
    std::array<double, 6> box{};
    if (!read_object(value, parts.size(), object) || !part_box(parts[object.part], box)) {
      return false;
    }
  }
  return true;
}

// The members of a frame in order, the model's text put in by `model`.
Expected<std::vector<ZipMember>> framed_members(const json::Json& frame, std::string model) {
  std::vector<ZipMember> members;
  bool model_written = false;
  for (const json::Json& entry : frame["entries"]) {
    if (!entry.is_array() || entry.size() != 2 || !entry[0].is_string()) {
      return unexpected(std::string(kFrameInvalid));
    }
    const std::string name = entry[0].get<std::string>();
    if (entry[1].is_null() && name == kModelMember && !model_written) {
      members.emplace_back(name, std::move(model));
      model_written = true;
    } else if (entry[1].is_string()) {
      members.emplace_back(name, entry[1].get<std::string>());
    } else {
      return unexpected(std::string(kFrameInvalid));
    }
  }
  if (!model_written) return unexpected(std::string(kFrameInvalid));
  return members;
}

bool frame_fits(const json::Json& frame) {
  return frame.is_object() && frame.contains("entries") && frame["entries"].is_array() &&
         frame.contains("model");
}

Expected<std::vector<std::uint8_t>> stored_package(const std::vector<ZipMember>& members) {
  BRELVO_TRY(std::string zipped, zip_files(members, ZipMethod::kStore, kWriteFailed));
  return std::vector<std::uint8_t>(zipped.begin(), zipped.end());
}

}  // namespace

WeldedPart weld_exact_corners(std::span<const float> corners) {
  const std::size_t count = corners.size() / 3;
  CornerTable table(count);
  WeldedPart out;
  out.vertices.reserve(corners.size());
  std::vector<std::uint32_t> indices(count);
  for (std::size_t c = 0; c < count; ++c) {
    const float* corner = corners.data() + c * 3;
    const auto fresh = static_cast<std::uint32_t>(out.vertices.size() / 3);
    const std::uint32_t vertex = table.find_or_add(corner, fresh);
    if (vertex == fresh) {
      for (int k = 0; k < 3; ++k) out.vertices.push_back(float_decimal(corner[k]));
    }
    indices[c] = vertex;
  }
  out.triangles.reserve(indices.size());
  for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
    const std::uint32_t a = indices[t], b = indices[t + 1], c = indices[t + 2];
    if (a == b || b == c || a == c) continue;
    out.triangles.insert(out.triangles.end(), {a, b, c});
  }
  return out;
}

std::string mesh_number_text(double value) {
  std::string out;
  append_number(out, value);
  return out;
}

Expected<std::vector<std::uint8_t>> write_framed_3mf(const json::Json& frame,
                                                     std::span<const WeldedPart> parts) {
  if (!frame_fits(frame)) return unexpected(std::string(kFrameInvalid));
  BRELVO_TRY(std::string model, model_text(frame["model"], parts));
  BRELVO_TRY(std::vector<ZipMember> members, framed_members(frame, std::move(model)));
  return stored_package(members);
}

Expected<std::optional<KeptMaker3mf>> write_framed_3mf_kept(const json::Json& frame,
                                                            std::span<const WeldedPart> parts) {
  if (!frame_fits(frame) || !frame_model_fits(frame["model"])) {
    return unexpected(std::string(kFrameInvalid));
  }
  if (!stand_ins_fit(frame["model"], parts)) return std::optional<KeptMaker3mf>();
  BRELVO_TRY(ModelPieces real,
             model_pieces(frame["model"], parts, append_mesh_lines, mesh_text_estimate(parts)));
  BRELVO_TRY(ModelPieces stand_in, model_pieces(frame["model"], parts, append_box_mesh, 0));
  BRELVO_TRY(std::vector<ZipMember> members,
             framed_members(frame, stand_in.before_build + stand_in.rest));
  BRELVO_TRY(std::vector<std::uint8_t> package, stored_package(members));
  return std::optional<KeptMaker3mf>(KeptMaker3mf{
      std::move(package), std::move(stand_in.before_build), std::move(real.before_build)});
}

}  // namespace brelvo
