/*
 * Builds tiny ONNX models in memory whose outputs can be worked out by hand, and writes bytes or
 * text to files for tests. Each builder fills a Graph with inputs, constants, nodes and outputs,
 * then turns it into bytes with model_bytes. Nodes refer to each other by tensor name and are
 * added in the order they run, as ONNX requires. The options change names, types, sizes or values,
 * so that a test can get variants of the same model.
 */
#include "onnx_test_models.h"

#include <fstream>
#include <string_view>

#include "onnx_writer/onnx_writer.h"

namespace brelvo::local_image::testing {

using namespace onnx_writer;

std::string onnx_runtime_library() {
  return std::string(BRELVO_SOURCE_DIR) + "/deps/onnxruntime/lib/libonnxruntime.so.1";
}

ModelBytes upscaler_model(const UpscalerOptions& o) {
  Graph g;
  g.inputs.push_back(value_info("x", kFloat, {1, 3, 256, 256}));
  std::string_view resized_from = "x";
  // Names the tensor the next node reads, so the optional crop can be put in without changing the
  // rest.
  if (o.crop) {
    g.initializers.push_back(tensor<std::int64_t>("starts", kInt64, {2}, {8, 8}));
    // Cuts 8 pixels from each side of axes 2 and 3, height and width: 248 - 8 = 240 remain.
    g.initializers.push_back(tensor<std::int64_t>("ends", kInt64, {2}, {248, 248}));
    g.initializers.push_back(tensor<std::int64_t>("axes", kInt64, {2}, {2, 3}));
    g.nodes.push_back(node("Slice", {"x", "starts", "ends", "axes"}, {"crop"}));
    resized_from = "crop";
  }
  g.initializers.push_back(tensor<float>("scales", kFloat, {4}, {1, 1, 2, 2}));
  // The empty name skips the optional second input of Resize. With these modes, output pixel i
  // copies input pixel floor(i / 2), so each pixel becomes a 2 x 2 block.
  g.nodes.push_back(node(
      "Resize", {resized_from, "", "scales"}, {"big"},
      {attr_string("mode", "nearest"), attr_string("coordinate_transformation_mode", "asymmetric"),
       attr_string("nearest_mode", "floor")}));
  std::string_view last = "big";
  if (o.affine) {
    g.initializers.push_back(tensor<float>("gain", kFloat, {1}, {o.gain}));
    // Shape {1, 3, 1, 1} spreads one offset per channel over the whole image; the gain is shared
    // by all channels.
    g.initializers.push_back(
        tensor<float>("offset", kFloat, {1, 3, 1, 1}, {o.offset[0], o.offset[1], o.offset[2]}));
    g.nodes.push_back(node("Mul", {"big", "gain"}, {"scaled"}));
    g.nodes.push_back(node("Add", {"scaled", "offset"}, {"moved"}));
    last = "moved";
  }
  // Twice the side that went in: 2 * 240 or 2 * 256. It must match what the nodes produce.
  std::int64_t side = o.crop ? 480 : 512;
  // Either branch ends in a tensor called y with the same shape; only the element type differs.
  if (o.cast_to_int64) {
    g.nodes.push_back(node("Cast", {last}, {"y"}, {attr_int("to", kInt64)}));
    g.outputs.push_back(value_info("y", kInt64, {1, 3, side, side}));
  } else {
    g.nodes.push_back(node("Identity", {last}, {"y"}));
    g.outputs.push_back(value_info("y", kFloat, {1, 3, side, side}));
  }
  return model_bytes(g);
}

// One number in, one out: 3 gives 4.
ModelBytes add_one_model() {
  Graph g;
  g.inputs.push_back(value_info("x", kFloat, {1}));
  g.initializers.push_back(tensor<float>("one", kFloat, {1}, {1.0f}));
  g.nodes.push_back(node("Add", {"x", "one"}, {"y"}));
  g.outputs.push_back(value_info("y", kFloat, {1}));
  return model_bytes(g);
}

ModelBytes sam_encoder_model(const SamEncoderOptions& o) {
  Graph g;
  g.inputs.push_back(value_info(o.input_name, kFloat, {1, 3, 1024, 1024}));
  // The embeddings are the input image itself, so a test can tell which pixels reached the
  // decoder.
  g.nodes.push_back(node("Identity", {o.input_name}, {"image_embeddings"}));
  g.nodes.push_back(node("Constant", {}, {"image_positional_embeddings"},
                         {attr_tensor("value", tensor<float>("zero", kFloat, {1}, {0.0f}))}));
  g.outputs.push_back(value_info("image_embeddings", kFloat, {1, 3, 1024, 1024}));
  g.outputs.push_back(value_info("image_positional_embeddings", kFloat, {1}));
  return model_bytes(g);
}

ModelBytes sam_decoder_model(const SamDecoderOptions& o) {
  Graph g;
  g.inputs.push_back(value_info(o.embeddings_input, kFloat, {1, 3, 1024, 1024}));
  g.inputs.push_back(value_info("image_positional_embeddings", kFloat, {1}));
  g.inputs.push_back(value_info("input_points", kFloat, {1, 1, -1, 2}));
  g.inputs.push_back(value_info("input_labels", kInt64, {1, 1, -1}));
  g.initializers.push_back(tensor<float>("gain", kFloat, {1}, {o.mask_gain}));
  // Averages blocks of 4 x 4 pixels, 1024 / 4 = 256 to a side. The three image channels become the
  // three masks. No node reads the points or labels, so the masks depend on the embeddings alone.
  g.nodes.push_back(node("AveragePool", {o.embeddings_input}, {"pooled"},
                         {attr_ints("kernel_shape", {4, 4}), attr_ints("strides", {4, 4})}));
  g.nodes.push_back(node("Mul", {"pooled", "gain"}, {"scaled"}));
  std::string_view masks = "masks";
  // Adding the positional embeddings puts that input to use; the encoder above supplies 0, which
  // leaves the masks as they are.
  g.nodes.push_back(node("Add", {"scaled", "image_positional_embeddings"}, {masks}));
  std::int64_t mask_count = 3;
  // Keeps masks 0 and 1 on axis 1. The scores are not cut, so their number can differ from the
  // number of masks.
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
  // The scores are a constant of the model, the same for every input.
  const auto n = static_cast<std::int64_t>(o.scores.size());
  const Proto scores = tensor<float>("scores_value", kFloat, {1, 1, n}, o.scores);
  g.nodes.push_back(node("Constant", {}, {o.scores_name}, {attr_tensor("value", scores)}));
  g.outputs.push_back(value_info(o.scores_name, kFloat, {1, 1, n}));
  return model_bytes(g);
}

void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

void write_text(const std::filesystem::path& path, const std::string& text) {
  // Binary mode keeps line ends exactly as given, and trunc replaces an existing file.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

}  // namespace brelvo::local_image::testing
