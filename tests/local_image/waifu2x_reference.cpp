/*
 * Rebuilds a network from its ncnn text and weights, then evaluates it for one square window of
 * the enlargement. The reader walks both files in step: a layer line tells what comes next, and
 * that layer's numbers are taken from the weights at a running offset. The evaluation works back
 * from the window to the features and picture pixels it needs, then runs the layers forward over
 * just those. Its margins are fixed numbers, so it relies on the reader having accepted only the
 * expected layers.
 */
#include "waifu2x_reference.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace brelvo::local_image::testing {

namespace {

struct Shape {
  const char* type;
  int out_channels;
  int kernel;
};
// Layers must come in this order, each taking the previous one's output channels as input,
// starting from 3. The margin of 6 in reference_window follows from the six 3 x 3 entries, so they
// change together.
constexpr Shape kShapes[] = {{"Convolution", 16, 3},  {"Convolution", 32, 3},
                             {"Convolution", 64, 3},  {"Convolution", 128, 3},
                             {"Convolution", 128, 3}, {"Convolution", 256, 3},
                             {"Deconvolution", 3, 4}};
constexpr std::uint32_t kHalfTag = 0x01306B47;

// A file that cannot be opened reads as empty; the reader then fails on its layer count or on the
// length of the weights.
std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Exponent 0 has no implied leading bit; otherwise 1024 is added to the mantissa. 0x3C00 has
// exponent 15 and mantissa 0, giving 1024 * 2^-10 = 1; 0xC000 gives -2.
double half_value(std::uint16_t h) {
  const int exponent = (h >> 10) & 31;
  const int mantissa = h & 1023;
  const double magnitude =
      exponent == 0 ? std::ldexp(mantissa, -24) : std::ldexp(mantissa + 1024, exponent - 25);
  return (h & 0x8000) ? -magnitude : magnitude;
}

// The value after "key=" on a layer line, or empty.
std::string value_of(const std::string& line, const std::string& key) {
  std::istringstream words(line);
  std::string word;
  while (words >> word) {
    // The key must start the word, so "1" finds "1=3" but not "11=3".
    if (word.rfind(key + "=", 0) == 0) return word.substr(key.size() + 1);
  }
  return "";
}

// Plain division rounds towards zero, which would shift windows at the left and top edges: -1 must
// give -1, not 0, and -3 gives -2.
int floor_half(int v) {
  return v >= 0 ? v / 2 : -((1 - v) / 2);
}

// One valid convolution of `in` (channels x n x n) with a leaky ReLU.
std::vector<double> convolve(const ReferenceLayer& layer, const std::vector<double>& in, int n) {
  const int k = layer.kernel;
  // Without padding a 3 x 3 kernel takes one pixel off every edge, so a side of 22 becomes 20.
  const int m = n - k + 1;
  std::vector<double> out(static_cast<std::size_t>(layer.out_channels) * m * m);
  for (int o = 0; o < layer.out_channels; ++o) {
    for (int y = 0; y < m; ++y) {
      for (int x = 0; x < m; ++x) {
        double sum = layer.bias[o];
        for (int i = 0; i < layer.in_channels; ++i) {
          const double* w = &layer.weights[((o * layer.in_channels) + i) * k * k];
          const double* plane = &in[static_cast<std::size_t>(i) * n * n];
          for (int ky = 0; ky < k; ++ky) {
            for (int kx = 0; kx < k; ++kx) sum += plane[(y + ky) * n + x + kx] * w[ky * k + kx];
          }
        }
        out[(static_cast<std::size_t>(o) * m + y) * m + x] = sum < 0 ? sum * layer.slope : sum;
      }
    }
  }
  return out;
}

}  // namespace

std::optional<ReferenceNetwork> read_reference_network(const std::filesystem::path& folder,
                                                       const std::string& name, std::string& why) {
  std::istringstream param(file_text(folder / (name + "_model.param")));
  const std::string bin = file_text(folder / (name + "_model.bin"));
  ReferenceNetwork network;
  std::string line;
  int channels = 3;
  std::size_t at = 0;
  while (std::getline(param, line)) {
    if (line.rfind("Convolution", 0) != 0 && line.rfind("Deconvolution", 0) != 0) continue;
    const std::size_t n = network.layers.size();
    // The count is tested first, so an extra layer is refused before kShapes is indexed past its
    // end.
    if (n >= std::size(kShapes) || line.rfind(kShapes[n].type, 0) != 0 ||
        value_of(line, "0") != std::to_string(kShapes[n].out_channels) ||
        value_of(line, "1") != std::to_string(kShapes[n].kernel)) {
      why = "layer " + std::to_string(n + 1) + " is not the expected one: " + line;
      return std::nullopt;
    }
    ReferenceLayer layer{kShapes[n].out_channels, channels, kShapes[n].kernel, 1.0, {}, {}};
    if (n + 1 < std::size(kShapes)) {
      // The value is a list led by its length: "1,0.1" holds one item, and the slope is 0.1.
      const std::string slope = value_of(line, "-23310");
      if (slope.rfind("1,", 0) != 0) {
        why = "no leaky ReLU slope: " + line;
        return std::nullopt;
      }
      layer.slope = std::stod(slope.substr(2));
    }
    const std::size_t count = static_cast<std::size_t>(layer.out_channels) * layer.in_channels *
                              layer.kernel * layer.kernel;
    std::uint32_t tag = 0;
    // Tag, weights and biases are measured before anything is copied. The first layer has 16 * 3 *
    // 9 = 432 weights and needs 4 + 864 + 64 = 932 bytes.
    if (bin.size() < at + 4 + count * 2 + layer.out_channels * 4) {
      why = "the weights file ends early";
      return std::nullopt;
    }
    std::memcpy(&tag, bin.data() + at, 4);
    if (tag != kHalfTag) {
      why = "a weight blob is not half precision";
      return std::nullopt;
    }
    at += 4;
    for (std::size_t i = 0; i < count; ++i) {
      std::uint16_t h;
      std::memcpy(&h, bin.data() + at + 2 * i, 2);
      layer.weights.push_back(half_value(h));
    }
    // Weights are padded to a multiple of 4 bytes: three of them take 6 bytes, and the biases
    // start after 8.
    at += (count * 2 + 3) / 4 * 4;
    for (int o = 0; o < layer.out_channels; ++o) {
      float b;
      std::memcpy(&b, bin.data() + at + 4 * o, 4);
      layer.bias.push_back(b);
    }
    at += static_cast<std::size_t>(layer.out_channels) * 4;
    channels = layer.out_channels;
    network.layers.push_back(std::move(layer));
  }
  // Bytes left over also mean a different network, even when every layer line matched.
  if (network.layers.size() != std::size(kShapes) || at != bin.size()) {
    why = "the files hold another network";
    return std::nullopt;
  }
  return network;
}

std::vector<double> reference_window(const ReferenceNetwork& network,
                                     std::span<const std::uint8_t> rgba, int w, int h, int x0,
                                     int y0, int side) {
  // Feature columns u0 .. u0 + span - 1 (rows likewise) reach every result
  // pixel of the window; each needs the picture 6 pixels around it.
  const int u0 = floor_half(x0 - 2);
  const int v0 = floor_half(y0 - 2);
  // For an even side this is side / 2 + 2 wherever the window starts, so the columns' span serves
  // the rows too: a side of 16 gives 10, and n is 22.
  const int span = floor_half(x0 + side) - u0 + 1;
  const int n = span + 12;
  std::vector<double> values(3 * static_cast<std::size_t>(n) * n);
  for (int c = 0; c < 3; ++c) {
    for (int y = 0; y < n; ++y) {
      // Clamping repeats the edge pixels for positions outside the picture.
      const int sy = std::clamp(v0 - 6 + y, 0, h - 1);
      for (int x = 0; x < n; ++x) {
        const int sx = std::clamp(u0 - 6 + x, 0, w - 1);
        values[(static_cast<std::size_t>(c) * n + y) * n + x] = rgba[(sy * w + sx) * 4 + c] / 255.0;
      }
    }
  }
  int size = n;
  // Six passes shrink 22 to 10, which is `span`, so index 0 of the features is now column u0 and
  // row v0.
  for (std::size_t l = 0; l + 1 < network.layers.size(); ++l) {
    values = convolve(network.layers[l], values, size);
    size -= 2;
  }
  const ReferenceLayer& last = network.layers.back();
  std::vector<double> out(3 * static_cast<std::size_t>(side) * side);
  for (int p = 0; p < 3; ++p) {
    for (int yy = 0; yy < side; ++yy) {
      for (int xx = 0; xx < side; ++xx) {
        const int X = x0 + xx, Y = y0 + yy;
        double sum = last.bias[p];
        for (int ky = 0; ky < 4; ++ky) {
          // With stride 2 only kernel rows of one parity reach a result row: Y = 0 takes ky = 1
          // from feature row 0 and ky = 3 from row -1. Testing against 0 also works for negative
          // values, and the division that follows is exact.
          if ((Y + 1 - ky) % 2 != 0) continue;
          const int v = (Y + 1 - ky) / 2 - v0;
          for (int kx = 0; kx < 4; ++kx) {
            if ((X + 1 - kx) % 2 != 0) continue;
            const int u = (X + 1 - kx) / 2 - u0;
            for (int q = 0; q < last.in_channels; ++q) {
              sum += values[(static_cast<std::size_t>(q) * size + v) * size + u] *
                     last.weights[((p * last.in_channels + q) * 4 + ky) * 4 + kx];
            }
          }
        }
        out[(static_cast<std::size_t>(p) * side + yy) * side + xx] = sum;
      }
    }
  }
  return out;
}

}  // namespace brelvo::local_image::testing
