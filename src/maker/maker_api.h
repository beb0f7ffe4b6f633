// The maker core's C interface, the same in the native and the WebAssembly
// build (where the maker geometry program calls it): a request as JSON
// text in, bytes out.
//
//   BrelvoMakerResult* r = brelvo_maker_run("picture", json, length);
//   if (brelvo_maker_result_ok(r)) use(brelvo_maker_result_data(r),
//                                      brelvo_maker_result_size(r));
//   else show(failure text in the same bytes, UTF-8);
//   brelvo_maker_result_free(r);
//
// Operations, each taking {"request": <MakerRequest>, "knownPreview":
// <optional text>} (the request read as the build command reads it; the
// picture operations read its mode, values, image and edits):
//   "snapshot"  the encoded MakerSnapshot (snapshot.h) with the request's
//               edit list replayed on it (edit.h)
//   "picture"   the picture-only "KVTM" reply (preview_wire.h) of that
//               edited snapshot
//   "build"     a full native build of the modes "dia", "lego", "charm" and
//               "keychain" from that edited snapshot, as the "KVTM" reply
//               with its parts (products.h); a request that the native gate
//               sends to the maker geometry program fails with
//               "MAKER_FEATURE_NOT_PORTED"; a request with text takes the
//               build's font beside "request" as the geometry programs
//               get it, "fonts": [{"name": <font key>, "bytes": <Base64>}]
//               (absent or empty: no font, "MAKER_FONT_REQUIRED" for text)
//   "model"     the same build as the maker geometry program's engine asks
//               for it: the gate's conditions on top bevels, bevelled
//               letters, layer bands and `layers.bevels` do not apply, as
//               the core builds those (bevel.h, bands.h)
//   "font_outlines" takes {"font": <Base64 of a font file>} instead and
//               answers the font reader's record of it (fonts/outline_dump.h),
//               by which the two builds are compared
// Failures are the pipeline's texts; a request that is not such an object
// fails with "INVALID_MAKER_REQUEST: " and the reading failure.
// No exception leaves these functions: natively an unexpected one becomes
// the failure "MAKER_INTERNAL_ERROR"; the WebAssembly build is compiled
// without exception support, so there the module aborts instead (a
// RuntimeError for its host). Portable C++20.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct BrelvoMakerResult BrelvoMakerResult;

// Never returns null (allocation failure aside).
BrelvoMakerResult* brelvo_maker_run(const char* operation, const char* request, size_t length);
int brelvo_maker_result_ok(const BrelvoMakerResult* result);
const uint8_t* brelvo_maker_result_data(const BrelvoMakerResult* result);
size_t brelvo_maker_result_size(const BrelvoMakerResult* result);
void brelvo_maker_result_free(BrelvoMakerResult* result);

// Buffers for passing requests in from JavaScript.
void* brelvo_maker_alloc(size_t size);
void brelvo_maker_free(void* pointer);

#ifdef __cplusplus
}
#endif
