/*
 * Converts the JSON of a maker build request into typed records and writes those records back,
 * either as compact text or as one JSON tree for the geometry program. Reading is table driven: a
 * spec built on first use pairs each member name with a field and a kind, a small callable that
 * returns the converted value or an error text. Edits pass through a request as raw JSON and
 * become typed only through read_maker_edit. The text writers repeat the order of the specs by
 * hand, so a new member has to be added in both places.
 */
#include "records/maker_records.h"

namespace brelvo {
namespace {

using json::Json;

// A member whose default is absence and whose null also means absence; as a
// defaulted member (not an optional one) it may be left off at the end of
// the array form.
template <class Kind>
struct NullAsAbsent {
  using type = std::optional<typename Kind::type>;
  // Default-constructed unless one is passed in, which suits kinds without settings such as
  // json::Any and json::Text.
  Kind kind{};
  Expected<type> operator()(const Json& v) const {
    // Null is tested before the wrapped kind sees it; json::Any would otherwise keep it as a
    // present value that happens to be null.
    if (v.is_null()) return type{};
    auto read = kind(v);
    if (!read) return unexpected(std::move(read).error());
    return type{std::move(read).value()};
  }
};

// Narrows the three outcomes of deserialize_edit_cut (true, false, absent) to the plain bool a
// kind has to yield; absence is left to the optional field Edit::cut.
struct CutFlag {
  using type = bool;
  Expected<type> operator()(const Json& v) const {
    auto read = deserialize_edit_cut(v);
    if (!read) return unexpected(std::move(read).error());
    // A null read succeeds but holds no bool, so it is turned into a failure here; the double
    // dereference below relies on that.
    if (!read->has_value()) return unexpected(std::string("cut must be boolean or 0/1"));
    return **read;
  }
};

// Lets the pts and box members share the conversion rule of read_number_list.
struct NumberList {
  using type = std::vector<double>;
  Expected<type> operator()(const Json& v) const { return read_number_list(v); }
};

// Image and ImageSource are one type, so the record name is the only thing that differs between
// their specs. The three members are read independently: rgba is neither decoded nor measured
// against width and height here.
json::RecordSpec<Image> picture_spec(std::string name) {
  return json::RecordSpec<Image>(std::move(name))
      .required("width", &Image::width, json::Usize{})
      .required("height", &Image::height, json::Usize{})
      .required("rgba", &Image::rgba, json::Text{});
}

// The caller has already written the key, so each path must emit exactly one value; the other
// optional writers below follow the same rule.
void write_optional_f64(json::Writer& out, const std::optional<double>& v) {
  if (v) {
    out.f64(*v);
  } else {
    out.null();
  }
}

void write_optional_text(json::Writer& out, const std::optional<std::string>& v) {
  if (v) {
    out.string(*v);
  } else {
    out.null();
  }
}

void write_optional_value(json::Writer& out, const std::optional<Json>& v) {
  if (v) {
    out.value(*v);
  } else {
    out.null();
  }
}

// An absent list becomes null while a present but empty one becomes [], so the two stay distinct
// in the text.
void write_optional_f64_list(json::Writer& out, const std::optional<std::vector<double>>& v) {
  if (!v) {
    out.null();
    return;
  }
  out.begin_array();
  for (double d : *v) out.f64(d);
  out.end_array();
}

Json optional_value(const std::optional<Json>& v) {
  return v ? *v : Json(nullptr);
}

}  // namespace

// Works by stored kind first and value second: true and 1 give true, false and 0 give false, while
// 2, -1 and 1.0 all reach the failure at the end.
Expected<std::optional<bool>> deserialize_edit_cut(const Json& value) {
  using Out = std::optional<bool>;
  if (value.is_null()) return Out{};
  if (value.is_boolean()) return Out{value.get<bool>()};
  // Unsigned is tested first because is_number_integer() also holds for unsigned values. The
  // signed branch is left with values stored as signed, such as -1 or a 1 built from a C++ int.
  if (value.is_number_unsigned()) {
    auto n = value.get<std::uint64_t>();
    if (n <= 1) return Out{n == 1};
  } else if (value.is_number_integer()) {
    auto n = value.get<std::int64_t>();
    if (n == 0 || n == 1) return Out{n == 1};
  }
  return unexpected(std::string("cut must be boolean or 0/1"));
}

// The function-local static is built once, on the first call, and lives until the program ends, so
// other specs may keep its address.
const json::RecordSpec<Image>& image_spec() {
  static const auto spec = picture_spec("Image");
  return spec;
}

const json::RecordSpec<ImageSource>& image_source_spec() {
  static const auto spec = picture_spec("ImageSource");
  return spec;
}

const json::RecordSpec<MakerRequest>& maker_request_spec() {
  using R = MakerRequest;
  // The order of these calls is the member order of the array form, so moving one changes what
  // existing arrays mean. The elements of edits are taken as json::Any, so a malformed edit does
  // not fail the request at this point. An absent layers becomes a JSON null, unlike the four
  // members after it, which become empty optionals.
  static const auto spec =
      json::RecordSpec<R>("Request")
          .required("mode", &R::mode, json::Text{})
          .defaulted("values", &R::values, json::Map{}, json::JsonMap{})
          .required("image", &R::image, json::RecordKind<Image>{&image_spec()})
          .defaulted("edits", &R::edits, json::ListOf<json::Any>{}, std::vector<Json>{})
          .defaulted("layers", &R::layers, json::Any{}, Json(nullptr))
          .defaulted("mesh", &R::mesh, NullAsAbsent<json::Any>{}, std::optional<Json>{})
          .defaulted("text", &R::text, NullAsAbsent<json::Any>{}, std::optional<Json>{})
          .defaulted("assembly", &R::assembly, NullAsAbsent<json::Any>{}, std::optional<Json>{})
          .defaulted("machine", &R::machine, NullAsAbsent<json::Text>{},
                     std::optional<std::string>{});
  return spec;
}

const json::RecordSpec<Edit>& edit_spec() {
  // The members after cmd are optional rather than defaulted, which is why the array form needs
  // all 11 places filled, with null for those not used. CutFlag and NumberList stand in where a
  // stock kind would not give the wanted rule or would repeat it.
  static const auto spec = json::RecordSpec<Edit>("Edit")
                               .required("cmd", &Edit::cmd, json::Text{})
                               .optional("x", &Edit::x, json::F64{})
                               .optional("y", &Edit::y, json::F64{})
                               .optional("ci", &Edit::ci, json::I16{})
                               .optional("cut", &Edit::cut, CutFlag{})
                               .optional("rad", &Edit::rad, json::F64{})
                               .optional("pts", &Edit::pts, NumberList{})
                               .optional("wpx", &Edit::wpx, json::F64{})
                               .optional("box", &Edit::box, NumberList{})
                               .optional("shape", &Edit::shape, json::Text{})
                               .optional("mode", &Edit::mode, json::Text{});
  return spec;
}

Expected<Edit> read_maker_edit(const Json& value) {
  return edit_spec().read(value);
}

Expected<std::vector<double>> read_number_list(const Json& value) {
  return json::ListOf<json::F64>{}(value);
}

void write_record(json::Writer& out, const Image& image) {
  out.begin_object();
  out.key("width").u64(image.width);
  out.key("height").u64(image.height);
  out.key("rgba").string(image.rgba);
  out.end_object();
}

// Writes all 11 keys even when only cmd is set. The text shows the typed values, not the input: a
// cut sent as 1 comes out as true.
void write_record(json::Writer& out, const Edit& edit) {
  out.begin_object();
  out.key("cmd").string(edit.cmd);
  out.key("x");
  write_optional_f64(out, edit.x);
  out.key("y");
  write_optional_f64(out, edit.y);
  out.key("ci");
  if (edit.ci) {
    out.i64(*edit.ci);
  } else {
    out.null();
  }
  out.key("cut");
  if (edit.cut) {
    out.boolean(*edit.cut);
  } else {
    out.null();
  }
  out.key("rad");
  write_optional_f64(out, edit.rad);
  out.key("pts");
  write_optional_f64_list(out, edit.pts);
  out.key("wpx");
  write_optional_f64(out, edit.wpx);
  out.key("box");
  write_optional_f64_list(out, edit.box);
  out.key("shape");
  write_optional_text(out, edit.shape);
  out.key("mode");
  write_optional_text(out, edit.mode);
  out.end_object();
}

// Edits, layers and field values are written from the JSON they were read as, so a cut sent as 1
// inside an edit stays 1 here, unlike in the Edit writer.
void write_record(json::Writer& out, const MakerRequest& request) {
  out.begin_object();
  out.key("mode").string(request.mode);
  out.key("values").begin_object();
  for (const auto& [name, value] : request.values) out.key(name).value(value);
  out.end_object();
  out.key("image");
  write_record(out, request.image);
  out.key("edits").begin_array();
  for (const auto& edit : request.edits) out.value(edit);
  out.end_array();
  out.key("layers").value(request.layers);
  out.key("mesh");
  write_optional_value(out, request.mesh);
  out.key("text");
  write_optional_value(out, request.text);
  out.key("assembly");
  write_optional_value(out, request.assembly);
  out.key("machine");
  write_optional_text(out, request.machine);
  out.end_object();
}

json::Json write_maker_script_request(const MakerRequest& request) {
  // Created explicitly as an object, and edits as an array, because a default Json is null: a
  // request without values or edits must still give {} and [].
  Json values = Json::object();
  for (const auto& [name, value] : request.values) values[name] = value;
  Json edits = Json::array();
  for (const auto& edit : request.edits) edits.push_back(edit);
  Json image = Json::object();
  image["width"] = request.image.width;
  image["height"] = request.image.height;
  image["rgba"] = request.image.rgba;

  Json script = Json::object();
  script["assembly"] = optional_value(request.assembly);
  // The trees built above are local and can be moved in; everything taken from the const request
  // is copied.
  script["edits"] = std::move(edits);
  script["image"] = std::move(image);
  script["layers"] = request.layers;
  // Both arms are spelled as Json because the conditional operator needs one common type, which a
  // string and nullptr do not offer.
  script["machine"] = request.machine ? Json(*request.machine) : Json(nullptr);
  script["mesh"] = optional_value(request.mesh);
  script["mode"] = request.mode;
  script["text"] = optional_value(request.text);
  script["values"] = std::move(values);
  return script;
}

}  // namespace brelvo
