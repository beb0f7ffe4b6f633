// The records of a build's result: the built parts (`Part`, with the extra
// members a builder adds kept sorted by name), the overall `Measurements`,
// the `Output` that holds them with the warnings, the processed `Preview`
// picture and `MakerHostResult`, the answer of the maker geometry program.
// Also `font_pack::Entry`, one member of a font pack's table, read straight
// from the table's JSON text. Readers and compact JSON writers.
//
// Portable: the standard library and the common JSON layer only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.h"
#include "common/json.h"
#include "common/records.h"

namespace brelvo {

struct Part {
  std::string name;
  std::string color;             // "#" and six hexadecimal digits
  std::vector<float> triangles;  // nine numbers per triangle: x, y, z of each corner
  std::optional<std::string> role;
  json::JsonMap extras;  // every other member of the part's object, by name
};

// Millimetres.
struct Measurements {
  double rong = 0;  // width
  double cao = 0;   // height
  double day = 0;   // thickness
};

struct Output {
  std::vector<Part> parts;
  Measurements measurements;
  std::vector<std::string> warnings;
};

// The processed picture returned with a maker build.
struct Preview {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::string rgba;
};

struct MakerHostResult {
  json::Json palette;  // null is a given value
  Preview preview;
  std::optional<json::Json> assembly;
  std::optional<json::Json> check;
  Output output;  // read from the same object
};

namespace font_pack {
struct Entry {
  std::string name;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};
}  // namespace font_pack

// Readers: `spec.read(value)`.
const json::RecordSpec<Output>& output_spec();                      // "struct Output"
const json::RecordSpec<Part>& part_spec();                          // "struct Part", objects only
const json::RecordSpec<Measurements>& measurements_spec();          // "struct Measurements"
const json::RecordSpec<Preview>& preview_spec();                    // "struct Preview"
const json::RecordSpec<MakerHostResult>& maker_host_result_spec();  // "struct Output", objects only
const json::RecordSpec<font_pack::Entry>& entry_spec();             // "struct Entry"

// The maker geometry program's result value as a `MakerHostResult`.
Expected<MakerHostResult> read_maker_host_result(const json::Json& value);

// A font pack's table: one JSON array of entries followed by nothing but
// white space, a member named twice in an entry refused. Failures end with
// " at line L column C".
Expected<std::vector<font_pack::Entry>> read_font_pack_table(std::string_view text);

// Compact JSON in declared member order; a part's extra members follow its
// own in byte order of names; absent optional members are written as null.
void write_record(json::Writer& out, const Part& part);
void write_record(json::Writer& out, const Measurements& measurements);
void write_record(json::Writer& out, const Output& output);
void write_record(json::Writer& out, const Preview& preview);
void write_record(json::Writer& out, const MakerHostResult& result);
namespace font_pack {
void write_record(json::Writer& out, const Entry& entry);
}

}  // namespace brelvo
