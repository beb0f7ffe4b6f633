// Writes a waifu2x network of the ncnn form as an ONNX model for the
// picture tools' upscaling:
//   convert_waifu2x <model.param> <model.bin> <model.onnx>
// The model takes one float32 tile [1, 3, 256, 256] (values 0..1) and
// answers [1, 3, 480, 480]: the network's convolutions (Conv and
// LeakyRelu), its closing ConvTranspose, and a Slice that keeps the centre
// 480 x 480, which lines the output up with the tile's 8-pixel margin. Only
// standard operators of the default set, version 13. The file is replaced
// in one step; the same weights always give the same bytes.
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "onnx_writer/onnx_writer.h"
#include "storage/atomic_writer.h"
#include "waifu2x_models/ncnn_upconv.h"

namespace {

using namespace brelvo;
using namespace brelvo::onnx_writer;
using waifu2x_models::ConvLayer;
using waifu2x_models::UpconvNetwork;

constexpr int kTileInput = 256;
constexpr int kTileOutput = 480;

// ONNX keeps a transposed convolution's weights input channel first.
std::vector<float> transposed_weights(const ConvLayer& conv) {
  const std::size_t area = static_cast<std::size_t>(conv.kernel) * conv.kernel;
  std::vector<float> out(conv.weights.size());
  for (int o = 0; o < conv.out_channels; ++o) {
    for (int i = 0; i < conv.in_channels; ++i) {
      const float* from =
          &conv.weights[(static_cast<std::size_t>(o) * conv.in_channels + i) * area];
      float* to = &out[(static_cast<std::size_t>(i) * conv.out_channels + o) * area];
      std::copy(from, from + area, to);
    }
  }
  return out;
}

Expected<ModelBytes> onnx_model(const UpconvNetwork& network) {
  const int side = waifu2x_models::output_side(network, kTileInput);
  const int margin = (side - kTileOutput) / 2;
  if (side < kTileOutput || (side - kTileOutput) % 2 != 0) {
    return unexpected("the network answers " + std::to_string(side) + " pixels for " +
                      std::to_string(kTileInput) + ", which does not hold the centre " +
                      std::to_string(kTileOutput));
  }
  Graph g;
  g.inputs.push_back(value_info("input", kFloat, {1, 3, kTileInput, kTileInput}));
  std::string last = "input";
  std::deque<std::string> names;  // hold the texts the nodes' names view
  auto name = [&](std::string text) -> std::string_view { return names.emplace_back(text); };
  for (std::size_t n = 0; n < network.layers.size(); ++n) {
    const ConvLayer& conv = network.layers[n];
    const std::string prefix = "layer" + std::to_string(n + 1);
    const std::string_view weight = name(prefix + ".weight");
    const std::string_view bias = name(prefix + ".bias");
    const std::string_view out = name(prefix);
    const std::int64_t k = conv.kernel;
    const std::int64_t s = conv.stride;
    const std::int64_t p = conv.pad;
    if (conv.transposed) {
      g.initializers.push_back(tensor(weight, kFloat, {conv.in_channels, conv.out_channels, k, k},
                                      transposed_weights(conv)));
      g.nodes.push_back(node("ConvTranspose", {last, weight, bias}, {out},
                             {attr_ints("kernel_shape", {k, k}), attr_ints("strides", {s, s}),
                              attr_ints("pads", {p, p, p, p})}));
    } else {
      g.initializers.push_back(
          tensor(weight, kFloat, {conv.out_channels, conv.in_channels, k, k}, conv.weights));
      g.nodes.push_back(node("Conv", {last, weight, bias}, {out},
                             {attr_ints("kernel_shape", {k, k}), attr_ints("strides", {s, s})}));
    }
    g.initializers.push_back(tensor(bias, kFloat, {conv.out_channels}, conv.bias));
    last = std::string(out);
    if (conv.leaky_slope) {
      const std::string_view activated = name(prefix + ".leaky");
      g.nodes.push_back(
          node("LeakyRelu", {last}, {activated}, {attr_float("alpha", *conv.leaky_slope)}));
      last = std::string(activated);
    }
  }
  g.initializers.push_back(tensor<std::int64_t>("crop.starts", kInt64, {2}, {margin, margin}));
  g.initializers.push_back(
      tensor<std::int64_t>("crop.ends", kInt64, {2}, {margin + kTileOutput, margin + kTileOutput}));
  g.initializers.push_back(tensor<std::int64_t>("crop.axes", kInt64, {2}, {2, 3}));
  g.nodes.push_back(node("Slice", {last, "crop.starts", "crop.ends", "crop.axes"}, {"output"}));
  g.outputs.push_back(value_info("output", kFloat, {1, 3, kTileOutput, kTileOutput}));
  return model_bytes(g);
}

int fail(const std::string& message) {
  std::fprintf(stderr, "convert_waifu2x: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return fail("usage: convert_waifu2x <model.param> <model.bin> <model.onnx>");
  auto network = waifu2x_models::read_upconv_network(argv[1], argv[2]);
  if (!network) return fail(std::string(argv[1]) + ": " + network.error());
  auto model = onnx_model(*network);
  if (!model) return fail(std::string(argv[1]) + ": " + model.error());
  auto written = write_file_atomically(argv[3], std::span<const std::uint8_t>(*model));
  if (!written)
    return fail("cannot write " + std::string(argv[3]) + ": " + written.error().message);
  return 0;
}
