/*
 * Opens a font from bytes held in memory and answers questions about its names, character map,
 * metrics and glyph outlines. FontFace::open picks the face's table directory, checks the tables
 * it needs through FaceParser, copies out the metrics and the name and character-map records, and
 * settles which outline format the face uses. The lookups afterwards go back to the font's bytes
 * by the table ranges saved then, testing each read, and return nothing where the data does not
 * reach. Outline requests are passed on to FaceReader according to the format chosen at opening.
 */
#include "fonts/font_file.h"

#include <algorithm>
#include <cmath>

#include "common/unicode.h"
#include "fonts/face_reader.h"

namespace brelvo::fonts {

using detail::ByteView;
using detail::tag;

namespace {

constexpr uint32_t kTrueTypeVersion = 0x00010000;
constexpr uint32_t kAppleTrueType = tag("true");
constexpr uint32_t kOpenTypeCff = tag("OTTO");
constexpr uint32_t kCollection = tag("ttcf");
constexpr std::size_t kDirectoryHeader = 12;
constexpr std::size_t kDirectoryRecord = 16;
constexpr uint16_t kMinUnitsPerEm = 16;
constexpr uint16_t kMaxUnitsPerEm = 16384;

bool is_face_signature(uint32_t signature) {
  return signature == kTrueTypeVersion || signature == kAppleTrueType || signature == kOpenTypeCff;
}

// The offset of face `index`'s table directory; the index is below
// `font_face_count`.
uint32_t face_directory(ByteView file, uint32_t index) {
  // A single font has its directory at byte 0. A collection lists directory offsets from byte 12,
  // so face 2 is read from byte 20. No range is tested here, since font_face_count() has already
  // done so.
  if (is_face_signature(file.u32(0))) return 0;
  return file.u32(12 + static_cast<std::size_t>(index) * 4);
}

// A Unicode subtable in a format the reader knows.
bool subtable_maps_unicode(uint16_t platform, uint16_t encoding, uint16_t format) {
  const bool known = format == 0 || format == 4 || format == 6 || format == 12 || format == 13;
  if (!known) return false;
  if (platform == 0) return true;
  if (platform == 3 && encoding == 1) return true;
  // Encoding 10 covers characters past 0xFFFF, so it is accepted only with the two formats that
  // have 32-bit codes.
  return platform == 3 && encoding == 10 && (format == 12 || format == 13);
}

// UTF-16 big-endian to UTF-8; nothing for an odd length or an unpaired
// surrogate.
std::optional<std::string> utf16be_to_utf8(std::span<const uint8_t> bytes) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    char32_t unit = static_cast<char32_t>((bytes[i] << 8) | bytes[i + 1]);
    // A low surrogate is consumed together with its high one below, so one met here has no
    // partner.
    if (unit >= 0xDC00 && unit <= 0xDFFF) return std::nullopt;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 3 >= bytes.size()) return std::nullopt;
      const char32_t low = static_cast<char32_t>((bytes[i + 2] << 8) | bytes[i + 3]);
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      // Joins the pair: 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
      // Steps over the low surrogate; the loop adds the other two bytes.
      i += 2;
    }
    unicode::append_utf8(out, unit);
  }
  return out;
}

// Glyph lookups of the known character-map formats. `table` runs from the
// subtable's start to the end of `cmap` (length fields are not trusted
// beyond it).
uint32_t lookup_format0(ByteView table, uint32_t code) {
  // One glyph byte per code follows a six-byte header. Zero means no glyph, here and in the other
  // lookups.
  if (code > 0xFF || !table.has(6 + code, 1)) return 0;
  return table.u8(6 + code);
}

uint32_t lookup_format4(ByteView table, uint32_t code) {
  if (code > 0xFFFF || !table.has(0, 14)) return 0;
  // The field holds twice the number of segments. Four parallel arrays follow, one two-byte entry
  // per segment in each.
  const std::size_t seg_count = table.u16(6) / 2;
  const std::size_t ends = 14;
  // Two padding bytes separate the end codes from the start codes.
  const std::size_t starts = ends + seg_count * 2 + 2;
  const std::size_t deltas = starts + seg_count * 2;
  const std::size_t ranges = deltas + seg_count * 2;
  if (seg_count == 0 || !table.has(ranges, seg_count * 2)) return 0;
  // The first segment whose end is at or past the code.
  std::size_t low = 0;
  std::size_t high = seg_count;
  // The search depends on the end codes being in ascending order.
  while (low < high) {
    const std::size_t mid = low + (high - low) / 2;
    if (table.u16(ends + mid * 2) < code)
      low = mid + 1;
    else
      high = mid;
  }
  if (low == seg_count) return 0;
  const uint32_t start = table.u16(starts + low * 2);
  // The code lies in a gap between two segments.
  if (code < start) return 0;
  const uint16_t delta = table.u16(deltas + low * 2);
  const std::size_t range_at = ranges + low * 2;
  const uint16_t range_offset = table.u16(range_at);
  // The addition wraps at 16 bits, which is how a delta can lower the number: code 65 with delta
  // 0xFFC4 gives glyph 5.
  if (range_offset == 0) return (code + delta) & 0xFFFF;
  // The offset counts from the position of its own field, not from the start of the subtable,
  // hence `range_at` in the sum.
  const std::size_t glyph_at = range_at + range_offset + (code - start) * 2;
  if (!table.has(glyph_at, 2)) return 0;
  const uint32_t glyph = table.u16(glyph_at);
  // Zero stays zero; adding the delta would turn a missing glyph into a real one.
  if (glyph == 0) return 0;
  return (glyph + delta) & 0xFFFF;
}

uint32_t lookup_format6(ByteView table, uint32_t code) {
  if (!table.has(0, 10)) return 0;
  const uint32_t first = table.u16(6);
  const uint32_t count = table.u16(8);
  // The first test keeps the subtraction in the second from wrapping below zero.
  if (code < first || code - first >= count) return 0;
  const std::size_t at = 10 + static_cast<std::size_t>(code - first) * 2;
  if (!table.has(at, 2)) return 0;
  return table.u16(at);
}

uint32_t lookup_groups(ByteView table, uint32_t code, bool many_to_one) {
  if (!table.has(0, 16)) return 0;
  // The stated count is cut to the 12-byte groups that fit after the 16-byte header, so the search
  // below needs no range test per group.
  const std::size_t groups = std::min<std::size_t>(table.u32(12), (table.size - 16) / 12);
  std::size_t low = 0;
  std::size_t high = groups;
  while (low < high) {
    const std::size_t mid = low + (high - low) / 2;
    // Compares against each group's last code, four bytes into the record, so the result is the
    // first group ending at or past the code.
    if (table.u32(16 + mid * 12 + 4) < code)
      low = mid + 1;
    else
      high = mid;
  }
  if (low == groups) return 0;
  const std::size_t at = 16 + low * 12;
  const uint32_t start = table.u32(at);
  if (code < start) return 0;
  const uint32_t glyph = table.u32(at + 8);
  // In this format the whole group shares one glyph. Otherwise the glyph number rises with the
  // code: a group starting at 100 with glyph 40 maps 103 to 43.
  if (many_to_one) return glyph;
  // Summed in 64 bits so that large values cannot wrap round to a small, valid-looking glyph.
  const uint64_t mapped = static_cast<uint64_t>(glyph) + (code - start);
  return mapped > 0xFFFF ? 0 : static_cast<uint32_t>(mapped);
}

}  // namespace

GlyphBox round_box_outwards(double x_min, double y_min, double x_max, double y_max) {
  // Clamping comes before the conversion, because a double outside the 16-bit range has no defined
  // result as int16_t.
  auto clamp16 = [](double v) { return static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0)); };
  // Lower sides round down and upper sides up, so -3.2 to 10.1 becomes -4 to 11.
  return {clamp16(std::floor(x_min)), clamp16(std::floor(y_min)), clamp16(std::ceil(x_max)),
          clamp16(std::ceil(y_max))};
}

std::string_view font_failure_name(FontFailure failure) {
  switch (failure) {
    case FontFailure::kNotAFont:
      return "not a font file";
    case FontFailure::kNoSuchFace:
      return "no such face in the collection";
    case FontFailure::kDamagedTable:
      return "damaged table";
    case FontFailure::kMissingTable:
      return "required table missing";
    case FontFailure::kNoGlyphOutlines:
      return "no glyf or CFF outlines";
  }
  return "unknown failure";
}

// Returns 0 for anything that is not a font, including a collection that lists no faces. A
// non-zero result also promises that the signature and a collection's offset list can be read,
// which face_directory() relies on.
uint32_t font_face_count(std::span<const uint8_t> bytes) {
  const ByteView file(bytes);
  if (!file.has(0, 4)) return 0;
  const uint32_t signature = file.u32(0);
  if (is_face_signature(signature)) return 1;
  if (signature != kCollection || !file.has(0, 12)) return 0;
  const uint32_t count = file.u32(8);
  // A count whose offsets don't fit the file is no collection.
  if (!file.has(12, static_cast<std::size_t>(count) * 4)) return 0;
  return count;
}

namespace {

using TableList = std::vector<std::pair<uint32_t, FontFace::TableRange>>;

// Finds tables by tag and remembers damage. `damaged_` is never reset, so open() can ask for
// several tables and test once. It refers to the caller's table list, which must outlive it.
class FaceParser {
 public:
  FaceParser(const TableList& tables, ByteView file) : tables_(tables), file_(file) {}

  // The range of a table, checked against the file; nothing when absent or
  // out of bounds (`damaged_` tells which).
  std::optional<FontFace::TableRange> table(uint32_t wanted) {
    for (const auto& [tag_value, range] : tables_) {
      // When a tag is listed twice, the first record is used.
      if (tag_value != wanted) continue;
      // An empty table counts as damaged, not as absent.
      if (!file_.has(range.offset, range.length) || range.length == 0) {
        damaged_ = true;
        return std::nullopt;
      }
      return range;
    }
    return std::nullopt;
  }
  ByteView view(FontFace::TableRange range) const {
    return file_.slice(range.offset, range.length);
  }

  bool damaged() const { return damaged_; }

 private:
  const TableList& tables_;
  ByteView file_;
  bool damaged_ = false;
};

bool read_directory(ByteView file, uint32_t at,
                    std::vector<std::pair<uint32_t, FontFace::TableRange>>& tables) {
  if (!file.has(at, kDirectoryHeader) || !is_face_signature(file.u32(at))) return false;
  const std::size_t count = file.u16(at + 4);
  if (!file.has(at + kDirectoryHeader, count * kDirectoryRecord)) return false;
  tables.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t record = at + kDirectoryHeader + i * kDirectoryRecord;
    // The checksum at record + 4 is skipped. Ranges are stored unchecked; FaceParser::table()
    // tests them on request, so a bad range in a table nobody asks for does not stop the face from
    // opening.
    tables.push_back({file.u32(record), {file.u32(record + 8), file.u32(record + 12)}});
  }
  return true;
}

void read_names(ByteView name, std::vector<NameRecord>& out) {
  if (!name.has(0, 6)) return;
  const std::size_t count = name.u16(2);
  const std::size_t storage = name.u16(4);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t record = 6 + i * 12;
    // Records past the end cannot be followed by readable ones, so the loop stops; a record whose
    // text is out of range is merely skipped.
    if (!name.has(record, 12)) break;
    const std::size_t length = name.u16(record + 8);
    const std::size_t offset = storage + name.u16(record + 10);
    if (!name.has(offset, length)) continue;
    // The text is not copied: the span points into the caller's font bytes, which must stay alive
    // as long as the face's names are used.
    out.push_back({name.u16(record), name.u16(record + 2), name.u16(record + 4),
                   name.u16(record + 6), std::span<const uint8_t>(name.data + offset, length)});
  }
}

void read_cmap(ByteView cmap, std::vector<CmapSubtable>& out) {
  if (!cmap.has(0, 4)) return;
  const std::size_t count = cmap.u16(2);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t record = 4 + i * 8;
    if (!cmap.has(record, 8)) break;
    const uint32_t offset = cmap.u32(record + 4);
    // Only the format field must be in range here. The lookups test the rest of the subtable when
    // a code is looked up.
    if (!cmap.has(offset, 2)) continue;
    CmapSubtable subtable{cmap.u16(record), cmap.u16(record + 2), cmap.u16(offset), offset, false};
    subtable.maps_unicode =
        subtable_maps_unicode(subtable.platform_id, subtable.encoding_id, subtable.format);
    out.push_back(subtable);
  }
}

}  // namespace

Expected<FontFace, FontFailure> FontFace::open(std::span<const uint8_t> bytes,
                                               uint32_t face_index) {
  const ByteView file(bytes);
  const uint32_t faces = font_face_count(bytes);
  if (faces == 0) return unexpected(FontFailure::kNotAFont);
  if (face_index >= faces) return unexpected(FontFailure::kNoSuchFace);
  const uint32_t directory = face_directory(file, face_index);

  FontFace face;
  face.bytes_ = bytes;
  if (!read_directory(file, directory, face.tables_)) return unexpected(FontFailure::kDamagedTable);
  FaceParser parser(face.tables_, file);

  const auto head = parser.table(tag("head"));
  const auto hhea = parser.table(tag("hhea"));
  const auto maxp = parser.table(tag("maxp"));
  // Tested before the missing-table check, because table() returns nothing in both cases and
  // damage would otherwise be reported as absence.
  if (parser.damaged()) return unexpected(FontFailure::kDamagedTable);
  if (!head || !hhea || !maxp) return unexpected(FontFailure::kMissingTable);

  const ByteView head_view = parser.view(*head);
  if (!head_view.has(0, 54)) return unexpected(FontFailure::kDamagedTable);
  FaceMetrics& m = face.metrics_;
  m.units_per_em = head_view.u16(18);
  if (m.units_per_em < kMinUnitsPerEm || m.units_per_em > kMaxUnitsPerEm)
    return unexpected(FontFailure::kDamagedTable);
  m.font_box = {head_view.i16(36), head_view.i16(38), head_view.i16(40), head_view.i16(42)};
  // Judged further down, and only when glyf outlines are chosen, as a CFF face does not use it.
  const int16_t loca_format = head_view.i16(50);

  const ByteView maxp_view = parser.view(*maxp);
  if (!maxp_view.has(0, 6)) return unexpected(FontFailure::kDamagedTable);
  m.glyph_count = maxp_view.u16(4);
  if (m.glyph_count == 0) return unexpected(FontFailure::kDamagedTable);

  const ByteView hhea_view = parser.view(*hhea);
  if (!hhea_view.has(0, 36)) return unexpected(FontFailure::kDamagedTable);
  m.ascender = hhea_view.i16(4);
  m.descender = hhea_view.i16(6);
  m.line_gap = hhea_view.i16(8);
  m.horizontal_metric_count = hhea_view.u16(34);

  // Absence of this table is no error, and one that is too short is ignored. An out-of-range one
  // still sets the damage flag, which is tested after the outline tables are looked up.
  if (const auto os2 = parser.table(tag("OS/2"))) {
    const ByteView v = parser.view(*os2);
    if (v.has(0, 78)) {
      // The hhea values take precedence; these serve as a fallback when both of them are zero.
      if (m.ascender == 0 && m.descender == 0) {
        if (v.i16(68) != 0 || v.i16(70) != 0) {
          m.ascender = v.i16(68);
          m.descender = v.i16(70);
          m.line_gap = v.i16(72);
        } else {
          m.ascender = static_cast<int16_t>(v.u16(74));
          // This descent is stored as a positive distance below the baseline, while `descender` is
          // negative there: 200 becomes -200.
          m.descender = static_cast<int16_t>(-static_cast<int32_t>(v.u16(76)));
        }
      }
      // The two heights exist from version 2 of the table on, and the length is tested as well as
      // the version.
      if (v.u16(0) >= 2 && v.has(0, 90)) {
        m.x_height = v.i16(86);
        m.cap_height = v.i16(88);
      }
    }
  }

  if (const auto hmtx = parser.table(tag("hmtx"))) face.hmtx_ = *hmtx;
  if (const auto name = parser.table(tag("name"))) read_names(parser.view(*name), face.names_);
  if (const auto cmap = parser.table(tag("cmap"))) {
    face.cmap_table_ = *cmap;
    read_cmap(parser.view(*cmap), face.cmap_);
  }

  // Outlines: CFF for an OpenType-CFF face, else glyf with loca, else CFF.
  const auto glyf = parser.table(tag("glyf"));
  const auto loca = parser.table(tag("loca"));
  const auto cff = parser.table(tag("CFF "));
  // Also catches a bad range in any optional table requested since the first damage test.
  if (parser.damaged()) return unexpected(FontFailure::kDamagedTable);
  // A face with the OpenType-CFF signature uses CFF even if glyf and loca are present. With
  // another signature CFF is used only when one of those two is missing.
  const bool use_cff = cff && (file.u32(directory) == kOpenTypeCff || !(glyf && loca));
  if (use_cff) {
    face.outline_kind_ = OutlineKind::kCff;
    if (!FaceReader::read_cff(face, file, *cff)) return unexpected(FontFailure::kDamagedTable);
  } else if (glyf && loca) {
    face.outline_kind_ = OutlineKind::kTrueType;
    if (loca_format != 0 && loca_format != 1) return unexpected(FontFailure::kDamagedTable);
    face.glyf_ = *glyf;
    face.loca_ = *loca;
    face.long_loca_ = loca_format == 1;
  } else {
    return unexpected(FontFailure::kNoGlyphOutlines);
  }
  return face;
}

bool FontFace::has_table(std::string_view name) const {
  // Tags are four characters including padding, so CFF must be asked for with its trailing space.
  // The answer says that the table is listed, not that its range is valid.
  if (name.size() != 4) return false;
  uint32_t wanted = 0;
  for (char c : name) wanted = (wanted << 8) | static_cast<uint8_t>(c);
  for (const auto& entry : tables_)
    if (entry.first == wanted) return true;
  return false;
}

// Returns the first record, in file order, with this id, a Unicode encoding and text that
// converts. The record's language plays no part, and one that fails to convert gives way to the
// next.
std::optional<std::string> FontFace::name_text(uint16_t name_id) const {
  for (const NameRecord& record : names_) {
    if (record.name_id != name_id) continue;
    const bool usable =
        record.platform_id == 0 || (record.platform_id == 3 && record.encoding_id <= 1);
    if (!usable) continue;
    if (auto text = utf16be_to_utf8(record.bytes)) return text;
  }
  return std::nullopt;
}

std::optional<std::string> FontFace::family_name() const {
  // Name 16 is the family without the limit of four styles per family; many fonts have only name
  // 1.
  if (auto text = name_text(16)) return text;
  return name_text(1);
}

std::optional<std::string> FontFace::style_name() const {
  // The counterpart of family_name(): 17 goes with 16 and 2 with 1.
  if (auto text = name_text(17)) return text;
  return name_text(2);
}

std::optional<std::string> FontFace::full_name() const {
  return name_text(4);
}

std::optional<uint16_t> FontFace::glyph_index_in_subtable(std::size_t subtable,
                                                          uint32_t code) const {
  if (subtable >= cmap_.size()) return std::nullopt;
  const CmapSubtable& entry = cmap_[subtable];
  const ByteView table =
      ByteView(bytes_).slice(cmap_table_.offset, cmap_table_.length).tail(entry.offset);
  uint32_t glyph = 0;
  switch (entry.format) {
    case 0:
      glyph = lookup_format0(table, code);
      break;
    case 4:
      glyph = lookup_format4(table, code);
      break;
    case 6:
      glyph = lookup_format6(table, code);
      break;
    case 12:
      glyph = lookup_groups(table, code, false);
      break;
    case 13:
      glyph = lookup_groups(table, code, true);
      break;
    default:
      break;
  }
  // Glyph 0 is the missing-glyph shape, so it is reported as no mapping, which lets glyph_index()
  // try the next subtable. The upper test also makes the narrowing to 16 bits lossless.
  if (glyph == 0 || glyph >= metrics_.glyph_count) return std::nullopt;
  return static_cast<uint16_t>(glyph);
}

std::optional<uint16_t> FontFace::glyph_index(char32_t character) const {
  // Subtables are tried in file order, and the first that maps the character wins.
  for (std::size_t i = 0; i < cmap_.size(); ++i) {
    if (!cmap_[i].maps_unicode) continue;
    if (auto glyph = glyph_index_in_subtable(i, static_cast<uint32_t>(character))) return glyph;
  }
  return std::nullopt;
}

std::optional<uint16_t> FontFace::advance_width(uint16_t glyph) const {
  const uint16_t metric_count = metrics_.horizontal_metric_count;
  if (glyph >= metrics_.glyph_count || metric_count == 0) return std::nullopt;
  const ByteView hmtx = ByteView(bytes_).slice(hmtx_.offset, hmtx_.length);
  // Glyphs past the last full metric share its advance, as in fixed-width fonts: with 3 metrics,
  // glyph 10 reads entry 2 at byte 8.
  const std::size_t index = std::min<std::size_t>(glyph, metric_count - 1u);
  if (!hmtx.has(index * 4, 2)) return std::nullopt;
  return hmtx.u16(index * 4);
}

std::optional<int16_t> FontFace::left_side_bearing(uint16_t glyph) const {
  const uint16_t metric_count = metrics_.horizontal_metric_count;
  if (glyph >= metrics_.glyph_count || metric_count == 0) return std::nullopt;
  const ByteView hmtx = ByteView(bytes_).slice(hmtx_.offset, hmtx_.length);
  // Full metrics take four bytes with the bearing in the second half; after them come bare
  // two-byte bearings. With 3 metrics, glyph 1 is read at byte 6 and glyph 5 at 12 + 4 = 16.
  const std::size_t at = glyph < metric_count
                             ? static_cast<std::size_t>(glyph) * 4 + 2
                             : static_cast<std::size_t>(metric_count) * 4 +
                                   static_cast<std::size_t>(glyph - metric_count) * 2;
  if (!hmtx.has(at, 2)) return std::nullopt;
  return hmtx.i16(at);
}

std::optional<GlyphBox> FontFace::outline_glyph(uint16_t glyph, OutlineBuilder& builder) const {
  // The glyph number is checked against the face's count here, before either outline reader is
  // called.
  if (glyph >= metrics_.glyph_count) return std::nullopt;
  if (outline_kind_ == OutlineKind::kCff) return FaceReader::outline_cff(*this, glyph, builder);
  return FaceReader::outline_truetype(*this, glyph, builder);
}

}  // namespace brelvo::fonts
