// ONNX model files written by hand: the protobuf wire format (varints,
// length-delimited fields, 32-bit floats) of the few messages a model
// needs (model, graph, node, attribute, tensor, value info). Serves the
// waifu2x converter and the tests' tiny models; the program itself only
// reads models, through the runtime.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brelvo::onnx_writer {

using ModelBytes = std::vector<std::uint8_t>;
using Dims = std::vector<std::int64_t>;

// Tensor element types.
enum ElemType : std::uint64_t { kFloat = 1, kInt64 = 7 };

// One message being written: fields append in the order they are given.
class Proto {
 public:
  Proto& varint(std::uint64_t field, std::uint64_t value);
  Proto& bytes(std::uint64_t field, std::string_view value);
  Proto& message(std::uint64_t field, const Proto& inner) { return bytes(field, inner.out_); }
  Proto& fixed32(std::uint64_t field, float value);
  const std::string& str() const { return out_; }

 private:
  void key(std::uint64_t field, std::uint64_t wire) { raw_varint(field << 3 | wire); }
  void raw_varint(std::uint64_t v);
  std::string out_;
};

// A tensor with raw little-endian data.
Proto tensor_bytes(std::string_view name, ElemType type, const Dims& dims, std::string_view raw);

template <class T>
Proto tensor(std::string_view name, ElemType type, const Dims& dims, std::span<const T> values) {
  return tensor_bytes(
      name, type, dims,
      std::string_view(reinterpret_cast<const char*>(values.data()), values.size_bytes()));
}
template <class T>
Proto tensor(std::string_view name, ElemType type, const Dims& dims, const std::vector<T>& values) {
  return tensor(name, type, dims, std::span<const T>(values));
}

// A graph input or output; negative dimensions are symbolic.
Proto value_info(std::string_view name, ElemType type, const Dims& dims);

Proto attr_int(std::string_view name, std::int64_t v);
Proto attr_float(std::string_view name, float v);
Proto attr_ints(std::string_view name, const Dims& values);
Proto attr_string(std::string_view name, std::string_view v);
Proto attr_tensor(std::string_view name, const Proto& t);

Proto node(std::string_view op, const std::vector<std::string_view>& inputs,
           const std::vector<std::string_view>& outputs, const std::vector<Proto>& attributes = {});

struct Graph {
  std::vector<Proto> nodes;
  std::vector<Proto> initializers;
  std::vector<Proto> inputs;
  std::vector<Proto> outputs;
};

// The model file: IR version 7, the default operator set in version 13.
ModelBytes model_bytes(const Graph& graph);

}  // namespace brelvo::onnx_writer
