#include "waifu2x_models/ncnn_upconv.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

namespace brelvo::waifu2x_models {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kParamMagic = "7767517";
// The tag before a weight blob of half-precision values; a zero tag means
// plain float32 values follow.
constexpr std::uint32_t kHalfTag = 0x01306B47;
// Array parameters are written with keys from -23300 down.
constexpr int kArrayKeyBase = -23300;
// Convolution parameter ids of the ncnn layer format.
enum ParamId : int {
  kNumOutput = 0,
  kKernel = 1,
  kDilation = 2,
  kStride = 3,
  kPad = 4,
  kBiasTerm = 5,
  kWeightSize = 6,
  kActivation = 9,
  kActivationParams = 10,
};
// Everything else (separate heights, uneven pads, output sizes, quantised
// scales) this reader does not take.
constexpr int kKnownIds[] = {kNumOutput, kKernel,     kDilation,   kStride,          kPad,
                             kBiasTerm,  kWeightSize, kActivation, kActivationParams};
constexpr int kLeakyRelu = 2;

struct ParamLayer {
  std::string type;
  std::string name;
  std::vector<std::string> bottoms;
  std::vector<std::string> tops;
  std::map<int, std::string> values;  // id -> text ("1,0.1" for arrays)
};

Unexpected<std::string> refuse(const std::string& why) {
  return unexpected(why);
}

Expected<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return refuse("cannot open " + path.string());
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return refuse("cannot read " + path.string());
  return bytes;
}

bool parse_int(std::string_view text, int& out) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc() && end == text.data() + text.size();
}

Expected<std::vector<ParamLayer>> parse_param(const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  if (!std::getline(lines, line) || line.substr(0, kParamMagic.size()) != kParamMagic) {
    return refuse("not an ncnn param file");
  }
  int layer_count = 0, blob_count = 0;
  if (!std::getline(lines, line) || !(std::istringstream(line) >> layer_count >> blob_count) ||
      layer_count <= 0) {
    return refuse("the layer count is missing");
  }
  std::vector<ParamLayer> layers;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    ParamLayer layer;
    int bottoms = 0, tops = 0;
    if (!(words >> layer.type)) continue;  // an empty line
    if (!(words >> layer.name >> bottoms >> tops) || bottoms < 0 || tops < 0) {
      return refuse("layer line not understood: " + line);
    }
    layer.bottoms.resize(static_cast<std::size_t>(bottoms));
    layer.tops.resize(static_cast<std::size_t>(tops));
    for (auto& name : layer.bottoms) words >> name;
    for (auto& name : layer.tops) words >> name;
    std::string pair;
    while (words >> pair) {
      const auto equals = pair.find('=');
      int id = 0;
      if (equals == std::string::npos || !parse_int(std::string_view(pair).substr(0, equals), id)) {
        return refuse("parameter not understood in layer " + layer.name + ": " + pair);
      }
      if (id <= kArrayKeyBase) id = kArrayKeyBase - id;
      layer.values[id] = pair.substr(equals + 1);
    }
    if (!words.eof()) return refuse("layer line not understood: " + line);
    layers.push_back(std::move(layer));
  }
  if (static_cast<int>(layers.size()) != layer_count) return refuse("the layer count is wrong");
  return layers;
}

Expected<int> int_value(const ParamLayer& layer, int id, int fallback) {
  auto it = layer.values.find(id);
  if (it == layer.values.end()) return fallback;
  int value = 0;
  if (!parse_int(it->second, value)) {
    return refuse("parameter " + std::to_string(id) + " of " + layer.name + " is not a number");
  }
  return value;
}

// The leaky ReLU's slope: the array "1,<slope>".
Expected<float> leaky_slope(const ParamLayer& layer) {
  auto it = layer.values.find(kActivationParams);
  const std::string prefix = "1,";
  if (it == layer.values.end() || it->second.rfind(prefix, 0) != 0) {
    return refuse("the leaky ReLU of " + layer.name + " has no slope");
  }
  char* end = nullptr;
  const std::string number = it->second.substr(prefix.size());
  const float slope = std::strtof(number.c_str(), &end);
  if (number.empty() || *end != '\0' || !std::isfinite(slope)) {
    return refuse("the slope of " + layer.name + " is not a number");
  }
  return slope;
}

// The shape of one convolution layer; its weights are read later.
Expected<ConvLayer> conv_shape(const ParamLayer& layer, int in_channels) {
  ConvLayer conv;
  conv.transposed = layer.type == "Deconvolution";
  conv.in_channels = in_channels;
  BRELVO_TRY(conv.out_channels, int_value(layer, kNumOutput, 0));
  BRELVO_TRY(conv.kernel, int_value(layer, kKernel, 0));
  BRELVO_TRY(conv.stride, int_value(layer, kStride, 1));
  BRELVO_TRY(conv.pad, int_value(layer, kPad, 0));
  BRELVO_TRY(int dilation, int_value(layer, kDilation, 1));
  BRELVO_TRY(int bias, int_value(layer, kBiasTerm, 0));
  BRELVO_TRY(int weight_size, int_value(layer, kWeightSize, 0));
  BRELVO_TRY(int activation, int_value(layer, kActivation, 0));
  if (conv.out_channels <= 0 || conv.kernel <= 0 || conv.stride <= 0 || conv.pad < 0) {
    return refuse("layer " + layer.name + " has an impossible shape");
  }
  if (dilation != 1 || bias != 1) {
    return refuse("layer " + layer.name + " uses dilation or has no bias");
  }
  for (const auto& [id, text] : layer.values) {
    if (std::find(std::begin(kKnownIds), std::end(kKnownIds), id) == std::end(kKnownIds)) {
      return refuse("parameter " + std::to_string(id) + " of " + layer.name + " is not supported");
    }
  }
  if (static_cast<long long>(weight_size) !=
      static_cast<long long>(conv.out_channels) * in_channels * conv.kernel * conv.kernel) {
    return refuse("the weight count of " + layer.name + " does not match its shape");
  }
  if (activation == kLeakyRelu) {
    BRELVO_TRY(conv.leaky_slope, leaky_slope(layer));
  } else if (activation != 0) {
    return refuse("layer " + layer.name + " has an activation other than leaky ReLU");
  }
  return conv;
}

// The layers of the chain with their shapes: one input, convolutions
// without padding and a transposed convolution last, each fed by the one
// before it.
Expected<std::vector<ConvLayer>> chain_shapes(const std::vector<ParamLayer>& layers) {
  if (layers.size() < 2 || layers[0].type != "Input" || layers[0].tops.size() != 1) {
    return refuse("the network does not start with one input");
  }
  BRELVO_TRY(int channels, int_value(layers[0], 2, 0));
  if (channels != 3) return refuse("the input does not have 3 channels");
  std::vector<ConvLayer> chain;
  std::string blob = layers[0].tops[0];
  for (std::size_t i = 1; i < layers.size(); ++i) {
    const ParamLayer& layer = layers[i];
    const bool last = i + 1 == layers.size();
    const std::string expected_type = last ? "Deconvolution" : "Convolution";
    if (layer.type != expected_type) {
      return refuse("layer " + layer.name + " is a " + layer.type + ", not a " + expected_type);
    }
    if (layer.bottoms.size() != 1 || layer.bottoms[0] != blob || layer.tops.size() != 1) {
      return refuse("layer " + layer.name + " is not fed by the layer before it");
    }
    BRELVO_TRY(ConvLayer conv, conv_shape(layer, channels));
    if (!conv.transposed && conv.pad != 0) return refuse("layer " + layer.name + " pads");
    if (conv.transposed && conv.leaky_slope) {
      return refuse("the transposed convolution has an activation");
    }
    channels = conv.out_channels;
    blob = layer.tops[0];
    chain.push_back(std::move(conv));
  }
  if (channels != 3) return refuse("the network does not end with 3 channels");
  return chain;
}

float half_to_float(std::uint16_t h) {
  const std::uint32_t sign = static_cast<std::uint32_t>(h & 0x8000u) << 16;
  const std::uint32_t exponent = (h >> 10) & 0x1fu;
  std::uint32_t mantissa = h & 0x3ffu;
  std::uint32_t bits = sign;
  if (exponent == 0x1f) {
    bits |= 0x7f800000u | (mantissa << 13);
  } else if (exponent != 0) {
    bits |= ((exponent + 112) << 23) | (mantissa << 13);
  } else if (mantissa != 0) {  // subnormal: normalise
    std::uint32_t e = 113;
    while ((mantissa & 0x400u) == 0) {
      mantissa <<= 1;
      --e;
    }
    bits |= (e << 23) | ((mantissa & 0x3ffu) << 13);
  }
  return std::bit_cast<float>(bits);
}

// Reads the weights file blob by blob.
class BlobReader {
 public:
  explicit BlobReader(const std::string& bytes) : bytes_(bytes) {}

  // A weight blob: a tag, then half or float32 values.
  Expected<std::vector<float>> tagged(std::size_t count) {
    BRELVO_TRY(std::uint32_t tag, word());
    if (tag == kHalfTag) {
      const std::size_t size = (count * 2 + 3) / 4 * 4;
      if (size > bytes_.size() - at_) return refuse("the weights file ends early");
      std::vector<float> values(count);
      for (std::size_t i = 0; i < count; ++i) {
        std::uint16_t h = 0;
        std::memcpy(&h, bytes_.data() + at_ + 2 * i, 2);
        values[i] = half_to_float(h);
      }
      at_ += size;
      return finite(std::move(values));
    }
    if (tag == 0) return plain(count);
    return refuse("a weight blob is stored in a form other than half or float32");
  }

  // A blob of float32 values without a tag.
  Expected<std::vector<float>> plain(std::size_t count) {
    if (count * 4 > bytes_.size() - at_) return refuse("the weights file ends early");
    std::vector<float> values(count);
    std::memcpy(values.data(), bytes_.data() + at_, count * 4);
    at_ += count * 4;
    return finite(std::move(values));
  }

  bool at_end() const { return at_ == bytes_.size(); }

 private:
  Expected<std::uint32_t> word() {
    if (bytes_.size() - at_ < 4) return refuse("the weights file ends early");
    std::uint32_t value = 0;
    std::memcpy(&value, bytes_.data() + at_, 4);
    at_ += 4;
    return value;
  }
  static Expected<std::vector<float>> finite(std::vector<float> values) {
    for (float v : values) {
      if (!std::isfinite(v)) return refuse("a weight is not a finite number");
    }
    return values;
  }

  const std::string& bytes_;
  std::size_t at_ = 0;
};

}  // namespace

Expected<UpconvNetwork> read_upconv_network(const fs::path& param, const fs::path& bin) {
  BRELVO_TRY(std::string param_text, read_file(param));
  BRELVO_TRY(std::string weights, read_file(bin));
  BRELVO_TRY(auto layers, parse_param(param_text));
  BRELVO_TRY(auto chain, chain_shapes(layers));
  BlobReader reader(weights);
  for (ConvLayer& conv : chain) {
    const std::size_t count =
        static_cast<std::size_t>(conv.out_channels) * conv.in_channels * conv.kernel * conv.kernel;
    BRELVO_TRY(conv.weights, reader.tagged(count));
    BRELVO_TRY(conv.bias, reader.plain(static_cast<std::size_t>(conv.out_channels)));
  }
  if (!reader.at_end()) return refuse("the weights file is longer than the network");
  return UpconvNetwork{std::move(chain)};
}

int output_side(const UpconvNetwork& network, int side) {
  for (const ConvLayer& conv : network.layers) {
    side = conv.transposed ? (side - 1) * conv.stride + conv.kernel - 2 * conv.pad
                           : (side + 2 * conv.pad - conv.kernel) / conv.stride + 1;
  }
  return side;
}

}  // namespace brelvo::waifu2x_models
