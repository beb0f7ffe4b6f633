// The request records of the character products (keycaps and charms that
// carry the letters of a text): `CharacterRequest` (text and font),
// `CharmInput` and `KeycapInput` (parameters with ready-made letter
// outlines), `CharmParameters`, `KeycapParameters`, the outlines (`Glyph`,
// `Region`, rings of `GlyphPoint`) and the charm body `Shape` with its
// hanging `Hole`, every default included. Readers and compact JSON writers.
#pragma once

#include <string>
#include <vector>

#include "common/expected.h"
#include "common/json.h"
#include "common/records.h"

namespace brelvo {

// Lengths in millimetres, angles in degrees.
struct Hole {
  double d = 4.0;
  std::string hinh = "tron";  // "tron" round, "giot" drop
  double goc = 0;
  double lech = 0;
  double lechZ = 0;
  double slot = 0;                  // 0: a plain hole
  std::string huongSlot = "ngang";  // "ngang" horizontal, "doc" vertical
  double vat = 0.6;
};

struct Shape {
  std::string dang = "om";  // "om" follows the letters, "tron" round, "vuong" square
  double le = 1.6;
  double han = 0.8;
  double R = 0;
  double boGoc = 2.0;
  double day = 8.0;
  double cao = 0.8;
  bool upMat = false;
  Hole lo;
};

Hole default_hole();
Shape default_shape();

struct GlyphPoint {
  double x = 0;
  double y = 0;
};
using Ring = std::vector<GlyphPoint>;

struct Region {
  Ring outer;
  std::vector<Ring> holes;
};

struct Glyph {
  std::string name;
  std::vector<Region> regions;
};

struct CharacterRequest {
  std::string text;
  std::string font;      // a font pack name or an installed font id
  std::string fontData;  // Base64 of a font file; empty when none
  double size = 0;
  std::string mode;  // "noi" raised, "kham" inlaid
  double height = 0;
  double bed = 0;
  double gap = 0;
  std::string baseColor;
  std::string textColor;
  Shape charm;
};

struct CharmParameters {
  std::string mode;
  double height = 0;
  double bed = 0;
  double gap = 0;
  std::string baseColor;
  std::string textColor;
  double size = 0;
  Shape charm;
};

struct KeycapParameters {
  std::string mode;
  double height = 0;
  double bed = 0;
  double gap = 0;
  std::string baseColor;
  std::string textColor;
};

struct CharmInput {
  CharmParameters parameters;
  std::vector<Glyph> glyphs;
};

struct KeycapInput {
  KeycapParameters parameters;
  std::vector<Glyph> glyphs;
};

// Readers: `spec.read(value)` takes the object or the array form.
const json::RecordSpec<CharacterRequest>& character_request_spec();  // "struct CharacterRequest"
const json::RecordSpec<CharmInput>& charm_input_spec();              // "struct Input"
const json::RecordSpec<KeycapInput>& keycap_input_spec();            // "struct Input"
const json::RecordSpec<CharmParameters>& charm_parameters_spec();    // "struct Parameters"
const json::RecordSpec<KeycapParameters>& keycap_parameters_spec();  // "struct Parameters"
const json::RecordSpec<Glyph>& glyph_spec();                         // "struct Glyph"
const json::RecordSpec<Region>& region_spec();                       // "struct Region"
const json::RecordSpec<Shape>& shape_spec();                         // "struct Shape"
const json::RecordSpec<Hole>& hole_spec();                           // "struct Hole"

// A point: an array of exactly two numbers, x then y.
Expected<GlyphPoint> read_point(const json::Json& value);

// Compact JSON in declared member order; a point as [x,y].
void write_record(json::Writer& out, const Hole& hole);
void write_record(json::Writer& out, const Shape& shape);
void write_record(json::Writer& out, const Region& region);
void write_record(json::Writer& out, const Glyph& glyph);
void write_record(json::Writer& out, const CharacterRequest& request);
void write_record(json::Writer& out, const CharmParameters& parameters);
void write_record(json::Writer& out, const KeycapParameters& parameters);
void write_record(json::Writer& out, const CharmInput& input);
void write_record(json::Writer& out, const KeycapInput& input);

}  // namespace brelvo
