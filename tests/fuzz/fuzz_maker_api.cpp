// Fuzz entry for the maker core's C interface, the road by which both the
// native builder and the maker geometry program reach the picture and
// product pipeline. The first byte picks the operation, the rest is the
// request text (seeds: real requests over small pictures of the system's
// icon theme, with edits, text and every native mode).
//
// Every call must answer; a failure is one of the pipeline's own texts and
// never an exception that escaped it ("MAKER_INTERNAL_ERROR"); a "KVTM"
// reply must read back whole with the service's container reader.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "maker/maker_api.h"
#include "service/build_mesh.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static constexpr const char* kOperations[] = {"snapshot", "picture", "build", "model",
                                                "font_outlines"};
  if (size == 0) return 0;
  const char* operation = kOperations[data[0] % std::size(kOperations)];
  const std::string_view op(operation);
  BrelvoMakerResult* result =
      brelvo_maker_run(operation, reinterpret_cast<const char*>(data + 1), size - 1);
  if (result == nullptr) std::abort();
  const std::span<const std::uint8_t> bytes(brelvo_maker_result_data(result),
                                            brelvo_maker_result_size(result));
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!brelvo_maker_result_ok(result)) {
    if (text.empty() || text.starts_with("MAKER_INTERNAL_ERROR")) std::abort();
  } else if (op == "picture" || op == "build" || op == "model") {
    if (!text.starts_with("KVTM")) std::abort();
    // A picture-only reply carries no parts, which the service's reader
    // (for builds) refuses; a build's reply must read back whole.
    if (op != "picture" && !brelvo::service::read_maker_container(bytes)) std::abort();
  }
  brelvo_maker_result_free(result);
  return 0;
}
