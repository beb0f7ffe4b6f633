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

std::uint32_t u32_at(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int k = 3; k >= 0; --k) value = value << 8 | static_cast<unsigned char>(bytes[at + k]);
  return value;
}

// A reader that starts from the end (a slicer's, Python's) finds the
// directory where the end record says, and each entry's local header where
// the directory says.
TEST(DeflatedZip, TheEndRecordAndTheDirectoryPointRight) {
  auto file = storage::deflated_zip({{"a.txt", "alpha"}, {"b/c.txt", mesh_lines(5000)}},
                                    CancelFlag(), "hỏng", "hủy");
  ASSERT_TRUE(file);
  const std::size_t end = file->size() - 22;
  ASSERT_EQ(u32_at(*file, end), 0x06054b50u);
  const std::uint32_t size = u32_at(*file, end + 12);
  const std::uint32_t offset = u32_at(*file, end + 16);
  EXPECT_EQ(offset + size, end);
  std::size_t at = offset;
  for (const char* name : {"a.txt", "b/c.txt"}) {
    ASSERT_EQ(u32_at(*file, at), 0x02014b50u) << name;
    const std::size_t length = static_cast<unsigned char>((*file)[at + 28]);
    EXPECT_EQ(file->substr(at + 46, length), name);
    EXPECT_EQ(u32_at(*file, u32_at(*file, at + 42)), 0x04034b50u) << name;
    at += 46 + length;
  }
  EXPECT_EQ(at, end);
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
