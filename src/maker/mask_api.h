// The outline and mask operations of the maker core as a C interface, the
// same in the native and the WebAssembly build (where the maker geometry
// program can vectorise and shape masks with bit-identical results): a
// JSON request in, bytes out.
//
//   BrelvoMaskResult* r = brelvo_mask_run("vectorize", json, length);
//   if (brelvo_mask_result_ok(r)) use(brelvo_mask_result_data(r), brelvo_mask_result_size(r));
//   else show(failure text in the same bytes, UTF-8);
//   brelvo_mask_result_free(r);
//
// Requests are JSON objects; masks travel as Base64 text ("mask"), one
// byte per pixel, with "width" and "height". Operations:
//   "vectorize"  `vectorize_mask` with "eps" and "tension" (default 0), or
//                `vectorize_mask_mm` when "scale" is given (with "minArea",
//                default 3); result: u32 polygon count, each polygon its
//                outer contour, a u32 hole count and the holes, a contour
//                being a u32 point count and f64 x, f64 y per point, all
//                little-endian
//   "offset"     `offset_mask` by "distance"; result: the mask bytes
//   "shape"      `polygon_shape_mask` from "fitWidth", "fitHeight",
//                "sides", "corner", "rotation"; result: the mask bytes
//   "keychain"   `build_keychain_masks` with "scale" and the ring fields
//                "ringOuterD", "ringInnerD", "ringAngle", "ringOverlap",
//                "ringH", "baseH" (defaults as the field table's); result:
//                u8 1 when a ring mask follows, the outline mask, the ring mask
// Failures are the operations' texts; a malformed request fails with
// "INVALID_MASK_REQUEST: " and the reason. No exception leaves these
// functions. Portable C++20.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct BrelvoMaskResult BrelvoMaskResult;

// Never returns null (allocation failure aside).
BrelvoMaskResult* brelvo_mask_run(const char* operation, const char* request, size_t length);
int brelvo_mask_result_ok(const BrelvoMaskResult* result);
const uint8_t* brelvo_mask_result_data(const BrelvoMaskResult* result);
size_t brelvo_mask_result_size(const BrelvoMaskResult* result);
void brelvo_mask_result_free(BrelvoMaskResult* result);

// Buffers for passing requests in from JavaScript.
void* brelvo_mask_alloc(size_t size);
void brelvo_mask_free(void* pointer);

#ifdef __cplusplus
}
#endif
