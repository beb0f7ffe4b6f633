// The maker field table and the resolution of a request's values.
//
// `maker_field_table` is the compiled-in table (src/maker/maker_fields.json,
// shared with the front end): "SPEC" (field definitions in display order),
// "V" (defaults), "MODENAME", "MODEPRESET", "PRESETS" and "PARTNICE".
// `resolve_maker_mode` turns a request's mode and sparse values into
// `MakerValues` (defaults, then the mode's preset, then the request's own
// values, each checked against the table); `resolve_quantize_params`
// derives the quantisation settings from them. Failures are bare texts
// such as "UNKNOWN_MAKER_FIELD: k". Portable C++20.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/expected.h"
#include "common/json.h"
#include "common/records.h"

namespace brelvo::maker {

// Field id -> value (number, boolean or text), in byte order of the ids;
// always holds every id of "V". Values keep the JSON kind they came with.
using MakerValues = json::JsonMap;

struct QuantizeParams {
  std::uint64_t k = 0;        // colours asked for (2..16)
  std::uint64_t denoise = 0;  // median passes before quantisation (0..3)
  std::uint64_t smooth = 0;   // majority passes over the labels (0..6)
  double minA = 0;            // small-region strength (0..100)
  double eps = 0;             // outline simplification tolerance in pixels (0..3)
  double tension = 0;         // outline smoothing weight (0..1.4)
};

// The parsed table, shared and read-only; parsed on the first call.
const json::Json& maker_field_table();

// The table's JSON text exactly as compiled in.
std::string_view maker_field_table_text();

Expected<MakerValues> resolve_maker_mode(std::string_view mode, const json::JsonMap& values);

// A whole, non-negative number field of the resolved values.
Expected<std::uint64_t> read_maker_count_field(const MakerValues& values, std::string_view id);

Expected<QuantizeParams> resolve_quantize_params(std::string_view mode,
                                                 const json::JsonMap& values);

// The forms taking a maker request read only its `mode` and `values`.
template <class Request>
Expected<MakerValues> resolve_maker_mode(const Request& request) {
  return resolve_maker_mode(request.mode, request.values);
}
template <class Request>
Expected<QuantizeParams> resolve_quantize_params(const Request& request) {
  return resolve_quantize_params(request.mode, request.values);
}

// A number field of the resolved values as a 64-bit float (0 when the
// value is not a number, which a successful resolution rules out).
double maker_number(const MakerValues& values, std::string_view id);

}  // namespace brelvo::maker
