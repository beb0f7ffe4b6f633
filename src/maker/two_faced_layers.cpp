#include "maker/two_faced_layers.h"

#include <cmath>
#include <optional>
#include <string_view>

#include "maker/product_values.h"

namespace brelvo::maker {
namespace {

constexpr double kDefaultPrintLayerMm = 0.2;
// Layer heights are decimal texts: sums of them may miss by a rounding.
constexpr double kSlackMm = 1e-9;

// Two decimals, as the layer heights are given.
std::string two_decimals(double value) {
  const double hundredths = std::round(value * 100);
  if (!std::isfinite(hundredths) || std::fabs(hundredths) >= 1e15) return one_decimal(value);
  const auto whole = static_cast<long long>(std::fabs(hundredths));
  std::string fraction = std::to_string(whole % 100);
  if (fraction.size() < 2) fraction.insert(0, "0");
  return (hundredths < 0 ? "-" : "") + std::to_string(whole / 100) + "." + fraction;
}

// A positive decimal such as "0.20" (digits, an optional point and
// digits), read by hand: the WebAssembly build's library has no
// floating-point from_chars.
std::optional<double> read_decimal(std::string_view text) {
  double whole = 0, scale = 1;
  bool point = false, digits = false;
  for (const char c : text) {
    if (c == '.' && !point) {
      point = true;
    } else if (c >= '0' && c <= '9') {
      digits = true;
      whole = whole * 10 + (c - '0');
      if (point) scale *= 10;
    } else {
      return std::nullopt;
    }
  }
  if (!digits || text.size() > 12) return std::nullopt;
  const double value = whole / scale;
  if (!(value > 0)) return std::nullopt;
  return value;
}

}  // namespace

double print_layer_mm(const MakerValues& values) {
  return read_decimal(maker_text(values, "layerH")).value_or(kDefaultPrintLayerMm);
}

double fit_two_faced_layer(double base_h, double asked, double print_layer,
                           std::vector<std::string>& warnings) {
  double layer = 0;
  if (base_h >= 2 * print_layer + kTwoFacedCoreMm - kSlackMm) {
    layer = (base_h - kTwoFacedCoreMm) / 2;
  } else if (base_h >= 3 * print_layer - kSlackMm) {
    layer = print_layer;
  } else {
    layer = base_h / 3;
  }
  layer = std::fmin(layer, asked);
  std::string text = "“Phẳng 2 mặt”: đế " + two_decimals(base_h) +
                     " mm quá mỏng cho hai lớp hoạ tiết " + two_decimals(asked) +
                     " mm và lõi 0.30 mm — mỗi lớp hoạ tiết được dựng dày " + two_decimals(layer) +
                     " mm, lõi " + two_decimals(base_h - 2 * layer) + " mm.";
  if (layer < print_layer - kSlackMm) {
    text += " Các lớp mỏng hơn một lớp in (" + two_decimals(print_layer) +
            " mm): tăng “Dày đế / thân” hoặc giảm “Chiều cao lớp in”.";
  }
  warnings.push_back(std::move(text));
  return layer;
}

}  // namespace brelvo::maker
