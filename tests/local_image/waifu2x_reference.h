// A direct evaluation of a waifu2x network from its ncnn files, to check
// the converted models against: this file's own reading of the weights
// (the network of six 3 x 3 convolutions with leaky ReLUs and a 4 x 4
// transposed convolution of stride 2, its shape checked against the
// ".param" text; half-precision weight blobs after their tag and float32
// biases in the ".bin") and plain convolutions in double precision over a
// window of the enlarged picture. Result pixel X of the enlargement comes
// from the features at picture columns u with 2u + k - 1 = X for kernel
// column k, so the evaluation knows no tiles.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace brelvo::local_image::testing {

struct ReferenceLayer {
  int out_channels = 0;
  int in_channels = 0;
  int kernel = 0;
  double slope = 1.0;           // 1 for the last layer, which has no activation
  std::vector<double> weights;  // out x in x kernel x kernel, as the file holds them
  std::vector<double> bias;
};

struct ReferenceNetwork {
  std::vector<ReferenceLayer> layers;
};

// The network of `name` ("scale2.0x") in the ncnn folder, or the reason it
// is not the expected one.
std::optional<ReferenceNetwork> read_reference_network(const std::filesystem::path& folder,
                                                       const std::string& name, std::string& why);

// The network's values (planes red, green, blue; `side` rows of `side`)
// for result pixels (x0 .. x0 + side - 1, y0 .. y0 + side - 1) of the
// twofold enlargement of the w x h RGBA picture, edges repeated, not
// clamped to 0..1.
std::vector<double> reference_window(const ReferenceNetwork& network,
                                     std::span<const std::uint8_t> rgba, int w, int h, int x0,
                                     int y0, int side);

}  // namespace brelvo::local_image::testing
