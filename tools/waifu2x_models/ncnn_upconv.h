// Reads a waifu2x network in the ncnn form (a ".param" text listing the
// layers, a ".bin" with their weights) when it is a plain chain: an input
// of 3 channels, convolutions without padding, each optionally followed by
// a leaky ReLU, and one closing transposed convolution. Weights come out as
// float32 in the file's order: output channel, input channel, row, column.
// Anything else (other layer kinds, groups, dilation, quantised weights, a
// file of the wrong length) is refused with the reason.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/expected.h"

namespace brelvo::waifu2x_models {

struct ConvLayer {
  bool transposed = false;
  int out_channels = 0;
  int in_channels = 0;
  int kernel = 0;
  int stride = 1;
  int pad = 0;  // the same on every side
  std::optional<float> leaky_slope;
  std::vector<float> weights;  // out_channels x in_channels x kernel x kernel
  std::vector<float> bias;     // out_channels
};

struct UpconvNetwork {
  std::vector<ConvLayer> layers;  // convolutions, then the transposed one last
};

Expected<UpconvNetwork> read_upconv_network(const std::filesystem::path& param,
                                            const std::filesystem::path& bin);

// The side of the network's output for a square input of `side` pixels.
int output_side(const UpconvNetwork& network, int side);

}  // namespace brelvo::waifu2x_models
