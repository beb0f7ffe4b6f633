// The records of a maker build request as the page sends them: the request
// itself (`MakerRequest`), its picture (`Image`, also read on its own as the
// `ImageSource` of the local image command) and one picture edit (`Edit`),
// with their readers and their compact JSON writers. The script request
// that a build hands to the maker geometry program is written here too.
//
// Portable: the standard library and the common JSON layer only, since the
// maker core's WebAssembly build compiles this module as well.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/expected.h"
#include "common/json.h"
#include "common/records.h"

namespace brelvo {

// A picture: width × height pixels, `rgba` the Base64 text of their red,
// green, blue and alpha bytes, rows from the top.
struct Image {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::string rgba;
};
// The `image` argument of the local image command: the same three members,
// named "ImageSource" in reading failures.
using ImageSource = Image;

struct MakerRequest {
  std::string mode;
  json::JsonMap values;  // field values by maker field id, kept as sent
  Image image;
  std::vector<json::Json> edits;   // each read as an `Edit` when the list is applied
  json::Json layers;               // null when absent
  std::optional<json::Json> mesh;  // these four: null reads as absent
  std::optional<json::Json> text;
  std::optional<json::Json> assembly;
  std::optional<std::string> machine;
};

struct Edit {
  std::string cmd;
  std::optional<double> x;
  std::optional<double> y;
  std::optional<std::int16_t> ci;
  std::optional<bool> cut;
  std::optional<double> rad;
  std::optional<std::vector<double>> pts;
  std::optional<double> wpx;
  std::optional<std::vector<double>> box;
  std::optional<std::string> shape;
  std::optional<std::string> mode;
};

// Readers: `spec.read(value)` takes the object or the array form.
const json::RecordSpec<MakerRequest>& maker_request_spec();  // "struct Request"
const json::RecordSpec<Image>& image_spec();                 // "struct Image"
const json::RecordSpec<ImageSource>& image_source_spec();    // "struct ImageSource"
const json::RecordSpec<Edit>& edit_spec();                   // "struct Edit"

// One `Edit` from the object form (any key order, `cmd` required, no other
// keys) or the array form of exactly 11 members in declared order, null
// standing for an absent member. Only the kinds of the members are
// checked here; the edit list checks ranges and texts. Fails with the
// reader's text.
Expected<Edit> read_maker_edit(const json::Json& value);

// The numbers of a JSON array as 64-bit floats; fails on any other kind or
// on an element that is not a number.
Expected<std::vector<double>> read_number_list(const json::Json& value);

// The `cut` member: absent for null, a boolean as itself, 0 and 1 as false
// and true; anything else fails with "cut must be boolean or 0/1".
Expected<std::optional<bool>> deserialize_edit_cut(const json::Json& value);

// Compact JSON in declared member order; absent optional members are
// written as null (which reads back as absent).
void write_record(json::Writer& out, const Image& image);
void write_record(json::Writer& out, const Edit& edit);
void write_record(json::Writer& out, const MakerRequest& request);

// The request as the maker geometry program receives it, without its
// `_cacheKey`: an object value (so written in byte order of names) with
// all nine members present, absent ones as null.
json::Json write_maker_script_request(const MakerRequest& request);

}  // namespace brelvo
