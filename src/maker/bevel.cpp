#include "maker/bevel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "maker/bands.h"
#include "maker/cancel.h"
#include "maker/distance.h"
#include "maker/extrude.h"
#include "maker/lego.h"
#include "maker/product_values.h"

namespace brelvo::maker {
namespace {

constexpr double kDefaultLayer = 0.2;
// A missing height; a double, so that `value` reads heights as doubles.
constexpr double kNoHeight = std::numeric_limits<double>::quiet_NaN();
// Risers of the "tron" and "vat" staircases are at most this high.
constexpr double kFineRiser = 0.1;
constexpr int kMaxSlabs = 12;
// Raster pixels between the insets of two slabs: less, and their outlines
// could share pixel edges, so they are merged.
constexpr double kMinInsetStep = 1.5;
constexpr std::uint64_t kRasterMargin = 3;
constexpr double kMaxRasterSide = 2000;
// A part stays sharp when the parts on it cover more of its outline.
constexpr double kCoveredOutline = 0.5;
constexpr const char* kReducedBevelWarning =
    "Bo mép được làm thưa bậc (hoặc bỏ ở vài bộ phận) để mô hình không vượt 500.000 tam giác.";

// The parts of the outer body that the common bevel rounds.
constexpr std::string_view kBodyParts[] = {"De",       "De-vanh",  "Vien-ngoai",
                                           "Mat-tren", "Moc-treo", "Chu-de"};

double layer_or_default(double layer_h) {
  return layer_h > 0 && std::isfinite(layer_h) ? layer_h : kDefaultLayer;
}

std::vector<BevelSlab> fine_slabs(const BevelSettings& s, double z0, double z1) {
  const double R = std::min(s.r, z1 - z0);
  const int n = std::clamp(static_cast<int>(std::ceil(R / kFineRiser - 1e-9)), 2, kMaxSlabs);
  const double foot = z1 - R;
  std::vector<BevelSlab> slabs;
  for (int k = 0; k < n; ++k) {
    const double y = (k + 0.5) * R / n;
    const double inset = s.shape == "vat" ? y : R - std::sqrt(std::max(R * R - y * y, 0.0));
    const double top = k + 1 == n ? z1 : foot + (k + 1) * R / n;
    slabs.push_back({inset, foot + k * R / n, top});
  }
  return slabs;
}

std::vector<BevelSlab> layer_steps(const BevelSettings& s, double z0, double z1, double layer_h) {
  const double t = z1 - z0;
  const double L = layer_or_default(layer_h);
  int n = std::clamp(s.seg, 1, kMaxSlabs);
  double step = L * std::max(1.0, std::round(s.r / (n * L)));
  while (n > 1 && n * step > t + 1e-9) --n;
  if (step > t) step = t;
  const double foot = z1 - n * step;
  std::vector<BevelSlab> slabs;
  for (int k = 1; k <= n; ++k) {
    const double f = static_cast<double>(k) / n;
    const double inset = s.r * (1 - std::sqrt(std::max(1 - f * f, 0.0)));
    slabs.push_back({inset, foot + (k - 1) * step, k == n ? z1 : foot + k * step});
  }
  return slabs;
}

// ----- raster of a part -----

// A raster in millimetres: pixel (i, j) has its top left corner at
// (x0 + i * cell, y1 - j * cell).
struct Raster {
  double x0 = 0;
  double y1 = 0;
  double cell = 1;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
};

bool at(float value, double z) {
  return value == static_cast<float>(z);
}

// Triangles whose three corners lie at height z and whose normal points
// up (`up`) or down.
template <class Visit>
void for_each_face(const TriangleList& t, double z, bool up, Visit&& visit) {
  for (std::size_t i = 0; i + 8 < t.size(); i += 9) {
    if (!at(t[i + 2], z) || !at(t[i + 5], z) || !at(t[i + 8], z)) continue;
    const double nz =
        (static_cast<double>(t[i + 3]) - t[i]) * (static_cast<double>(t[i + 7]) - t[i + 1]) -
        (static_cast<double>(t[i + 4]) - t[i + 1]) * (static_cast<double>(t[i + 6]) - t[i]);
    if (up ? nz > 0 : nz < 0) visit(&t[i]);
  }
}

bool is_prism(const TriangleList& t, double z0, double z1) {
  for (std::size_t i = 2; i < t.size(); i += 3) {
    if (!at(t[i], z0) && !at(t[i], z1)) return false;
  }
  return !t.empty();
}

// Sets the pixels whose centre lies in the triangle (edges included), row
// by row: each row's centre line meets the triangle in one span.
void draw_triangle(const Raster& r, const float* p, std::vector<std::uint8_t>& mask) {
  double x[3], y[3];
  for (int k = 0; k < 3; ++k) {
    x[k] = (p[3 * k] - r.x0) / r.cell;
    y[k] = (r.y1 - p[3 * k + 1]) / r.cell;
  }
  const double top = std::min({y[0], y[1], y[2]}), bottom = std::max({y[0], y[1], y[2]});
  const double rows = static_cast<double>(r.height), cols = static_cast<double>(r.width);
  const double j0 = std::max(std::ceil(top - 0.5), 0.0);
  const double j1 = std::min(std::floor(bottom - 0.5), rows - 1);
  for (double j = j0; j <= j1; ++j) {
    const double cy = j + 0.5;
    double lo = INFINITY, hi = -INFINITY;
    for (int k = 0; k < 3; ++k) {
      const int m = (k + 1) % 3;
      const double ya = y[k], yb = y[m];
      if ((cy < ya && cy < yb) || (cy > ya && cy > yb)) continue;
      if (ya == yb) {
        lo = std::min({lo, x[k], x[m]});
        hi = std::max({hi, x[k], x[m]});
        continue;
      }
      const double cx = x[k] + (x[m] - x[k]) * (cy - ya) / (yb - ya);
      lo = std::min(lo, cx);
      hi = std::max(hi, cx);
    }
    if (!(hi >= lo)) continue;
    const double i0 = std::max(std::ceil(lo - 0.5), 0.0);
    const double i1 = std::min(std::floor(hi - 0.5), cols - 1);
    const std::uint64_t row = static_cast<std::uint64_t>(j) * r.width;
    for (double i = i0; i <= i1; ++i) mask[row + static_cast<std::uint64_t>(i)] = 1;
  }
}

// The raster around the part's top face, its cell the finer of the
// picture's pixel and an eighth of the widest inset (not below 0.03 mm).
std::optional<Raster> raster_for(const TriangleList& t, double z1, double widest,
                                 double mm_per_px) {
  double lo_x = INFINITY, lo_y = INFINITY, hi_x = -INFINITY, hi_y = -INFINITY;
  for_each_face(t, z1, true, [&](const float* p) {
    for (int k = 0; k < 3; ++k) {
      lo_x = std::min(lo_x, static_cast<double>(p[3 * k]));
      hi_x = std::max(hi_x, static_cast<double>(p[3 * k]));
      lo_y = std::min(lo_y, static_cast<double>(p[3 * k + 1]));
      hi_y = std::max(hi_y, static_cast<double>(p[3 * k + 1]));
    }
  });
  if (!(hi_x > lo_x) || !(hi_y > lo_y)) return std::nullopt;
  double cell = std::min(mm_per_px, std::max(widest / 8, 0.03));
  const double longer = std::max(hi_x - lo_x, hi_y - lo_y);
  cell = std::max(cell, longer / kMaxRasterSide);
  Raster r;
  r.cell = cell;
  r.x0 = lo_x - kRasterMargin * cell;
  r.y1 = hi_y + kRasterMargin * cell;
  r.width = static_cast<std::uint64_t>(std::ceil((hi_x - lo_x) / cell)) + 2 * kRasterMargin;
  r.height = static_cast<std::uint64_t>(std::ceil((hi_y - lo_y) / cell)) + 2 * kRasterMargin;
  return r;
}

std::vector<std::uint8_t> face_mask(const Raster& r, const TriangleList& t, double z, bool up) {
  std::vector<std::uint8_t> mask(r.width * r.height, 0);
  for_each_face(t, z, up, [&](const float* p) { draw_triangle(r, p, mask); });
  return mask;
}

// Squared distance, in pixels, from every pixel to the nearest pixel
// outside the mask.
Expected<std::vector<double>> distances_to_outside(const Raster& r,
                                                   const std::vector<std::uint8_t>& mask,
                                                   const CancelFlag& cancel) {
  const std::uint64_t w = r.width, h = r.height;
  std::vector<double> grid(w * h);
  std::vector<double> line(h);
  for (std::uint64_t x = 0; x < w; ++x) {
    for (std::uint64_t y = 0; y < h; ++y) line[y] = mask[y * w + x] ? kFarSquaredDistance : 0;
    const std::vector<double> d = distance_transform_1d(line);
    for (std::uint64_t y = 0; y < h; ++y) grid[y * w + x] = d[y];
  }
  BRELVO_CHECK(check_maker_cancel(cancel));
  for (std::uint64_t y = 0; y < h; ++y) {
    const std::span<double> row(grid.data() + y * w, w);
    const std::vector<double> d = distance_transform_1d(row);
    std::copy(d.begin(), d.end(), row.begin());
  }
  return grid;
}

// The share of the mask's outline pixels (inside, a 4-neighbour outside)
// that `above` holds or that have a pixel of `beside` within two pixels.
double covered_outline(const Raster& r, const std::vector<std::uint8_t>& mask,
                       const std::vector<std::uint8_t>& above,
                       const std::vector<std::uint8_t>& beside) {
  std::uint64_t outline = 0, covered = 0;
  const std::uint64_t w = r.width, h = r.height;
  const auto next_to = [&](std::uint64_t x, std::uint64_t y) {
    for (std::uint64_t v = y > 2 ? y - 2 : 0; v <= std::min(y + 2, h - 1); ++v) {
      for (std::uint64_t u = x > 2 ? x - 2 : 0; u <= std::min(x + 2, w - 1); ++u) {
        if (beside[v * w + u]) return true;
      }
    }
    return false;
  };
  for (std::uint64_t y = 1; y + 1 < h; ++y) {
    for (std::uint64_t x = 1; x + 1 < w; ++x) {
      const std::uint64_t i = y * w + x;
      if (!mask[i]) continue;
      if (mask[i - 1] && mask[i + 1] && mask[i - w] && mask[i + w]) continue;
      ++outline;
      covered += above[i] || next_to(x, y) ? 1 : 0;
    }
  }
  return outline == 0 ? 0 : static_cast<double>(covered) / static_cast<double>(outline);
}

// Slabs whose insets are closer than `kMinInsetStep` pixels to the slab
// below (the prism's own outline counts as inset 0) join it.
std::vector<BevelSlab> merge_close_slabs(const std::vector<BevelSlab>& slabs, double cell,
                                         double& foot) {
  std::vector<BevelSlab> merged;
  double below = 0;
  for (const BevelSlab& slab : slabs) {
    if ((slab.inset - below) / cell < kMinInsetStep) {
      if (merged.empty()) {
        foot = slab.z1;
      } else {
        merged.back().z1 = slab.z1;
      }
      continue;
    }
    merged.push_back(slab);
    below = slab.inset;
  }
  return merged;
}

// At most `count` slabs, evenly chosen with the top one kept; a chosen
// slab reaches down to the one chosen below it and keeps the inset of the
// lowest slab it stands for.
std::vector<BevelSlab> thin_slabs(std::vector<BevelSlab> slabs, std::size_t count) {
  if (count == 0) return {};
  if (slabs.size() <= count) return slabs;
  std::vector<BevelSlab> thinned;
  std::size_t from = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t last = (i + 1) * slabs.size() / count - 1;
    thinned.push_back({slabs[from].inset, slabs[from].z0, slabs[last].z1});
    from = last + 1;
  }
  return thinned;
}

void move_polygons(std::vector<MakerPolygon>& polygons, double dx, double dy) {
  const auto move = [&](Contour& ring) {
    for (Point& p : ring) p = {p.x + dx, p.y + dy};
  };
  for (MakerPolygon& polygon : polygons) {
    move(polygon.outer);
    for (Contour& hole : polygon.holes) move(hole);
  }
}

struct PartTask {
  std::size_t index = 0;
  double z0 = 0;
  double z1 = 0;
  BevelSettings settings;
};

// The part's new triangles: its prism cut at the bevel's foot, then the
// inset slabs. Nothing when the part keeps its shape.
Expected<std::optional<TriangleList>> bevel_part(const std::vector<MakerPart>& parts,
                                                 const PartTask& task, const BevelOptions& options,
                                                 std::size_t max_slabs, const CancelFlag& cancel) {
  using Result = std::optional<TriangleList>;
  const TriangleList& prism = parts[task.index].triangles;
  const std::vector<BevelSlab> slabs =
      bevel_slabs(task.settings, task.z0, task.z1, options.layer_h);
  if (slabs.empty()) return Result();
  double widest = 0;
  for (const BevelSlab& slab : slabs) widest = std::max(widest, slab.inset);
  const std::optional<Raster> raster = raster_for(prism, task.z1, widest, options.mm_per_px);
  if (!raster) return Result();
  const Raster& r = *raster;
  const std::vector<std::uint8_t> top = face_mask(r, prism, task.z1, true);
  // Parts standing on this one, and parts beside it that rise above its
  // top (a disc's wall): a bevel under or against them would be a groove.
  std::vector<std::uint8_t> above(top.size(), 0), beside(top.size(), 0);
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k == task.index || !parts[k].meta.is_object()) continue;
    const double z0 = parts[k].meta.value("z0", kNoHeight);
    const double z1 = parts[k].meta.value("z1", kNoHeight);
    if (at(static_cast<float>(z0), task.z1)) {
      for_each_face(parts[k].triangles, z0, false,
                    [&](const float* p) { draw_triangle(r, p, above); });
    } else if (z0 < task.z1 && z1 > task.z1 && !at(static_cast<float>(z1), task.z1)) {
      for_each_face(parts[k].triangles, z1, true,
                    [&](const float* p) { draw_triangle(r, p, beside); });
    }
  }
  if (covered_outline(r, top, above, beside) > kCoveredOutline) return Result();
  BRELVO_CHECK(check_maker_cancel(cancel));

  double foot = slabs.front().z0;
  const std::vector<BevelSlab> kept = thin_slabs(merge_close_slabs(slabs, r.cell, foot), max_slabs);
  if (kept.empty()) return Result();
  BRELVO_TRY(std::vector<double> distances, distances_to_outside(r, top, cancel));
  // The picture's simplification tolerance, in millimetres as on the canvas.
  const TracingSettings tracing{r.width,         r.height,
                                r.cell,          options.eps * options.mm_per_px / r.cell,
                                options.tension, options.min_area_mm2 / (r.cell * r.cell)};
  const double dx = r.x0 + static_cast<double>(r.width) / 2 * r.cell;
  const double dy = r.y1 - static_cast<double>(r.height) / 2 * r.cell;

  TriangleList out;
  if (foot > task.z0) {
    out = prism;
    for (std::size_t i = 2; i < out.size(); i += 3) {
      if (at(out[i], task.z1)) out[i] = static_cast<float>(foot);
    }
  }
  for (const BevelSlab& slab : kept) {
    BRELVO_CHECK(check_maker_cancel(cancel));
    // A kept pixel's outer edge lies half a pixel beyond its centre, and the
    // outline half a pixel beyond the last inside centre: half a pixel more
    // puts the traced outline at the inset on average.
    const double limit = slab.inset / r.cell + 0.5;
    std::vector<std::uint8_t> mask(top.size());
    for (std::size_t i = 0; i < mask.size(); ++i) mask[i] = distances[i] > limit * limit ? 1 : 0;
    if (!has_material(mask)) break;
    BRELVO_TRY(std::vector<MakerPolygon> polygons, trace_mask(tracing, mask, cancel));
    if (polygons.empty()) break;
    move_polygons(polygons, dx, dy);
    BRELVO_TRY(TriangleList layer, extrude_layers(polygons, slab.z0, slab.z1, cancel));
    out.insert(out.end(), layer.begin(), layer.end());
  }
  if (out.empty()) return Result();
  return Result(std::move(out));
}

BevelSettings override_settings(const json::Json& entry) {
  BevelSettings s{0.6, "tron", 3};
  if (!entry.is_object()) return s;
  if (const auto r = entry.find("r"); r != entry.end() && r->is_number()) s.r = r->get<double>();
  if (const auto shape = entry.find("shape"); shape != entry.end() && shape->is_string()) {
    s.shape = shape->get<std::string>();
  }
  if (const auto seg = entry.find("seg"); seg != entry.end() && seg->is_number_integer()) {
    s.seg = static_cast<int>(seg->get<std::int64_t>());
  }
  return s;
}

bool is_body_part(std::string_view key) {
  return std::find(std::begin(kBodyParts), std::end(kBodyParts), key) != std::end(kBodyParts);
}

}  // namespace

std::vector<BevelSlab> bevel_slabs(const BevelSettings& settings, double z0, double z1,
                                   double layer_h) {
  if (!(settings.r > 0) || !std::isfinite(settings.r) || !(z1 > z0)) return {};
  if (settings.shape == "tron" || settings.shape == "vat") return fine_slabs(settings, z0, z1);
  if (settings.shape == "bac") return layer_steps(settings, z0, z1, layer_h);
  return {};
}

BevelOptions read_bevel_options(const MakerValues& values, const json::Json& layers,
                                double mm_per_px, double eps, double tension, double min_area_px) {
  BevelOptions o;
  o.top = maker_flag(values, "topBevel");
  o.merged = maker_flag(values, "bevelGop");
  o.letters = maker_flag(values, "bevelChu");
  o.common.r = maker_number(values, "topBevelR");
  o.common.shape = maker_text(values, "topBevelShape");
  o.common.seg = static_cast<int>(maker_number(values, "topBevelSeg"));
  if (layers.is_object()) {
    if (const auto bevels = layers.find("bevels"); bevels != layers.end() && bevels->is_object()) {
      o.overrides = *bevels;
    }
  }
  o.layer_h = print_layer_height(values);
  o.mm_per_px = mm_per_px;
  o.eps = eps;
  o.tension = tension;
  o.min_area_mm2 = min_area_px * mm_per_px * mm_per_px;
  return o;
}

BevelSettings bevel_for_part(const MakerPart& part, const BevelOptions& options) {
  const json::Json& meta = part.meta;
  if (!meta.is_object() || !meta.value("bevelable", false)) return {};
  const auto key_member = meta.find("editKey");
  if (key_member == meta.end() || !key_member->is_string()) return {};
  const std::string& key = key_member->get_ref<const std::string&>();
  if (options.overrides.is_object()) {
    if (const auto entry = options.overrides.find(key); entry != options.overrides.end()) {
      return override_settings(*entry);
    }
  }
  const bool layer = meta.value("art", false) || key.starts_with("Loi-");
  const bool wanted = key == "Chu" ? options.letters
                      : layer      ? options.top && !options.merged
                                   : options.top && is_body_part(key);
  return wanted ? options.common : BevelSettings{};
}

Status apply_top_bevels(std::vector<MakerPart>& parts, const BevelOptions& options,
                        std::vector<std::string>& warnings, const CancelFlag& cancel) {
  std::vector<PartTask> tasks;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    BevelSettings settings = bevel_for_part(parts[i], options);
    if (bevel_slabs(settings, 0, 1, options.layer_h).empty()) continue;
    const json::Json& meta = parts[i].meta;
    const double z0 = meta.value("z0", kNoHeight), z1 = meta.value("z1", kNoHeight);
    if (!(z1 > z0) || !is_prism(parts[i].triangles, z0, z1)) continue;
    tasks.push_back({i, z0, z1, std::move(settings)});
  }
  // Every part is judged on the unbevelled stack; the new triangles are
  // put in place at the end, so a failure changes nothing. Over the
  // triangle budget, the bevels get fewer slabs, then the costliest go.
  std::size_t plain = 0;
  for (const MakerPart& part : parts) plain += part.triangles.size() / 9;
  std::vector<std::size_t> skipped;
  for (std::size_t max_slabs = kMaxSlabs;;) {
    std::vector<std::pair<std::size_t, TriangleList>> results;
    std::size_t total = plain;
    for (const PartTask& task : tasks) {
      if (std::find(skipped.begin(), skipped.end(), task.index) != skipped.end()) continue;
      BRELVO_TRY(std::optional<TriangleList> bevelled,
                 bevel_part(parts, task, options, max_slabs, cancel));
      if (!bevelled) continue;
      total = total - parts[task.index].triangles.size() / 9 + bevelled->size() / 9;
      results.emplace_back(task.index, std::move(*bevelled));
    }
    if (total <= kMaxBuildTriangles) {
      if (max_slabs < kMaxSlabs || !skipped.empty()) warnings.push_back(kReducedBevelWarning);
      for (auto& [index, triangles] : results) parts[index].triangles = std::move(triangles);
      return {};
    }
    if (max_slabs > 1) {
      max_slabs /= 2;
      continue;
    }
    if (results.empty()) return unexpected(std::string(kTooManyTrianglesText));
    // The part whose bevel costs most stays sharp.
    std::size_t costliest = 0, cost = 0;
    for (const auto& [index, triangles] : results) {
      const std::size_t added = triangles.size() / 9 - parts[index].triangles.size() / 9;
      if (added >= cost) cost = added, costliest = index;
    }
    skipped.push_back(costliest);
  }
}

}  // namespace brelvo::maker
