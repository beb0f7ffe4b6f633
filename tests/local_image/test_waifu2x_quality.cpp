// The shipped upscaling models on real photos (python3-skimage's): a photo
// halved and enlarged again with "scale2x" is nearer the photo (PSNR) than
// the bicubic enlargement of the same half, on every photo of the set; and
// "noise3_scale2x" on a strongly compressed JPEG of the half beats the
// bicubic enlargement of that JPEG. One tile per enlargement keeps it
// cheap. The table of figures is printed.
#include <gtest/gtest.h>

#include <cstdio>

#include "local_image/upscale.h"
#include "onnx_test_models.h"
#include "waifu2x_photos.h"

namespace brelvo::local_image {
namespace {

using testing::Picture;

struct PhotoCrop {
  const char* file;
  int x, y, w, h;
};

// Halves of at most 240 x 240 pixels: one tile each.
constexpr PhotoCrop kPhotos[] = {
    {"astronaut.png", 16, 16, 480, 480}, {"chelsea.png", 0, 0, 450, 300},
    {"coffee.png", 60, 0, 480, 400},     {"motorcycle_left.png", 130, 10, 480, 480},
    {"camera.png", 16, 16, 480, 480},
};
// A quality at which the blocks of the compression show plainly.
constexpr int kJpegQuality = 20;

Picture enlarged(const std::string& model, const Picture& picture) {
  auto result = upscale_waifu2x(testing::onnx_runtime_library(), testing::model_file(model),
                                picture.width, picture.height, picture.rgba, CancelFlag());
  EXPECT_TRUE(result) << result.error();
  if (!result) return Picture{};
  return Picture{result->width, result->height, std::move(result->rgba)};
}

TEST(Waifu2xQuality, EnlargedHalvesOfRealPhotosAreNearerThanBicubic) {
  std::printf("%-20s %10s %10s %14s %14s\n", "photo", "scale2x", "bicubic", "noise3 (JPEG)",
              "bicubic (JPEG)");
  for (const PhotoCrop& crop : kPhotos) {
    SCOPED_TRACE(crop.file);
    const Picture original = testing::photo_crop(crop.file, crop.x, crop.y, crop.w, crop.h);
    const Picture half = testing::halved(original);
    const double ours = testing::psnr(enlarged("waifu2x-scale2x", half), original);
    const double bicubic = testing::psnr(testing::bicubic_twofold(half), original);
    EXPECT_GT(ours, bicubic);

    const Picture compressed = testing::jpeg_round_trip(half, kJpegQuality);
    const double ours_jpeg =
        testing::psnr(enlarged("waifu2x-noise3_scale2x", compressed), original);
    const double bicubic_jpeg = testing::psnr(testing::bicubic_twofold(compressed), original);
    EXPECT_GT(ours_jpeg, bicubic_jpeg);
    std::printf("%-20s %10.2f %10.2f %14.2f %14.2f\n", crop.file, ours, bicubic, ours_jpeg,
                bicubic_jpeg);
  }
}

}  // namespace
}  // namespace brelvo::local_image
