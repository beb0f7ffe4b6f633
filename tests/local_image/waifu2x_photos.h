// What the tests of the shipped waifu2x models share: the models and the
// ncnn networks they were written from, crops of python3-skimage's photos,
// and the measures of an enlargement: halving, bicubic enlargement and
// JPEG compression through OpenCV and libjpeg, and PSNR.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "../native_maker/picture_support.h"

namespace brelvo::local_image::testing {

using Picture = brelvo::testing::Picture;

// Each shipped model with the ncnn network it was written from.
inline const std::array<std::pair<std::string, std::string>, 3> kWaifu2xModels = {{
    {"waifu2x-scale2x", "scale2.0x"},
    {"waifu2x-noise1_scale2x", "noise1_scale2.0x"},
    {"waifu2x-noise3_scale2x", "noise3_scale2.0x"},
}};

// The bytes of the build's model "<name>.onnx".
std::vector<std::uint8_t> model_file(const std::string& name);

// The w x h part of the photo at (x, y), opaque RGBA.
Picture photo_crop(const std::string& file, int x, int y, int w, int h);

// Half the width and height, each result pixel the mean of its 2 x 2.
Picture halved(const Picture& picture);
// Twice the width and height, by bicubic interpolation.
Picture bicubic_twofold(const Picture& picture);
// The picture after a JPEG compression of `quality` (1..100) and back.
Picture jpeg_round_trip(const Picture& picture, int quality);

// Peak signal-to-noise ratio over red, green and blue, in decibels.
double psnr(const Picture& a, const Picture& b);

}  // namespace brelvo::local_image::testing
