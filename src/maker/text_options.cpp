#include "maker/text_options.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "common/unicode.h"
#include "maker/portable_trig.h"
#include "maker/text.h"

namespace brelvo::maker {
namespace {

constexpr double kRayShear = 1e-5;

Status invalid_text() {
  return unexpected(std::string(kInvalidMakerTextText));
}

// True when the member is absent (its default), or a text among `accepted`.
bool absent_or_one_of(const json::Json& option, std::string_view name,
                      std::initializer_list<std::string_view> accepted) {
  const auto it = option.find(name);
  if (it == option.end()) return true;
  if (!it->is_string()) return false;
  const std::string& value = it->get_ref<const std::string&>();
  return std::find(accepted.begin(), accepted.end(), value) != accepted.end();
}

// The points between a and b, k - 1 of them evenly spaced.
void cut_edge(Contour& out, Point a, Point b, double step) {
  out.push_back(a);
  const double k = std::fmin(64, std::ceil(std::fabs(b.x - a.x) / step));
  for (int i = 1; i < static_cast<int>(k); ++i) {
    const double f = i / k;
    out.push_back({a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f});
  }
}

void bend_contour(Contour& contour, double c, double width, double step) {
  if (contour.empty()) return;
  Contour cut;
  for (std::size_t j = 0; j < contour.size(); ++j) {
    cut_edge(cut, contour[j], contour[(j + 1) % contour.size()], step);
  }
  const double angle = kPi * std::fabs(c);
  const double R = width / angle;
  for (Point& p : cut) {
    // Straight up strokes would turn into exact rays, and the corners of a
    // letter lined up on one (the inner sides of H, E, the gaps at their
    // bars) would then be told apart only by rounding when the caps are
    // cut into triangles. A shear of 1e-5 (half a micrometre over a letter)
    // keeps them clearly on one side.
    const double theta = (p.x + kRayShear * p.y) / width * angle;
    if (c > 0) {
      p = {(R - p.y) * portable_sin(theta), R - (R - p.y) * portable_cos(theta)};
    } else {
      p = {(R + p.y) * portable_sin(theta), -R + (R + p.y) * portable_cos(theta)};
    }
  }
  contour = std::move(cut);
}

}  // namespace

Status check_maker_text_option(const json::Json& option) {
  if (!option.is_object()) return invalid_text();
  const auto s = option.find("s");
  const auto font = option.find("font");
  if (s == option.end() || !s->is_string()) return invalid_text();
  if (font == option.end() || !font->is_string()) return invalid_text();
  if (unicode::count_utf16_units(s->get_ref<const std::string&>()) > kMaxMakerTextUnits)
    return invalid_text();
  if (!absent_or_one_of(option, "unit", {"mm", "pt"})) return invalid_text();
  if (!absent_or_one_of(option, "side", {"top", "left", "bottom", "right", "on"}))
    return invalid_text();
  return {};
}

bool text_lies_on_picture(const json::Json& option) {
  const auto side = option.is_object() ? option.find("side") : option.end();
  return side != option.end() && side->is_string() && side->get_ref<const std::string&>() == "on";
}

double picture_top(const std::vector<MakerPart>& parts) {
  double top = 0;
  for (const MakerPart& part : parts) {
    if (part.role == "vach") continue;
    const auto z1 = part.meta.find("z1");
    if (z1 != part.meta.end() && z1->is_number()) top = std::fmax(top, z1->get<double>());
  }
  return top;
}

void bend_text_block(std::vector<MakerPolygon>& block, double curve_percent, double width,
                     double tolerance) {
  const double c = curve_percent / 100;
  if (!(std::fabs(c) >= 0.005) || !(width > 0)) return;
  const double R = width / (kPi * std::fabs(c));
  const double step = std::sqrt(8 * R * std::fmax(0.0001, tolerance));
  for (MakerPolygon& polygon : block) {
    bend_contour(polygon.outer, c, width, step);
    for (Contour& hole : polygon.holes) bend_contour(hole, c, width, step);
  }
}

}  // namespace brelvo::maker
