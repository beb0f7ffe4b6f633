// The desktop's ZIP packer: members of many slices come back whole through
// a slicer's reader (libarchive) and through zlib's own inflate, nearly as
// small as one stream makes them, and a cancel stops the packing.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

#include "../support/unzip.h"
#include "storage/deflated_zip.h"

namespace brelvo {
namespace {

// Mesh-like lines: numbers that repeat now and then, as a model's do.
std::string mesh_lines(std::size_t bytes) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> coordinate(0, 60000);
  std::string out;
  while (out.size() < bytes) {
    out += "\n     <vertex x=\"" + std::to_string(coordinate(random) / 1000.0) + "\" y=\"" +
           std::to_string(coordinate(random) / 1000.0) + "\" z=\"1.2\"/>";
  }
  return out;
}

std::string inflate_raw(const std::string& data, std::size_t size) {
  std::string out(size, '\0');
  z_stream stream{};
  EXPECT_EQ(inflateInit2(&stream, -15), Z_OK);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
  EXPECT_EQ(stream.avail_in, 0u);
  out.resize(out.size() - stream.avail_out);
  inflateEnd(&stream);
  return out;
}

std::size_t single_stream_size(const std::string& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  z_stream stream{};
  deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  const std::size_t written = out.size() - stream.avail_out;
  deflateEnd(&stream);
  return written;
}

TEST(DeflatedZip, MembersOfManySlicesComeBackWhole) {
  const std::string model = mesh_lines(storage::kDeflateSliceBytes * 5 / 2);
  const std::vector<ZipMember> members = {
      {"[Content_Types].xml", "<Types/>"}, {"3D/3dmodel.model", model}, {"Metadata/empty", ""}};
  auto file = storage::deflated_zip(members, CancelFlag(), "hỏng", "hủy");
  ASSERT_TRUE(file) << file.error();
  auto read = testing::unzip(*file);
  ASSERT_EQ(read.size(), 3u);
  for (const auto& [name, content] : members) EXPECT_EQ(read[name], content) << name;
}

// The slices primed with the window before them lose almost nothing to
// one stream; zlib reads them as one stream.
TEST(DeflatedZip, SlicesAreOneStreamNearlyAsSmall) {
  const std::string model = mesh_lines(storage::kDeflateSliceBytes * 3 + 12345);
  auto sliced = storage::deflate_in_slices(model, CancelFlag(), "hỏng", "hủy");
  ASSERT_TRUE(sliced) << sliced.error();
  EXPECT_EQ(inflate_raw(*sliced, model.size()), model);
  EXPECT_LT(static_cast<double>(sliced->size()), single_stream_size(model) * 1.005);
  auto empty = storage::deflate_in_slices("", CancelFlag(), "hỏng", "hủy");
  ASSERT_TRUE(empty);
  EXPECT_EQ(inflate_raw(*empty, 0), "");
}

TEST(DeflatedZip, ACancelStopsThePacking) {
  CancelFlag cancel;
  cancel.cancel();
  auto file = storage::deflated_zip({{"a", mesh_lines(3000)}}, cancel, "hỏng", "Đã hủy.");
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error(), "Đã hủy.");
}

}  // namespace
}  // namespace brelvo
