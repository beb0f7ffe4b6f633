/*
 * Prepares real photos for comparing enlargements and scores the results. A crop serves as the
 * original; it is halved, optionally sent through JPEG, enlarged again and scored against the
 * crop, so the sizes must agree at the end. Pictures are packed RGBA without row padding, which
 * lets OpenCV work directly on their buffers. The checks are non-fatal expectations, so a function
 * still returns a value after one fails.
 */
#include "waifu2x_photos.h"

#include <jpeglib.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <opencv2/imgproc.hpp>

namespace brelvo::local_image::testing {

namespace {

constexpr const char* kPhotoFolder = "/usr/lib/python3/dist-packages/skimage/data/";

// The Mat borrows the picture's bytes, so it must not outlive the picture and, because of the
// const_cast, may only be read.
cv::Mat as_mat(const Picture& picture) {
  return cv::Mat(static_cast<int>(picture.height), static_cast<int>(picture.width), CV_8UC4,
                 const_cast<std::uint8_t*>(picture.rgba.data()));
}

Picture resized(const Picture& picture, std::uint64_t w, std::uint64_t h, int interpolation) {
  Picture out{w, h, std::vector<std::uint8_t>(w * h * 4)};
  // The target already has the size and type cv::resize produces, so the result lands in `out`; a
  // mismatch would make OpenCV allocate another buffer and leave `out` zero.
  cv::Mat target(static_cast<int>(h), static_cast<int>(w), CV_8UC4, out.rgba.data());
  cv::resize(as_mat(picture), target, target.size(), 0, 0, interpolation);
  return out;
}

}  // namespace

std::vector<std::uint8_t> model_file(const std::string& name) {
  std::ifstream in(std::string(BRELVO_MODEL_DIR) + "/" + name + ".onnx", std::ios::binary);
  EXPECT_TRUE(in.is_open()) << "no model " << name << " in " << BRELVO_MODEL_DIR;
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>());
}

Picture photo_crop(const std::string& file, int x, int y, int w, int h) {
  const Picture photo = brelvo::testing::read_png(kPhotoFolder + file);
  EXPECT_LE(static_cast<std::uint64_t>(x + w), photo.width) << file;
  EXPECT_LE(static_cast<std::uint64_t>(y + h), photo.height) << file;
  Picture out{static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h), {}};
  // A crop that overruns the photo becomes zeros of the requested size, so the copy below stays
  // within the pixels and later sizes still agree.
  if (static_cast<std::uint64_t>(x + w) > photo.width ||
      static_cast<std::uint64_t>(y + h) > photo.height) {
    out.rgba.assign(out.width * out.height * 4, 0);
    return out;
  }
  for (int row = 0; row < h; ++row) {
    const std::uint8_t* from = &photo.rgba[((y + row) * photo.width + x) * 4];
    out.rgba.insert(out.rgba.end(), from, from + w * 4);
  }
  return out;
}

// An odd side rounds down: 5 becomes 2, and bicubic_twofold brings back only 4, so psnr against
// the original needs even sides.
Picture halved(const Picture& picture) {
  return resized(picture, picture.width / 2, picture.height / 2, cv::INTER_AREA);
}

Picture bicubic_twofold(const Picture& picture) {
  return resized(picture, picture.width * 2, picture.height * 2, cv::INTER_CUBIC);
}

Picture jpeg_round_trip(const Picture& picture, int quality) {
  std::vector<std::uint8_t> rgb;
  rgb.reserve(picture.width * picture.height * 3);
  for (std::size_t i = 0; i < picture.rgba.size(); i += 4) {
    rgb.insert(rgb.end(), &picture.rgba[i], &picture.rgba[i] + 3);
  }
  jpeg_error_mgr errors;
  jpeg_compress_struct compress{};
  compress.err = jpeg_std_error(&errors);
  jpeg_create_compress(&compress);
  unsigned char* file = nullptr;
  unsigned long file_size = 0;
  // A null `file` makes libjpeg allocate the buffer and replace it as the data grows.
  jpeg_mem_dest(&compress, &file, &file_size);
  compress.image_width = static_cast<JDIMENSION>(picture.width);
  compress.image_height = static_cast<JDIMENSION>(picture.height);
  compress.input_components = 3;
  compress.in_color_space = JCS_RGB;
  jpeg_set_defaults(&compress);
  jpeg_set_quality(&compress, quality, TRUE);
  jpeg_start_compress(&compress, TRUE);
  while (compress.next_scanline < compress.image_height) {
    JSAMPROW row = &rgb[compress.next_scanline * picture.width * 3];
    jpeg_write_scanlines(&compress, &row, 1);
  }
  jpeg_finish_compress(&compress);
  jpeg_destroy_compress(&compress);

  jpeg_decompress_struct decompress{};
  decompress.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&decompress);
  jpeg_mem_src(&decompress, file, file_size);
  jpeg_read_header(&decompress, TRUE);
  // jpeg_read_header sets a default output colour space, so this choice must follow it and precede
  // jpeg_start_decompress.
  decompress.out_color_space = JCS_RGB;
  jpeg_start_decompress(&decompress);
  Picture out{decompress.output_width, decompress.output_height, {}};
  std::vector<std::uint8_t> row(out.width * 3);
  while (decompress.output_scanline < decompress.output_height) {
    JSAMPROW rows[] = {row.data()};
    jpeg_read_scanlines(&decompress, rows, 1);
    for (std::size_t x = 0; x < out.width; ++x) {
      out.rgba.insert(out.rgba.end(), {row[x * 3], row[x * 3 + 1], row[x * 3 + 2], 255});
    }
  }
  jpeg_finish_decompress(&decompress);
  jpeg_destroy_decompress(&decompress);
  // The decoder reads from this buffer in place and destroying the compressor does not release it,
  // so it is freed here, last.
  std::free(file);
  return out;
}

// If every colour value is off by 5, the mean square is 25 and the result 10 * log10(65025 / 25),
// about 34.15. Equal pictures give infinity, empty ones NaN.
double psnr(const Picture& a, const Picture& b) {
  EXPECT_EQ(a.rgba.size(), b.rgba.size());
  double squares = 0;
  std::size_t count = 0;
  for (std::size_t i = 0; i < std::min(a.rgba.size(), b.rgba.size()); ++i) {
    if (i % 4 == 3) continue;
    const double d = static_cast<double>(a.rgba[i]) - b.rgba[i];
    squares += d * d;
    ++count;
  }
  return 10 * std::log10(255.0 * 255.0 / (squares / static_cast<double>(count)));
}

}  // namespace brelvo::local_image::testing
