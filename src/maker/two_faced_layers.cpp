#include "maker/two_faced_layers.h"

#include <charconv>
#include <cmath>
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

}  // namespace

double print_layer_mm(const MakerValues& values) {
  const std::string text = maker_text(values, "layerH");
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !(value > 0)) {
    return kDefaultPrintLayerMm;
  }
  return value;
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
  std::string text = "“Phẳng hai mặt”: đế " + two_decimals(base_h) +
                     " mm quá mỏng cho hai lớp hoạ tiết " + two_decimals(asked) +
                     " mm và lõi 0.30 mm — mỗi lớp hoạ tiết được dựng dày " + two_decimals(layer) +
                     " mm, lõi " + two_decimals(base_h - 2 * layer) + " mm.";
  if (layer < print_layer - kSlackMm) {
    text += " Các lớp mỏng hơn một lớp in (" + two_decimals(print_layer) +
            " mm): tăng “Độ dày đế” hoặc giảm “Chiều cao lớp in”.";
  }
  warnings.push_back(std::move(text));
  return layer;
}

}  // namespace brelvo::maker
