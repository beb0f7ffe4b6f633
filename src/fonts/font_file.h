// The font file reader: opens one face of a TrueType/OpenType file (or of a
// collection) straight from its bytes and answers what the builders need of
// a font: metrics (`head`, `hhea`, `OS/2`, `maxp`), the naming table's
// records in table order, the Unicode character map (`cmap` formats 0, 4,
// 6, 12 and 13, subtables in the font's order), horizontal advances
// (`hmtx`) and glyph outlines, TrueType (`glyf`/`loca`, simple and
// composite glyphs) or CFF (Type 2 charstrings with subroutines), handed to
// an `OutlineBuilder` in drawing order.
//
// Font files are untrusted input: every offset and count is checked against
// the bytes, composite glyphs and subroutine calls are followed to a fixed
// depth only, and the outline work of one glyph is bounded. No call throws
// or touches the system; the same bytes give the same answers and the same
// builder calls, to the bit, in the native and the WebAssembly build.
// Portable C++20.
//
//   auto face = FontFace::open(bytes);
//   if (!face) refuse(face.error());
//   auto glyph = face->glyph_index(U'A');
//   auto box = face->outline_glyph(glyph.value_or(0), builder);
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.h"

namespace brelvo::fonts {

// Why a face could not be opened.
enum class FontFailure {
  kNotAFont,         // too short, or no known file signature
  kNoSuchFace,       // face index outside the collection
  kDamagedTable,     // a table directory entry or a required table is out of bounds or malformed
  kMissingTable,     // `head`, `hhea` or `maxp` is missing (a face without `cmap` maps nothing)
  kNoGlyphOutlines,  // neither `glyf` with `loca` nor `CFF ` (a face with only `CFF2` included)
};

// A short English description of a failure, for logs and tests; callers
// show their own Vietnamese texts.
std::string_view font_failure_name(FontFailure failure);

// Receives one glyph's outline: coordinates in font units, y up. A contour
// starts with `move_to` and ends with `close`; curves start at the current
// point.
class OutlineBuilder {
 public:
  virtual ~OutlineBuilder() = default;
  virtual void move_to(float x, float y) = 0;
  virtual void line_to(float x, float y) = 0;
  virtual void quad_to(float x1, float y1, float x, float y) = 0;
  virtual void curve_to(float x1, float y1, float x2, float y2, float x, float y) = 0;
  virtual void close() = 0;
};

// A glyph's bounding box in font units: the smallest box holding every
// point handed to the builder, control points included, rounded outwards
// to whole units and clamped to 16 bits.
struct GlyphBox {
  int16_t x_min = 0;
  int16_t y_min = 0;
  int16_t x_max = 0;
  int16_t y_max = 0;
  friend bool operator==(const GlyphBox&, const GlyphBox&) = default;
};

enum class OutlineKind {
  kTrueType,  // `glyf` with `loca`
  kCff,       // `CFF ` (version 1)
};

// One record of the naming table, in table order; `bytes` points into the
// font bytes (for platforms 0 and 3 the text is UTF-16 big-endian).
struct NameRecord {
  uint16_t platform_id = 0;
  uint16_t encoding_id = 0;
  uint16_t language_id = 0;
  uint16_t name_id = 0;
  std::span<const uint8_t> bytes;
};

// One subtable of the character map, in table order.
struct CmapSubtable {
  uint16_t platform_id = 0;
  uint16_t encoding_id = 0;
  uint16_t format = 0;
  uint32_t offset = 0;  // from the start of `cmap`
  // Whether glyph lookups read it: a Unicode-platform subtable, a Windows
  // one with encoding 1, or Windows encoding 10 in format 12 or 13, in one
  // of the formats this reader knows (0, 4, 6, 12, 13).
  bool maps_unicode = false;
};

// Whole-face numbers, read once when the face is opened.
struct FaceMetrics {
  uint16_t units_per_em = 0;  // `head`, 16 to 16,384
  // `hhea` ascender, descender (negative below the baseline) and line gap;
  // when the `hhea` ascender and descender are both 0, the `OS/2` typographic
  // values, or else its Windows ascent and descent.
  int16_t ascender = 0;
  int16_t descender = 0;
  int16_t line_gap = 0;
  std::optional<int16_t> cap_height;  // `OS/2` version 2 and later
  std::optional<int16_t> x_height;    // `OS/2` version 2 and later
  uint16_t glyph_count = 0;           // `maxp`
  uint16_t horizontal_metric_count = 0;
  GlyphBox font_box;  // `head`
};

// The number of faces in a font file: 1 for a plain TrueType/OpenType
// file, the collection's count for a `ttcf` file, 0 for anything else.
uint32_t font_face_count(std::span<const uint8_t> bytes);

// One face of a font file. It keeps a view of the bytes given to `open`
// (never a copy), which must outlive it. Copyable and cheap to move; its
// queries change nothing, so one face may serve several threads at once.
class FontFace {
 public:
  // Opens face `face_index` (0 for a plain file). Reads and checks the
  // table directory and the small tables; glyph data is read on demand.
  static Expected<FontFace, FontFailure> open(std::span<const uint8_t> bytes,
                                              uint32_t face_index = 0);

  const FaceMetrics& metrics() const { return metrics_; }
  uint16_t units_per_em() const { return metrics_.units_per_em; }
  int16_t ascender() const { return metrics_.ascender; }
  int16_t descender() const { return metrics_.descender; }
  int16_t line_gap() const { return metrics_.line_gap; }
  std::optional<int16_t> cap_height() const { return metrics_.cap_height; }
  uint16_t glyph_count() const { return metrics_.glyph_count; }
  OutlineKind outline_kind() const { return outline_kind_; }

  // Whether the face holds a table with this four-letter tag ("GSUB", ...).
  bool has_table(std::string_view tag) const;

  // The naming table's records in table order (empty without `name`).
  const std::vector<NameRecord>& name_records() const { return names_; }
  // The first record of `name_id`, in table order, on the Unicode platform
  // or on Windows with encoding 0 or 1 whose text is valid UTF-16, as
  // UTF-8; nothing when there is none. Family: ids 16 then 1; style: 17
  // then 2; full name: 4.
  std::optional<std::string> name_text(uint16_t name_id) const;
  std::optional<std::string> family_name() const;
  std::optional<std::string> style_name() const;
  std::optional<std::string> full_name() const;

  // The character map's subtables in table order.
  const std::vector<CmapSubtable>& cmap_subtables() const { return cmap_; }
  // The glyph of a character: the subtables that map Unicode are tried in
  // table order and the first that maps the character to a glyph other than
  // 0 decides. Nothing when none does (never glyph 0).
  std::optional<uint16_t> glyph_index(char32_t character) const;
  // The glyph of a character in one subtable (by its position in
  // `cmap_subtables()`), whatever its platform; nothing when it maps the
  // character to nothing or to glyph 0.
  std::optional<uint16_t> glyph_index_in_subtable(std::size_t subtable, uint32_t code) const;

  // The horizontal advance of a glyph in font units; nothing for a glyph
  // outside the font or without `hmtx`.
  std::optional<uint16_t> advance_width(uint16_t glyph) const;
  std::optional<int16_t> left_side_bearing(uint16_t glyph) const;

  // Hands the glyph's outline to the builder and answers its bounding box;
  // nothing when the glyph has no outline (a space), lies outside the font
  // or can't be read. The whole glyph is read and checked before the first
  // operation, so a damaged glyph sends none. Each contour ends with an
  // explicit segment back to its start point (a `line_to` when that side is
  // straight and the pen is not already there), then `close`.
  std::optional<GlyphBox> outline_glyph(uint16_t glyph, OutlineBuilder& builder) const;

  // The view of the whole font file this face reads.
  std::span<const uint8_t> bytes() const { return bytes_; }

  // Where one table lies in the font file (offset 0 and length 0: absent).
  struct TableRange {
    uint32_t offset = 0;
    uint32_t length = 0;
    bool present() const { return length != 0; }
  };
  // Parsed state of the CFF table, filled by `open` for CFF faces.
  struct CffIndex {
    uint32_t offset = 0;   // in the font file, of the byte before the first object
    uint32_t count = 0;    // objects
    uint32_t offsets = 0;  // of the offset array, in the font file
    uint8_t offset_size = 0;
  };
  struct CffFontDict {
    CffIndex local_subrs;
  };
  struct CffData {
    uint32_t table_offset = 0;
    uint32_t table_length = 0;
    CffIndex char_strings;
    CffIndex global_subrs;
    CffIndex local_subrs;               // non-CID fonts
    std::vector<CffFontDict> fd_array;  // CID fonts
    uint32_t fd_select = 0;             // offset of FDSelect in the font file; 0: none
    uint16_t fd_select_format = 0;
  };

 private:
  FontFace() = default;

  std::span<const uint8_t> bytes_;
  FaceMetrics metrics_;
  OutlineKind outline_kind_ = OutlineKind::kTrueType;
  std::vector<std::pair<uint32_t, TableRange>> tables_;  // tag, range
  TableRange cmap_table_;
  TableRange hmtx_;
  TableRange glyf_;
  TableRange loca_;
  bool long_loca_ = false;
  CffData cff_;
  std::vector<NameRecord> names_;
  std::vector<CmapSubtable> cmap_;

  friend class FaceReader;
};

}  // namespace brelvo::fonts
