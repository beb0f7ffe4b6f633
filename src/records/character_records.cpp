#include "records/character_records.h"

namespace brelvo {
namespace {

using json::Json;

constexpr const char* kPointExpected = "an array of length 2";

struct PointKind {
  using type = GlyphPoint;
  Expected<type> operator()(const Json& v) const { return read_point(v); }
};

using RingKind = json::ListOf<PointKind>;

void write_point(json::Writer& out, const GlyphPoint& point) {
  out.begin_array().f64(point.x).f64(point.y).end_array();
}

void write_ring(json::Writer& out, const Ring& ring) {
  out.begin_array();
  for (const auto& point : ring) write_point(out, point);
  out.end_array();
}

template <class T>
void write_list(json::Writer& out, const std::vector<T>& items) {
  out.begin_array();
  for (const auto& item : items) write_record(out, item);
  out.end_array();
}

// The six members that keycap and charm parameters share, in their order.
template <class P>
void write_common_parameters(json::Writer& out, const P& p) {
  out.key("mode").string(p.mode);
  out.key("height").f64(p.height);
  out.key("bed").f64(p.bed);
  out.key("gap").f64(p.gap);
  out.key("baseColor").string(p.baseColor);
  out.key("textColor").string(p.textColor);
}

}  // namespace

Hole default_hole() {
  return Hole{};
}
Shape default_shape() {
  return Shape{};
}

Expected<GlyphPoint> read_point(const Json& value) {
  if (!value.is_array()) return unexpected(json::invalid_type(value, kPointExpected));
  double xy[2] = {0, 0};
  for (std::size_t i = 0; i < 2; ++i) {
    if (i >= value.size()) {
      return unexpected("invalid length " + std::to_string(i) + ", expected " + kPointExpected);
    }
    BRELVO_TRY(double coordinate, json::F64{}(value[i]));
    xy[i] = coordinate;
  }
  if (value.size() > 2) {
    return unexpected("invalid length " + std::to_string(value.size()) +
                      ", expected fewer elements in array");
  }
  return GlyphPoint{xy[0], xy[1]};
}

const json::RecordSpec<Hole>& hole_spec() {
  const Hole d{};
  static const auto spec = json::RecordSpec<Hole>("Hole")
                               .defaulted("d", &Hole::d, json::F64{}, d.d)
                               .defaulted("hinh", &Hole::hinh, json::Text{}, d.hinh)
                               .defaulted("goc", &Hole::goc, json::F64{}, d.goc)
                               .defaulted("lech", &Hole::lech, json::F64{}, d.lech)
                               .defaulted("lechZ", &Hole::lechZ, json::F64{}, d.lechZ)
                               .defaulted("slot", &Hole::slot, json::F64{}, d.slot)
                               .defaulted("huongSlot", &Hole::huongSlot, json::Text{}, d.huongSlot)
                               .defaulted("vat", &Hole::vat, json::F64{}, d.vat);
  return spec;
}

const json::RecordSpec<Shape>& shape_spec() {
  const Shape d{};
  static const auto spec =
      json::RecordSpec<Shape>("Shape")
          .defaulted("dang", &Shape::dang, json::Text{}, d.dang)
          .defaulted("le", &Shape::le, json::F64{}, d.le)
          .defaulted("han", &Shape::han, json::F64{}, d.han)
          .defaulted("R", &Shape::R, json::F64{}, d.R)
          .defaulted("boGoc", &Shape::boGoc, json::F64{}, d.boGoc)
          .defaulted("day", &Shape::day, json::F64{}, d.day)
          .defaulted("cao", &Shape::cao, json::F64{}, d.cao)
          .defaulted("upMat", &Shape::upMat, json::Bool{}, d.upMat)
          .defaulted("lo", &Shape::lo, json::RecordKind<Hole>{&hole_spec()}, default_hole());
  return spec;
}

const json::RecordSpec<Region>& region_spec() {
  static const auto spec = json::RecordSpec<Region>("Region")
                               .required("outer", &Region::outer, RingKind{})
                               .required("holes", &Region::holes, json::ListOf<RingKind>{});
  return spec;
}

const json::RecordSpec<Glyph>& glyph_spec() {
  static const auto spec = json::RecordSpec<Glyph>("Glyph")
                               .required("name", &Glyph::name, json::Text{})
                               .required("regions", &Glyph::regions,
                                         json::ListOf<json::RecordKind<Region>>{{&region_spec()}});
  return spec;
}

const json::RecordSpec<CharacterRequest>& character_request_spec() {
  using R = CharacterRequest;
  static const auto spec =
      json::RecordSpec<R>("CharacterRequest")
          .required("text", &R::text, json::Text{})
          .required("font", &R::font, json::Text{})
          .defaulted("fontData", &R::fontData, json::Text{}, std::string())
          .required("size", &R::size, json::F64{})
          .required("mode", &R::mode, json::Text{})
          .required("height", &R::height, json::F64{})
          .required("bed", &R::bed, json::F64{})
          .required("gap", &R::gap, json::F64{})
          .required("baseColor", &R::baseColor, json::Text{})
          .required("textColor", &R::textColor, json::Text{})
          .defaulted("charm", &R::charm, json::RecordKind<Shape>{&shape_spec()}, default_shape());
  return spec;
}

const json::RecordSpec<CharmParameters>& charm_parameters_spec() {
  using P = CharmParameters;
  static const auto spec =
      json::RecordSpec<P>("Parameters")
          .required("mode", &P::mode, json::Text{})
          .required("height", &P::height, json::F64{})
          .required("bed", &P::bed, json::F64{})
          .required("gap", &P::gap, json::F64{})
          .required("baseColor", &P::baseColor, json::Text{})
          .required("textColor", &P::textColor, json::Text{})
          .required("size", &P::size, json::F64{})
          .defaulted("charm", &P::charm, json::RecordKind<Shape>{&shape_spec()}, default_shape());
  return spec;
}

const json::RecordSpec<KeycapParameters>& keycap_parameters_spec() {
  using P = KeycapParameters;
  static const auto spec = json::RecordSpec<P>("Parameters")
                               .required("mode", &P::mode, json::Text{})
                               .required("height", &P::height, json::F64{})
                               .required("bed", &P::bed, json::F64{})
                               .required("gap", &P::gap, json::F64{})
                               .required("baseColor", &P::baseColor, json::Text{})
                               .required("textColor", &P::textColor, json::Text{});
  return spec;
}

const json::RecordSpec<CharmInput>& charm_input_spec() {
  static const auto spec =
      json::RecordSpec<CharmInput>("Input")
          .required("parameters", &CharmInput::parameters,
                    json::RecordKind<CharmParameters>{&charm_parameters_spec()})
          .required("glyphs", &CharmInput::glyphs,
                    json::ListOf<json::RecordKind<Glyph>>{{&glyph_spec()}});
  return spec;
}

const json::RecordSpec<KeycapInput>& keycap_input_spec() {
  static const auto spec =
      json::RecordSpec<KeycapInput>("Input")
          .required("parameters", &KeycapInput::parameters,
                    json::RecordKind<KeycapParameters>{&keycap_parameters_spec()})
          .required("glyphs", &KeycapInput::glyphs,
                    json::ListOf<json::RecordKind<Glyph>>{{&glyph_spec()}});
  return spec;
}

void write_record(json::Writer& out, const Hole& hole) {
  out.begin_object();
  out.key("d").f64(hole.d);
  out.key("hinh").string(hole.hinh);
  out.key("goc").f64(hole.goc);
  out.key("lech").f64(hole.lech);
  out.key("lechZ").f64(hole.lechZ);
  out.key("slot").f64(hole.slot);
  out.key("huongSlot").string(hole.huongSlot);
  out.key("vat").f64(hole.vat);
  out.end_object();
}

void write_record(json::Writer& out, const Shape& shape) {
  out.begin_object();
  out.key("dang").string(shape.dang);
  out.key("le").f64(shape.le);
  out.key("han").f64(shape.han);
  out.key("R").f64(shape.R);
  out.key("boGoc").f64(shape.boGoc);
  out.key("day").f64(shape.day);
  out.key("cao").f64(shape.cao);
  out.key("upMat").boolean(shape.upMat);
  out.key("lo");
  write_record(out, shape.lo);
  out.end_object();
}

void write_record(json::Writer& out, const Region& region) {
  out.begin_object();
  out.key("outer");
  write_ring(out, region.outer);
  out.key("holes").begin_array();
  for (const auto& ring : region.holes) write_ring(out, ring);
  out.end_array();
  out.end_object();
}

void write_record(json::Writer& out, const Glyph& glyph) {
  out.begin_object();
  out.key("name").string(glyph.name);
  out.key("regions");
  write_list(out, glyph.regions);
  out.end_object();
}

void write_record(json::Writer& out, const CharacterRequest& request) {
  out.begin_object();
  out.key("text").string(request.text);
  out.key("font").string(request.font);
  out.key("fontData").string(request.fontData);
  out.key("size").f64(request.size);
  out.key("mode").string(request.mode);
  out.key("height").f64(request.height);
  out.key("bed").f64(request.bed);
  out.key("gap").f64(request.gap);
  out.key("baseColor").string(request.baseColor);
  out.key("textColor").string(request.textColor);
  out.key("charm");
  write_record(out, request.charm);
  out.end_object();
}

void write_record(json::Writer& out, const CharmParameters& parameters) {
  out.begin_object();
  write_common_parameters(out, parameters);
  out.key("size").f64(parameters.size);
  out.key("charm");
  write_record(out, parameters.charm);
  out.end_object();
}

void write_record(json::Writer& out, const KeycapParameters& parameters) {
  out.begin_object();
  write_common_parameters(out, parameters);
  out.end_object();
}

void write_record(json::Writer& out, const CharmInput& input) {
  out.begin_object();
  out.key("parameters");
  write_record(out, input.parameters);
  out.key("glyphs");
  write_list(out, input.glyphs);
  out.end_object();
}

void write_record(json::Writer& out, const KeycapInput& input) {
  out.begin_object();
  out.key("parameters");
  write_record(out, input.parameters);
  out.key("glyphs");
  write_list(out, input.glyphs);
  out.end_object();
}

}  // namespace brelvo
