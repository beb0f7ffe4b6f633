// The records that travel around one maker build: the `request` argument
// read as a `MakerRequest`, the palette of a native or picture-only reply
// as JSON, the check that a fresh run of the maker geometry program gave
// exactly the parts of the cached build, and the file bytes of an export
// reply. (The request and result records themselves live in
// records/maker_records.h and records/result_records.h.)
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/expected.h"
#include "common/json.h"
#include "common/records.h"
#include "maker/quantize.h"
#include "records/maker_records.h"
#include "records/result_records.h"

namespace brelvo {

inline constexpr std::size_t kMaxExportBytes = 83'886'080;  // 80 MiB

// The script request as the maker geometry program receives it: one kept
// without its picture text (`write_maker_script_request` of a request
// whose text travels apart) with `text` put back, copied only here.
json::Json script_request_with_picture(const json::Json& script_request, const std::string& text);

// The argument "request": a JSON object or array; failures are the
// argument failure naming `request` and the command.
Expected<MakerRequest> read_maker_request_argument(const json::Arguments& arguments);

// {"b", "g", "hex", "n", "r"}
json::Json write_palette_entry(const maker::PaletteEntry& entry);
// The whole palette, in palette order.
json::Json write_palette(const std::vector<maker::PaletteEntry>& palette);

// True when the fresh result's "parts" carry exactly the cached parts'
// names, colours, roles and 32-bit floats, in order. Extra members and
// every other member of the result are not compared.
bool matches_cached_parts(std::span<const Part> cached, const json::Json& fresh);

// The member "bytes" of an export result: an array of whole numbers
// 0..255 (or the same held as a byte string), at most 80 MiB.
// "INVALID_NATIVE_MAKER_EXPORT" or "NATIVE_MAKER_EXPORT_LIMIT".
Expected<std::vector<std::uint8_t>> read_export_bytes(json::Json result);

// One element of the array: its byte, or "INVALID_NATIVE_MAKER_EXPORT".
Expected<std::uint8_t> collect_maker_export_bytes(const json::Json& element);

}  // namespace brelvo
