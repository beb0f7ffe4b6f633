#include "onnx_test_models.h"

#include <cstring>
#include <fstream>
#include <initializer_list>
#include <string_view>

namespace brelvo::local_image::testing {

namespace {

enum ElemType : std::uint64_t { kFloat = 1, kInt64 = 7 };
enum AttrType : std::uint64_t {
  kAttrFloat = 1,
  kAttrInt = 2,
  kAttrString = 3,
  kAttrTensor = 4,
  kAttrInts = 7
};

// Protobuf wire format: field numbers with wire types 0 (varint), 2
// (length-delimited) and 5 (32-bit).
class Proto {
 public:
  Proto& varint(std::uint64_t field, std::uint64_t value) {
    key(field, 0);
    raw_varint(value);
    return *this;
  }
  Proto& bytes(std::uint64_t field, std::string_view value) {
    key(field, 2);
    raw_varint(value.size());
    out_.append(value);
    return *this;
  }
  Proto& message(std::uint64_t field, const Proto& inner) { return bytes(field, inner.out_); }
  Proto& fixed32(std::uint64_t field, float value) {
    key(field, 5);
    char buffer[4];
    std::memcpy(buffer, &value, 4);
    out_.append(buffer, 4);
    return *this;
  }
  const std::string& str() const { return out_; }

 private:
  void key(std::uint64_t field, std::uint64_t wire) { raw_varint(field << 3 | wire); }
  void raw_varint(std::uint64_t v) {
    while (v >= 0x80) {
      out_.push_back(static_cast<char>(v | 0x80));
      v >>= 7;
    }
    out_.push_back(static_cast<char>(v));
  }
  std::string out_;
};

template <class T>
Proto tensor(std::string_view name, ElemType type, std::initializer_list<std::int64_t> dims,
             const std::vector<T>& values) {
  Proto t;
  for (std::int64_t d : dims) t.varint(1, static_cast<std::uint64_t>(d));
  t.varint(2, type);
  t.bytes(8, name);
  t.bytes(
      9, std::string_view(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T)));
  return t;
}

// Negative dimensions are symbolic.
Proto value_info(std::string_view name, ElemType type, std::initializer_list<std::int64_t> dims) {
  Proto shape;
  for (std::int64_t d : dims) {
    Proto dim;
    if (d < 0) {
      dim.bytes(2, "n");
    } else {
      dim.varint(1, static_cast<std::uint64_t>(d));
    }
    shape.message(1, dim);
  }
  Proto tensor_type;
  tensor_type.varint(1, type).message(2, shape);
  Proto type_proto;
  type_proto.message(1, tensor_type);
  Proto info;
  info.bytes(1, name).message(2, type_proto);
  return info;
}

Proto attr_int(std::string_view name, std::int64_t v) {
  Proto a;
  a.bytes(1, name).varint(3, static_cast<std::uint64_t>(v)).varint(20, kAttrInt);
  return a;
}
Proto attr_ints(std::string_view name, std::initializer_list<std::int64_t> values) {
  Proto a;
  a.bytes(1, name);
  for (std::int64_t v : values) a.varint(8, static_cast<std::uint64_t>(v));
  a.varint(20, kAttrInts);
  return a;
}
Proto attr_string(std::string_view name, std::string_view v) {
  Proto a;
  a.bytes(1, name).bytes(4, v).varint(20, kAttrString);
  return a;
}
Proto attr_tensor(std::string_view name, const Proto& t) {
  Proto a;
  a.bytes(1, name).message(5, t).varint(20, kAttrTensor);
  return a;
}

Proto node(std::string_view op, std::initializer_list<std::string_view> inputs,
           std::initializer_list<std::string_view> outputs,
           std::initializer_list<Proto> attributes = {}) {
  Proto n;
  for (std::string_view i : inputs) n.bytes(1, i);
  for (std::string_view o : outputs) n.bytes(2, o);
  n.bytes(4, op);
  for (const Proto& a : attributes) n.message(5, a);
  return n;
}

struct Graph {
  std::vector<Proto> nodes;
  std::vector<Proto> initializers;
  std::vector<Proto> inputs;
  std::vector<Proto> outputs;
};

ModelBytes model(const Graph& g) {
  Proto graph;
  for (const Proto& n : g.nodes) graph.message(1, n);
  graph.bytes(2, "g");
  for (const Proto& t : g.initializers) graph.message(5, t);
  for (const Proto& i : g.inputs) graph.message(11, i);
  for (const Proto& o : g.outputs) graph.message(12, o);
  Proto opset;
  opset.bytes(1, "").varint(2, 13);
  Proto m;
  m.varint(1, 7).message(7, graph).message(8, opset);
  return ModelBytes(m.str().begin(), m.str().end());
}

}  // namespace

std::string onnx_runtime_library() {
  return std::string(BRELVO_SOURCE_DIR) + "/deps/onnxruntime/lib/libonnxruntime.so.1";
}

ModelBytes upscaler_model(const UpscalerOptions& o) {
  Graph g;
  g.inputs.push_back(value_info("x", kFloat, {1, 3, 256, 256}));
  std::string_view resized_from = "x";
  if (o.crop) {
    g.initializers.push_back(tensor<std::int64_t>("starts", kInt64, {2}, {8, 8}));
    g.initializers.push_back(tensor<std::int64_t>("ends", kInt64, {2}, {248, 248}));
    g.initializers.push_back(tensor<std::int64_t>("axes", kInt64, {2}, {2, 3}));
    g.nodes.push_back(node("Slice", {"x", "starts", "ends", "axes"}, {"crop"}));
    resized_from = "crop";
  }
  g.initializers.push_back(tensor<float>("scales", kFloat, {4}, {1, 1, 2, 2}));
  g.nodes.push_back(node(
      "Resize", {resized_from, "", "scales"}, {"big"},
      {attr_string("mode", "nearest"), attr_string("coordinate_transformation_mode", "asymmetric"),
       attr_string("nearest_mode", "floor")}));
  std::string_view last = "big";
  if (o.affine) {
    g.initializers.push_back(tensor<float>("gain", kFloat, {1}, {o.gain}));
    g.initializers.push_back(
        tensor<float>("offset", kFloat, {1, 3, 1, 1}, {o.offset[0], o.offset[1], o.offset[2]}));
    g.nodes.push_back(node("Mul", {"big", "gain"}, {"scaled"}));
    g.nodes.push_back(node("Add", {"scaled", "offset"}, {"moved"}));
    last = "moved";
  }
  std::int64_t side = o.crop ? 480 : 512;
  if (o.cast_to_int64) {
    g.nodes.push_back(node("Cast", {last}, {"y"}, {attr_int("to", kInt64)}));
    g.outputs.push_back(value_info("y", kInt64, {1, 3, side, side}));
  } else {
    g.nodes.push_back(node("Identity", {last}, {"y"}));
    g.outputs.push_back(value_info("y", kFloat, {1, 3, side, side}));
  }
  return model(g);
}

ModelBytes add_one_model() {
  Graph g;
  g.inputs.push_back(value_info("x", kFloat, {1}));
  g.initializers.push_back(tensor<float>("one", kFloat, {1}, {1.0f}));
  g.nodes.push_back(node("Add", {"x", "one"}, {"y"}));
  g.outputs.push_back(value_info("y", kFloat, {1}));
  return model(g);
}

ModelBytes sam_encoder_model(const SamEncoderOptions& o) {
  Graph g;
  g.inputs.push_back(value_info(o.input_name, kFloat, {1, 3, 1024, 1024}));
  g.nodes.push_back(node("Identity", {o.input_name}, {"image_embeddings"}));
  g.nodes.push_back(node("Constant", {}, {"image_positional_embeddings"},
                         {attr_tensor("value", tensor<float>("zero", kFloat, {1}, {0.0f}))}));
  g.outputs.push_back(value_info("image_embeddings", kFloat, {1, 3, 1024, 1024}));
  g.outputs.push_back(value_info("image_positional_embeddings", kFloat, {1}));
  return model(g);
}

ModelBytes sam_decoder_model(const SamDecoderOptions& o) {
  Graph g;
  g.inputs.push_back(value_info(o.embeddings_input, kFloat, {1, 3, 1024, 1024}));
  g.inputs.push_back(value_info("image_positional_embeddings", kFloat, {1}));
  g.inputs.push_back(value_info("input_points", kFloat, {1, 1, -1, 2}));
  g.inputs.push_back(value_info("input_labels", kInt64, {1, 1, -1}));
  g.initializers.push_back(tensor<float>("gain", kFloat, {1}, {o.mask_gain}));
  g.nodes.push_back(node("AveragePool", {o.embeddings_input}, {"pooled"},
                         {attr_ints("kernel_shape", {4, 4}), attr_ints("strides", {4, 4})}));
  g.nodes.push_back(node("Mul", {"pooled", "gain"}, {"scaled"}));
  std::string_view masks = "masks";
  g.nodes.push_back(node("Add", {"scaled", "image_positional_embeddings"}, {masks}));
  std::int64_t mask_count = 3;
  if (o.masks_truncated) {
    g.initializers.push_back(tensor<std::int64_t>("starts", kInt64, {1}, {0}));
    g.initializers.push_back(tensor<std::int64_t>("ends", kInt64, {1}, {2}));
    g.initializers.push_back(tensor<std::int64_t>("axes", kInt64, {1}, {1}));
    g.nodes.push_back(node("Slice", {"masks", "starts", "ends", "axes"}, {"two_masks"}));
    masks = "two_masks";
    mask_count = 2;
  }
  if (o.masks_int64) {
    g.nodes.push_back(node("Cast", {masks}, {o.masks_name}, {attr_int("to", kInt64)}));
  } else {
    g.nodes.push_back(node("Identity", {masks}, {o.masks_name}));
  }
  g.outputs.push_back(
      value_info(o.masks_name, o.masks_int64 ? kInt64 : kFloat, {1, mask_count, 256, 256}));
  const auto n = static_cast<std::int64_t>(o.scores.size());
  Proto scores;
  scores.varint(1, 1).varint(1, 1).varint(1, static_cast<std::uint64_t>(n)).varint(2, kFloat);
  scores.bytes(8, "scores_value");
  scores.bytes(
      9, std::string_view(reinterpret_cast<const char*>(o.scores.data()), o.scores.size() * 4));
  g.nodes.push_back(node("Constant", {}, {o.scores_name}, {attr_tensor("value", scores)}));
  g.outputs.push_back(value_info(o.scores_name, kFloat, {1, 1, n}));
  return model(g);
}

void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

void write_text(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

}  // namespace brelvo::local_image::testing
