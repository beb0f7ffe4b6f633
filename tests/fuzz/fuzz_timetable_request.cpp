// Fuzz entry for the timetable board request, read and checked as
// build_local_timetable does before it takes the builder: the record, the
// settings against the catalogue, the board rules, the stickers and the
// board size. The input is the request's JSON text (seeds: the built-in
// default board for both printers, with stickers).
// What must hold: a refusal carries its code; a request that passes has a
// board within the size limit, and its cache-key text reads back as the
// same request.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/json.h"
#include "records/product_records.h"
#include "timetable/timetable_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brelvo;
  auto value = json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!value) return 0;
  auto request = timetable_request_spec().read(*value);
  if (!request) return 0;
  auto layout = timetable::parse_timetable_request(*request);
  if (!layout) {
    if (layout.error().empty()) std::abort();
    return 0;
  }
  auto key_text = json::parse(write_timetable_request_json(*request));
  if (!key_text) std::abort();
  auto again = timetable_request_spec().read(*key_text);
  if (!again || write_timetable_request_json(*again) != write_timetable_request_json(*request)) {
    std::abort();
  }
  return 0;
}
