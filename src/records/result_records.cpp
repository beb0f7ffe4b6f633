/*
 * Reads what a geometry run returns (parts, measurements, warnings, and for the maker also a
 * palette and preview) and the entry table of a font pack, and writes the same records as compact
 * JSON. Specs nest by address: the maker result refers to the Output spec, which refers to those
 * of Part and Measurements. The records differ in how they treat undeclared names: Part keeps
 * them, while Measurements, Output and Preview ignore them.
 */
#include "records/result_records.h"

namespace brelvo {
namespace {

using json::Json;

// Called right after a key is written, so it must emit one value on either path.
void write_optional_value(json::Writer& out, const std::optional<Json>& v) {
  if (v) {
    out.value(*v);
  } else {
    out.null();
  }
}

// Has to list the same names as part_spec. A member added there but not here could be written
// twice, once as a field and once from extras.
bool is_declared_part_member(const std::string& name) {
  return name == "name" || name == "color" || name == "triangles" || name == "role";
}

// " at line L column C" for the end of `text`, where a one-pass reading of
// the whole text stops once it has taken everything in.
std::string end_position(std::string_view text) {
  std::size_t line = 1, column = 0;
  for (char c : text) {
    if (c == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

}  // namespace

// Names outside the four declared ones are collected in extras instead of being refused, and the
// writer puts them back after the declared members.
const json::RecordSpec<Part>& part_spec() {
  static const auto spec = json::RecordSpec<Part>("Part")
                               .required("name", &Part::name, json::Text{})
                               .required("color", &Part::color, json::Text{})
                               .required("triangles", &Part::triangles, json::ListOf<json::F32>{})
                               .optional("role", &Part::role, json::Text{})
                               .keep_unknown(&Part::extras);
  return spec;
}

const json::RecordSpec<Measurements>& measurements_spec() {
  using M = Measurements;
  static const auto spec = json::RecordSpec<M>("Measurements", json::UnknownNames::Ignore)
                               .required("rong", &M::rong, json::F64{})
                               .required("cao", &M::cao, json::F64{})
                               .required("day", &M::day, json::F64{});
  return spec;
}

const json::RecordSpec<Output>& output_spec() {
  // Calling part_spec() and measurements_spec() here builds them first, and their addresses stay
  // valid because they are statics too. In the parts line the outer braces build the list kind and
  // the inner ones the record kind it applies to each element.
  static const auto spec =
      json::RecordSpec<Output>("Output", json::UnknownNames::Ignore)
          .required("parts", &Output::parts, json::ListOf<json::RecordKind<Part>>{{&part_spec()}})
          .required("measurements", &Output::measurements,
                    json::RecordKind<Measurements>{&measurements_spec()})
          .required("warnings", &Output::warnings, json::ListOf<json::Text>{});
  return spec;
}

const json::RecordSpec<Preview>& preview_spec() {
  static const auto spec = json::RecordSpec<Preview>("Preview", json::UnknownNames::Ignore)
                               .required("width", &Preview::width, json::Usize{})
                               .required("height", &Preview::height, json::Usize{})
                               .required("rgba", &Preview::rgba, json::Text{});
  return spec;
}

// The members of Output sit flat beside palette and preview in the JSON, although the struct holds
// them in a nested field. The record is named "Output" as well, so that name alone does not tell
// which of the two specs a failure came from.
const json::RecordSpec<MakerHostResult>& maker_host_result_spec() {
  using R = MakerHostResult;
  static const auto spec =
      json::RecordSpec<R>("Output")
          .required("palette", &R::palette, json::Any{})
          .required("preview", &R::preview, json::RecordKind<Preview>{&preview_spec()})
          .optional("assembly", &R::assembly, json::Any{})
          .optional("check", &R::check, json::Any{})
          // The Output members are read from what is set aside here, by the
          // same reader as a plain Output, so both give the same records.
          .embed(&R::output, &output_spec());
  return spec;
}

const json::RecordSpec<font_pack::Entry>& entry_spec() {
  using E = font_pack::Entry;
  static const auto spec = json::RecordSpec<E>("Entry")
                               .required("name", &E::name, json::Text{})
                               .required("offset", &E::offset, json::Usize{})
                               .required("length", &E::length, json::Usize{});
  return spec;
}

Expected<MakerHostResult> read_maker_host_result(const Json& value) {
  return maker_host_result_spec().read(value);
}

Expected<std::vector<font_pack::Entry>> read_font_pack_table(std::string_view text) {
  auto tree = json::parse(text, json::ParseOptions{json::kMaxDepth, true});
  if (!tree) return unexpected(std::move(tree).error());
  auto entries = json::ListOf<json::RecordKind<font_pack::Entry>>{{&entry_spec()}}(*tree);
  if (!entries) return unexpected(std::move(entries).error() + end_position(text));
  return entries;
}

// The declared members come first in fixed order, with role as null when absent, and the extras
// follow in the order their container yields them.
void write_record(json::Writer& out, const Part& part) {
  out.begin_object();
  out.key("name").string(part.name);
  out.key("color").string(part.color);
  out.key("triangles").f32_array(part.triangles);
  out.key("role");
  if (part.role) {
    out.string(*part.role);
  } else {
    out.null();
  }
  for (const auto& [name, value] : part.extras) {
    // A declared name cannot come from reading; one added by hand would
    // repeat a key, so the declared member wins.
    if (is_declared_part_member(name)) continue;
    out.key(name).value(value);
  }
  out.end_object();
}

void write_record(json::Writer& out, const Measurements& measurements) {
  out.begin_object();
  out.key("rong").f64(measurements.rong);
  out.key("cao").f64(measurements.cao);
  out.key("day").f64(measurements.day);
  out.end_object();
}

namespace {
// Writes the members without the surrounding braces, so that Output and MakerHostResult can share
// it. The caller must have an object open and must close it afterwards.
void write_output_members(json::Writer& out, const Output& output) {
  out.key("parts").begin_array();
  for (const auto& part : output.parts) write_record(out, part);
  out.end_array();
  out.key("measurements");
  write_record(out, output.measurements);
  out.key("warnings").begin_array();
  for (const auto& warning : output.warnings) out.string(warning);
  out.end_array();
}
}  // namespace

void write_record(json::Writer& out, const Output& output) {
  out.begin_object();
  write_output_members(out, output);
  out.end_object();
}

void write_record(json::Writer& out, const Preview& preview) {
  out.begin_object();
  out.key("width").u64(preview.width);
  out.key("height").u64(preview.height);
  out.key("rgba").string(preview.rgba);
  out.end_object();
}

// Produces the flat shape that maker_host_result_spec reads: the four members of its own, then the
// three of Output at the same level. An absent assembly or check is written as null.
void write_record(json::Writer& out, const MakerHostResult& result) {
  out.begin_object();
  out.key("palette").value(result.palette);
  out.key("preview");
  write_record(out, result.preview);
  out.key("assembly");
  write_optional_value(out, result.assembly);
  out.key("check");
  write_optional_value(out, result.check);
  write_output_members(out, result.output);
  out.end_object();
}

// Defined under its qualified name because Entry belongs to the nested namespace. There,
// argument-dependent lookup finds it for an unqualified write_record call on an Entry.
void font_pack::write_record(json::Writer& out, const Entry& entry) {
  out.begin_object();
  out.key("name").string(entry.name);
  out.key("offset").u64(entry.offset);
  out.key("length").u64(entry.length);
  out.end_object();
}

}  // namespace brelvo
