#include "onnx_writer/onnx_writer.h"

#include <cstring>

namespace brelvo::onnx_writer {

namespace {

enum AttrType : std::uint64_t {
  kAttrFloat = 1,
  kAttrInt = 2,
  kAttrString = 3,
  kAttrTensor = 4,
  kAttrInts = 7
};

}  // namespace

Proto& Proto::varint(std::uint64_t field, std::uint64_t value) {
  key(field, 0);
  raw_varint(value);
  return *this;
}

Proto& Proto::bytes(std::uint64_t field, std::string_view value) {
  key(field, 2);
  raw_varint(value.size());
  out_.append(value);
  return *this;
}

Proto& Proto::fixed32(std::uint64_t field, float value) {
  key(field, 5);
  char buffer[4];
  std::memcpy(buffer, &value, 4);
  out_.append(buffer, 4);
  return *this;
}

void Proto::raw_varint(std::uint64_t v) {
  while (v >= 0x80) {
    out_.push_back(static_cast<char>(v | 0x80));
    v >>= 7;
  }
  out_.push_back(static_cast<char>(v));
}

Proto tensor_bytes(std::string_view name, ElemType type, const Dims& dims, std::string_view raw) {
  Proto t;
  for (std::int64_t d : dims) t.varint(1, static_cast<std::uint64_t>(d));
  t.varint(2, type);
  t.bytes(8, name);
  t.bytes(9, raw);
  return t;
}

Proto value_info(std::string_view name, ElemType type, const Dims& dims) {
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

Proto attr_float(std::string_view name, float v) {
  Proto a;
  a.bytes(1, name).fixed32(2, v).varint(20, kAttrFloat);
  return a;
}

Proto attr_ints(std::string_view name, const Dims& values) {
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

Proto node(std::string_view op, const std::vector<std::string_view>& inputs,
           const std::vector<std::string_view>& outputs, const std::vector<Proto>& attributes) {
  Proto n;
  for (std::string_view i : inputs) n.bytes(1, i);
  for (std::string_view o : outputs) n.bytes(2, o);
  n.bytes(4, op);
  for (const Proto& a : attributes) n.message(5, a);
  return n;
}

ModelBytes model_bytes(const Graph& g) {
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

}  // namespace brelvo::onnx_writer
