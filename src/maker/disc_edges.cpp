#include "maker/disc_edges.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>

#include "maker/distance.h"
#include "maker/lego.h"
#include "maker/mask_ops.h"
#include "maker/product_values.h"

namespace brelvo::maker {
namespace {

// About one print layer a step; a small edge still gets two steps, a
// large one no more than 16.
constexpr double kStepMm = 0.2;
constexpr double kMinStepCount = 2;
constexpr double kMaxStepCount = 16;
// The wall keeps this much on the bed under a rounded outer corner, and
// as the flat top of a rounded lip.
constexpr double kMinFootMm = 0.4;

constexpr std::string_view kEdgeLostWarning =
    "Bo vách đĩa nhỏ hơn độ phân giải xử lý nên để cạnh sắc — tăng “Độ phân giải xử lý”: ";
constexpr std::string_view kEdgeLimitWarning =
    "Bo vách đĩa lớn hơn vách cho phép nên được dựng nhỏ lại: ";
constexpr std::string_view kCoarseEdgeWarning =
    "Bo vách đĩa được dựng thô hơn (tối đa %d bậc mỗi cạnh) để mô hình không vượt giới hạn tam "
    "giác. Để bo mịn hơn: giảm “Số màu của mẫu”, tăng “Gộp mảng vụn” hoặc giảm “Độ phân giải xử "
    "lý”.";
constexpr std::string_view kNoEdgeWarning =
    "Bo vách đĩa được bỏ (vách thẳng) để mô hình không vượt giới hạn tam giác. Để có bo: giảm "
    "“Số màu của mẫu”, tăng “Gộp mảng vụn” hoặc giảm “Độ phân giải xử lý”.";
// Each wall section is a prism of two traced outlines, as costly as the
// straight wall: a model that would pass the triangle limit tries again
// with at most this many steps an edge, then without edges.
constexpr int kCoarserStepCaps[] = {4, 2, 1, 0};

double v(const MakerValues& values, std::string_view id) {
  return maker_number(values, id);
}

struct Edge {
  double r = 0;  // 0: not built
  bool chamfer = false;
};

struct WallHeights {
  double t = 0;      // wall thickness
  double floor = 0;  // floor surface
  double top = 0;    // top of the wall
};

// One slab of the staircase: its mask and height band.
struct Slab {
  const char* id;
  std::vector<std::uint8_t> mask;
  double z0;
  double z1;
};

int step_count(double r, int cap) {
  const int n = static_cast<int>(std::clamp(std::ceil(r / kStepMm), kMinStepCount, kMaxStepCount));
  return std::min(n, cap);
}

// The edge as asked, cut to `limit`; a cut is named in `cuts`.
Edge read_edge(const MakerValues& values, const char* size_id, const char* kind_id, double limit,
               const char* label, std::string& cuts) {
  const double asked = v(values, size_id);
  if (!(asked >= kMinDiscEdgeMm)) return {};
  const double r = std::fmin(asked, limit);
  if (r < asked) {
    if (!cuts.empty()) cuts += "; ";
    cuts += std::string(label) + " " + one_decimal(asked) + " → " + one_decimal(r) + " mm";
  }
  if (!(r >= kMinDiscEdgeMm)) return {};
  return {r, maker_text(values, kind_id) == "vat"};
}

class WallBuilder {
 public:
  WallBuilder(const ProductCanvas& canvas, const CancelFlag& cancel)
      : canvas_(canvas), cancel_(cancel) {}

  // The outline moved outwards (negative: inwards) by `mm`. The last two
  // offsets are kept: most sections share one face with their neighbour.
  Expected<std::vector<std::uint8_t>> offset(double mm) {
    if (mm == 0) return canvas_.outline;
    for (int i = 0; i < 2; ++i) {
      if (kept_[i].mm != mm) continue;
      next_ = 1 - i;  // the other one goes first
      return kept_[i].mask;
    }
    BRELVO_TRY(MakerMask m, offset_mask(canvas_.outline, canvas_.width, canvas_.height,
                                        mm / canvas_.mm_per_px, cancel_));
    kept_[next_] = {mm, m.bytes};
    next_ = 1 - next_;
    return std::move(m.bytes);
  }

  // The wall ring between the outline grown by `inner` and by `outer`.
  Expected<std::vector<std::uint8_t>> ring(double inner, double outer) {
    BRELVO_TRY(std::vector<std::uint8_t> out, offset(outer));
    BRELVO_TRY(std::vector<std::uint8_t> in, offset(inner));
    return mask_subtract(out, in);
  }

 private:
  struct Kept {
    double mm = 0;
    std::vector<std::uint8_t> mask;
  };
  const ProductCanvas& canvas_;
  const CancelFlag& cancel_;
  Kept kept_[2];
  int next_ = 0;
};

// Every height at which the wall's section changes: the bed, the steps of
// each edge (at most `cap` an edge), the floor and the top.
std::vector<double> section_levels(const WallHeights& h, const Edge& outer, const Edge& inside,
                                   const Edge& top, int cap) {
  std::vector<double> levels = {0, h.floor, h.top};
  const auto steps = [&levels, cap](const Edge& edge, double from) {
    if (edge.r <= 0) return;
    const int n = step_count(edge.r, cap);
    for (int k = 0; k <= n; ++k) levels.push_back(from + edge.r * k / n);
  };
  steps(outer, 0);
  steps(inside, h.floor);
  steps(top, h.top - top.r);
  std::sort(levels.begin(), levels.end());
  levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
  return levels;
}

// The wall's section at height z: the outline grown by `outer` minus the
// outline grown by `inner` (negative: the floor band of the inside
// corner), and the part it belongs to.
struct Section {
  const char* id = "Vach";
  double inner = 0;
  double outer = 0;
};

Section section_at(double z, const WallHeights& h, const Edge& outer, const Edge& inside,
                   const Edge& top) {
  Section s;
  s.outer = h.t;
  if (z < outer.r) {
    s.id = "Vach-bo-ngoai";
    s.outer -= disc_edge_inset(outer.chamfer, outer.r, z);
  }
  if (z > h.floor && z < h.floor + inside.r) {
    s.id = "Vach-bo";
    s.inner = -disc_edge_inset(inside.chamfer, inside.r, z - h.floor);
  }
  if (z > h.top - top.r) {
    s.id = "Vach-bo-mieng";
    const double e = disc_edge_inset(top.chamfer, top.r, h.top - z);
    s.inner += e;
    s.outer -= e;
  }
  return s;
}

// The wall's sections from the bed to the top, each edge in at most `cap`
// steps; the texts of edges lost at the canvas's resolution go to `warnings`.
Status emit_wall_sections(const ProductCanvas& canvas,
                          const std::vector<MakerPolygon>& straight_wall,
                          const std::string& base_colour, const WallHeights& h, const Edge& outer,
                          const Edge& inside, const Edge& top, int cap,
                          std::vector<MakerPart>& parts, std::vector<std::string>& warnings,
                          const CancelFlag& cancel) {
  WallBuilder wall(canvas, cancel);
  BRELVO_TRY(const std::vector<std::uint8_t> plain, wall.ring(0, h.t));
  const std::vector<double> levels = section_levels(h, outer, inside, top, cap);
  std::vector<Slab> slabs;
  std::vector<std::string_view> shaped;
  for (std::size_t i = 0; i + 1 < levels.size(); ++i) {
    Section section = section_at((levels[i] + levels[i + 1]) / 2, h, outer, inside, top);
    std::vector<std::uint8_t> mask;
    if (section.inner != 0 || section.outer != h.t) {
      BRELVO_TRY(mask, wall.ring(section.inner, section.outer));
    }
    // A step narrower than a pixel gives the plain wall: it joins "Vach"
    // (an empty mask stands for the straight wall, traced already).
    if (mask == plain) mask.clear();
    if (mask.empty()) {
      section.id = "Vach";
    } else if (std::find(shaped.begin(), shaped.end(), section.id) == shaped.end()) {
      shaped.emplace_back(section.id);
    }
    Slab slab{section.id, std::move(mask), levels[i], levels[i + 1]};
    if (!slabs.empty() && std::string_view(slabs.back().id) == slab.id &&
        slabs.back().mask == slab.mask) {
      slabs.back().z1 = slab.z1;
    } else {
      slabs.push_back(std::move(slab));
    }
  }

  for (const Slab& slab : slabs) {
    if (slab.mask.empty()) {
      BRELVO_CHECK(emit_part_mesh(parts, slab.id, base_colour, straight_wall, slab.z0, slab.z1,
                                  "vach", cancel));
      continue;
    }
    BRELVO_TRY(std::vector<MakerPolygon> polygons, trace_mask(canvas.tracing, slab.mask, cancel));
    BRELVO_CHECK(
        emit_part_mesh(parts, slab.id, base_colour, polygons, slab.z0, slab.z1, "vach", cancel));
  }

  // At a coarse canvas an edge of a pixel or less leaves the wall sharp.
  std::string lost;
  for (const auto& [edge, id, label] : {std::tuple{&outer, "Vach-bo-ngoai", "“Bo góc ngoài đáy”"},
                                        std::tuple{&inside, "Vach-bo", "“Bo góc đáy trong”"},
                                        std::tuple{&top, "Vach-bo-mieng", "“Bo cạnh miệng”"}}) {
    if (edge->r <= 0 || std::find(shaped.begin(), shaped.end(), id) != shaped.end()) continue;
    lost += std::string(lost.empty() ? "" : ", ") + label;
  }
  if (!lost.empty()) warnings.push_back(std::string(kEdgeLostWarning) + lost + ".");
  return {};
}

}  // namespace

bool disc_has_rounded_edges(const MakerValues& values) {
  for (const char* id : {"diaBoDay", "diaBoNgoai", "diaBoMieng"}) {
    if (v(values, id) >= kMinDiscEdgeMm) return true;
  }
  return false;
}

double disc_edge_inset(bool chamfer, double r, double y) {
  const double u = std::clamp(y, 0.0, r);
  if (chamfer) return r - u;
  return r - std::sqrt(std::fmax(r * r - (r - u) * (r - u), 0.0));
}

Status emit_disc_wall_with_edges(const MakerValues& values, const ProductCanvas& canvas,
                                 const std::vector<MakerPolygon>& straight_wall,
                                 const std::string& base_colour, std::vector<MakerPart>& parts,
                                 std::vector<std::string>& warnings, const CancelFlag& cancel) {
  WallHeights h;
  h.t = std::min(std::max(v(values, "diaVachDay"), 0.4), 20.0);
  const double S = maker_text(values, "artMode") == "chim" ? std::max(v(values, "artH"), 0.0) : 0;
  const double V = std::min(std::max(v(values, "diaVachCao"), 0.2), 80.0);
  h.floor = v(values, "baseH") + S;
  h.top = h.floor + V;

  std::string cuts;
  const Edge top = read_edge(values, "diaBoMieng", "diaBoMiengKieu",
                             std::fmin((h.t - kMinFootMm) / 2, h.top / 2), "“Bo cạnh miệng”", cuts);
  const Edge outer = read_edge(values, "diaBoNgoai", "diaBoNgoaiKieu",
                               std::fmin(h.t - kMinFootMm, h.top / 2), "“Bo góc ngoài đáy”", cuts);
  const Edge inside =
      read_edge(values, "diaBoDay", "diaBoKieu", V - top.r, "“Bo góc đáy trong”", cuts);
  if (!cuts.empty()) warnings.push_back(std::string(kEdgeLimitWarning) + cuts + ".");

  // The staircase as asked; past the triangle limit, coarser, then none.
  const std::size_t kept = parts.size();
  std::vector<std::string> said;
  Status built = emit_wall_sections(canvas, straight_wall, base_colour, h, outer, inside, top,
                                    static_cast<int>(kMaxStepCount), parts, said, cancel);
  for (int cap : kCoarserStepCaps) {
    if (built || built.error() != kTooManyTrianglesText) break;
    parts.resize(kept);
    said.clear();
    const Edge none;
    built = cap == 0 ? emit_wall_sections(canvas, straight_wall, base_colour, h, none, none, none,
                                          1, parts, said, cancel)
                     : emit_wall_sections(canvas, straight_wall, base_colour, h, outer, inside, top,
                                          cap, parts, said, cancel);
    if (!built) continue;
    if (cap == 0) {
      said.emplace_back(kNoEdgeWarning);
    } else {
      std::string text(kCoarseEdgeWarning);
      text.replace(text.find("%d"), 2, std::to_string(cap));
      said.push_back(std::move(text));
    }
  }
  BRELVO_CHECK(built);
  warnings.insert(warnings.end(), said.begin(), said.end());
  return {};
}

}  // namespace brelvo::maker
