// CFF outlines: the table's indexes and dictionaries are read when the face
// is opened; a glyph's Type 2 charstring is run (subroutines to a fixed
// depth, within an operator and a point budget) into a path buffer, and
// only a charstring run to its end is handed to the builder, as cubic
// contours.
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "fonts/face_reader.h"

namespace brelvo::fonts {

using detail::ByteView;

namespace {

// The glyph's own charstring runs at depth 0 and run() fails once depth exceeds this, so ten
// nested calls are allowed and the eleventh fails.
constexpr int kMaxSubroutineDepth = 10;
// Counts each step of the run loop, operands as well as operators, summed over all subroutine
// calls of one glyph. The depth limit alone would not bound the work, since nested subroutines can
// multiply each other.
constexpr int kMaxOperators = 1 << 20;
// Counted in single floats, two to a point. It is tested before each step, so one operator may
// overshoot it before the next step fails.
constexpr std::size_t kMaxPathCoordinates = 1u << 19;
constexpr std::size_t kMaxStack = 48;
constexpr std::size_t kMaxDictOperands = 48;
// font_dict_of() yields a one-byte dictionary number, so dictionaries beyond 256 could not be
// selected.
constexpr uint32_t kMaxFontDicts = 256;

using Index = FontFace::CffIndex;

// An INDEX at `at` of the table: its record and the offset just past it.
std::optional<std::pair<Index, std::size_t>> read_index(ByteView cff, uint32_t table_offset,
                                                        std::size_t at) {
  if (!cff.has(at, 2)) return std::nullopt;
  Index index;
  index.count = cff.u16(at);
  // An empty index is just its two count bytes, with no offset size and no offsets after it. The
  // record keeps count 0, which index_object() refuses for every i.
  if (index.count == 0) return std::pair{index, at + 2};
  if (!cff.has(at + 2, 1)) return std::nullopt;
  index.offset_size = cff.u8(at + 2);
  if (index.offset_size < 1 || index.offset_size > 4) return std::nullopt;
  const std::size_t offsets = at + 3;
  // There is one offset more than there are objects: object i spans offsets i to i + 1, and the
  // extra one marks the end of the last object.
  const std::size_t array_bytes = (static_cast<std::size_t>(index.count) + 1) * index.offset_size;
  if (!cff.has(offsets, array_bytes)) return std::nullopt;
  // Offsets count from 1, so the base is the byte before the data. With `at` 10, two objects and
  // one-byte offsets, the array covers 13 to 15, the base is 15, and offset 1 lands on byte 16. A
  // last offset of 6 then means five data bytes and an index ending at 21.
  const std::size_t data_base = offsets + array_bytes - 1;
  const uint32_t first = cff.offset(offsets, index.offset_size);
  const uint32_t last = cff.offset(offsets + array_bytes - index.offset_size, index.offset_size);
  // Just the outer two offsets are checked here. Those between are left to index_object(), which
  // tests each pair when the object is asked for.
  if (first != 1 || last < first || !cff.has(data_base, last)) return std::nullopt;
  // Both positions are kept from the start of the file, not of the table, because index_object()
  // is given a view that starts at the file's first byte.
  index.offsets = table_offset + static_cast<uint32_t>(offsets);
  index.offset = table_offset + static_cast<uint32_t>(data_base);
  return std::pair{index, data_base + last};
}

// Object `i` of an index, from the whole file; empty view when damaged.
std::optional<ByteView> index_object(ByteView file, const Index& index, uint32_t i) {
  if (i >= index.count) return std::nullopt;
  const std::size_t at = index.offsets + static_cast<std::size_t>(i) * index.offset_size;
  // Both offsets of the pair are read below, so both must be in range.
  if (!file.has(at, 2u * index.offset_size)) return std::nullopt;
  const uint32_t start = file.offset(at, index.offset_size);
  const uint32_t end = file.offset(at + index.offset_size, index.offset_size);
  // Equal offsets are valid and give a present but empty view; a damaged pair gives nothing at
  // all.
  if (start < 1 || end < start || !file.has(index.offset + std::size_t{start}, end - start))
    return std::nullopt;
  return file.slice(index.offset + std::size_t{start}, end - start);
}

// One dictionary operator with its operands.
struct DictEntry {
  int op = 0;  // 0..21, or 1200 + the second byte of an escaped operator
  double operands[kMaxDictOperands] = {};
  std::size_t count = 0;
};

// Calls `use` for every operator of a DICT; false when malformed. Real
// operands are read as 0: none of the operators read here takes one.
template <class Use>
bool parse_dict(ByteView dict, Use use) {
  // Operands come before their operator, so one entry is filled until an operator byte arrives,
  // handed to `use`, and reused. Old operand values stay in the array, which is why readers must
  // respect `count`.
  DictEntry entry;
  std::size_t at = 0;
  while (at < dict.size) {
    const uint8_t b0 = dict.u8(at);
    double value = 0;
    if (b0 <= 21) {
      entry.op = b0;
      ++at;
      if (b0 == 12) {
        if (!dict.has(at, 1)) return false;
        // The bytes 12 7 become 1207, which cannot collide with the one-byte operators 0 to 21.
        entry.op = 1200 + dict.u8(at++);
      }
      // A callback that returns false stops the parse, and the whole dictionary then counts as
      // malformed.
      if (!use(entry)) return false;
      entry.count = 0;
      continue;
    }
    if (b0 == 28) {
      if (!dict.has(at + 1, 2)) return false;
      value = dict.i16(at + 1);
      at += 3;
    } else if (b0 == 29) {
      if (!dict.has(at + 1, 4)) return false;
      value = dict.i32(at + 1);
      at += 5;
    } else if (b0 == 30) {
      // A real number is packed as half-bytes and ends at the first half-byte 0xF, in either half
      // of a byte. The digits are skipped, but an operand is still pushed, so the positions of its
      // neighbours stay right.
      ++at;
      bool ended = false;
      while (!ended && at < dict.size) {
        const uint8_t byte = dict.u8(at++);
        ended = (byte & 0x0F) == 0x0F || (byte >> 4) == 0x0F;
      }
      if (!ended) return false;
    } else if (b0 >= 32 && b0 <= 246) {
      // One byte covers -107 to 107; byte 139 is zero.
      value = b0 - 139;
      ++at;
    } else if (b0 >= 247 && b0 <= 254) {
      if (!dict.has(at + 1, 1)) return false;
      const int b1 = dict.u8(at + 1);
      // Two bytes continue where one byte stops: 247 0 is 108, 250 255 is 1131, 251 0 is -108 and
      // 254 255 is -1131.
      value = b0 <= 250 ? (b0 - 247) * 256 + b1 + 108 : -(b0 - 251) * 256 - b1 - 108;
      at += 2;
    } else {
      return false;
    }
    if (entry.count == kMaxDictOperands) return false;
    entry.operands[entry.count++] = value;
  }
  // Operands left over with no operator after them are ignored.
  return true;
}

// A non-negative whole operand that fits 32 bits.
std::optional<uint32_t> whole(const DictEntry& entry, std::size_t i) {
  // A missing operand is treated like an unusable one, so callers need no count test of their own.
  if (i >= entry.count) return std::nullopt;
  const double v = entry.operands[i];
  if (!(v >= 0) || v > 4294967295.0 || v != std::floor(v)) return std::nullopt;
  return static_cast<uint32_t>(v);
}

// The local subroutines of a Private DICT at [offset, offset + size) of
// the table; an empty index when it names none.
std::optional<Index> read_private(ByteView cff, uint32_t table_offset, uint32_t size,
                                  uint32_t offset) {
  // Nothing means damage, while an empty Index means the dictionary has no subroutines. With an
  // empty one, any local call in a charstring fails in CharstringRunner::call().
  if (!cff.has(offset, size)) return std::nullopt;
  std::optional<uint32_t> subrs;
  const bool ok = parse_dict(cff.slice(offset, size), [&](const DictEntry& e) {
    if (e.op == 19) {
      subrs = whole(e, 0);
      return subrs.has_value();
    }
    return true;
  });
  if (!ok) return std::nullopt;
  if (!subrs) return Index{};
  // The subroutine offset counts from the start of the Private DICT, not of the table: a
  // dictionary at 500 with operand 40 has its index at 540.
  const auto index = read_index(cff, table_offset, std::size_t{offset} + *subrs);
  if (!index) return std::nullopt;
  return index->first;
}

}  // namespace

// The header is followed by four indexes back to back, each found only from the end of the one
// before, so names and strings are read merely to get past them. Everything is gathered in locals
// and stored in `face.cff_` as the last step; a false return leaves that member untouched.
bool FaceReader::read_cff(FontFace& face, ByteView whole_file, FontFace::TableRange table) {
  // Objects are looked up through the file up to the table's end, so that
  // none reaches past the table.
  const ByteView file = whole_file.slice(0, std::size_t{table.offset} + table.length);
  const ByteView cff = file.slice(table.offset, table.length);
  if (!cff.has(0, 4) || cff.u8(0) != 1) return false;
  // The header states its own length, and the first index begins there.
  const std::size_t header = cff.u8(2);
  const auto names = read_index(cff, table.offset, header);
  if (!names) return false;
  const auto top_dicts = read_index(cff, table.offset, names->second);
  if (!top_dicts || top_dicts->first.count == 0) return false;
  const auto strings = read_index(cff, table.offset, top_dicts->second);
  if (!strings) return false;
  const auto globals = read_index(cff, table.offset, strings->second);
  if (!globals) return false;

  // Only the first top dictionary is used, even if the index holds more.
  const auto top = index_object(file, top_dicts->first, 0);
  if (!top) return false;
  std::optional<uint32_t> char_strings, private_size, private_offset, fd_array, fd_select;
  bool cid = false;
  // The charstring type operator may be absent, and Type 2 is its default; only an explicit other
  // value makes the table unusable here.
  bool type2 = true;
  const bool ok = parse_dict(*top, [&](const DictEntry& e) {
    switch (e.op) {
      case 17:
        char_strings = whole(e, 0);
        return char_strings.has_value();
      case 18:
        private_size = whole(e, 0);
        private_offset = whole(e, 1);
        return private_size && private_offset;
      case 1206:
        type2 = e.count == 1 && e.operands[0] == 2;
        return true;
      case 1230:
        // This operator marks a CID font, whose glyphs choose among several font dictionaries. Its
        // operands are not needed.
        cid = true;
        return true;
      case 1236:
        fd_array = whole(e, 0);
        return fd_array.has_value();
      case 1237:
        fd_select = whole(e, 0);
        return fd_select.has_value();
      default:
        return true;
    }
  });
  if (!ok || !type2 || !char_strings) return false;

  FontFace::CffData data;
  data.table_offset = table.offset;
  data.table_length = table.length;
  data.global_subrs = globals->first;
  // Unlike the subroutine offset in a Private DICT, this one counts from the start of the table.
  const auto charstring_index = read_index(cff, table.offset, *char_strings);
  if (!charstring_index || charstring_index->first.count == 0) return false;
  data.char_strings = charstring_index->first;

  if (cid) {
    if (!fd_array || !fd_select) return false;
    const auto dicts = read_index(cff, table.offset, *fd_array);
    if (!dicts || dicts->first.count == 0 || dicts->first.count > kMaxFontDicts) return false;
    for (uint32_t i = 0; i < dicts->first.count; ++i) {
      const auto dict = index_object(file, dicts->first, i);
      if (!dict) return false;
      std::optional<uint32_t> size, offset;
      if (!parse_dict(*dict, [&](const DictEntry& e) {
            if (e.op == 18) {
              size = whole(e, 0);
              offset = whole(e, 1);
              return size && offset;
            }
            return true;
          }))
        return false;
      FontFace::CffFontDict font_dict;
      // A font dictionary without a Private entry is still added, with an empty subroutine index.
      // Skipping it would shift the later ones away from the numbers font_dict_of() returns.
      if (size && offset) {
        const auto subrs = read_private(cff, table.offset, *size, *offset);
        if (!subrs) return false;
        font_dict.local_subrs = *subrs;
      }
      data.fd_array.push_back(font_dict);
    }
    // Only the format byte is tested here; font_dict_of() checks the rest for each glyph.
    if (!cff.has(*fd_select, 1)) return false;
    data.fd_select_format = cff.u8(*fd_select);
    if (data.fd_select_format != 0 && data.fd_select_format != 3) return false;
    // Kept as a file position. outline_cff() takes a non-zero value as the sign that local
    // subroutines come from `fd_array`.
    data.fd_select = table.offset + *fd_select;
  } else if (private_size && private_offset) {
    const auto subrs = read_private(cff, table.offset, *private_size, *private_offset);
    if (!subrs) return false;
    data.local_subrs = *subrs;
  }
  face.cff_ = std::move(data);
  return true;
}

namespace {

// The font dictionary of a glyph in a CID font; nothing when damaged.
std::optional<uint32_t> font_dict_of(ByteView file, const FontFace::CffData& cff, uint16_t glyph) {
  const std::size_t at = cff.fd_select;
  // Format 0 holds one dictionary number per glyph after the format byte, so glyph 5 is read at
  // `at` + 6.
  if (cff.fd_select_format == 0) {
    if (!file.has(at + 1 + glyph, 1)) return std::nullopt;
    return file.u8(at + 1 + glyph);
  }
  if (!file.has(at + 1, 2)) return std::nullopt;
  const std::size_t ranges = file.u16(at + 1);
  // The extra two bytes are the closing sentinel. With two ranges the records start at `at` + 3
  // and `at` + 6 and the sentinel is at `at` + 9, so reading `range + 3` below stays within the
  // tested bytes even for the last range.
  if (ranges == 0 || !file.has(at + 3, ranges * 3 + 2)) return std::nullopt;
  for (std::size_t i = 0; i < ranges; ++i) {
    const std::size_t range = at + 3 + i * 3;
    const uint16_t first = file.u16(range);
    const uint16_t next = file.u16(range + 3);  // the next range's first glyph, or the sentinel
    if (glyph >= first && glyph < next) return file.u8(range + 2);
  }
  return std::nullopt;
}

// Charstrings store subroutine numbers minus this bias, so that short negative operands are used
// too. With 200 subroutines, operand -107 names number 0 and operand -7 names number 100.
uint32_t subroutine_bias(uint32_t count) {
  if (count < 1240) return 107;
  if (count < 33900) return 1131;
  return 32768;
}

// The path of one charstring, kept until the run is known to be whole.
class PathRecorder {
 public:
  // Each verb owns a fixed number of floats in `coords_`: two for a move or a line, six for a
  // cubic, none for a close. replay() relies on this to stay in step.
  enum Verb : uint8_t { kMove, kLine, kCubic, kClose };

  bool full() const { return coords_.size() > kMaxPathCoordinates; }

  void move_to(double x, double y) {
    // A move ends the contour before it, since charstrings have no closing operator between
    // contours.
    close_contour();
    start_x_ = x;
    start_y_ = y;
    pen_x_ = x;
    pen_y_ = y;
    open_ = true;
    verbs_.push_back(kMove);
    push(x, y);
  }
  void line_to(double x, double y) {
    // Drawing before any move starts a contour at the pen, which is then the origin. It also
    // guarantees that the first recorded verb is a move.
    ensure_open();
    verbs_.push_back(kLine);
    push(x, y);
    pen_x_ = x;
    pen_y_ = y;
  }
  void curve_to(double x1, double y1, double x2, double y2, double x, double y) {
    ensure_open();
    verbs_.push_back(kCubic);
    push(x1, y1);
    push(x2, y2);
    push(x, y);
    pen_x_ = x;
    pen_y_ = y;
  }
  // Ends an open contour with a straight side back to its start point.
  void close_contour() {
    // Closing twice is harmless: after `endchar` has closed the contour, the second call from
    // outline_cff() does nothing.
    if (!open_) return;
    if (pen_x_ != start_x_ || pen_y_ != start_y_) {
      verbs_.push_back(kLine);
      push(start_x_, start_y_);
    }
    verbs_.push_back(kClose);
    open_ = false;
  }

  // Sends the recorded verbs to the builder and returns their box. Nothing is returned for a path
  // with no verbs, such as a blank glyph, as well as for one with a coordinate that is not finite.
  std::optional<GlyphBox> replay(OutlineBuilder& builder) const {
    if (verbs_.empty()) return std::nullopt;
    // All coordinates are tested before the first builder call, so a bad one near the end cannot
    // leave the builder with half a glyph.
    for (float c : coords_)
      if (!std::isfinite(c)) return std::nullopt;
    double x_min = coords_[0], x_max = coords_[0], y_min = coords_[1], y_max = coords_[1];
    for (std::size_t i = 0; i < coords_.size(); i += 2) {
      // Control points are included, so the box can be larger than the curve. For heights 0, 100,
      // 100, 0 the curve peaks at 75, but y_max becomes 100.
      x_min = std::min<double>(x_min, coords_[i]);
      x_max = std::max<double>(x_max, coords_[i]);
      y_min = std::min<double>(y_min, coords_[i + 1]);
      y_max = std::max<double>(y_max, coords_[i + 1]);
    }
    const float* c = coords_.data();
    for (uint8_t verb : verbs_) {
      switch (verb) {
        case kMove:
          builder.move_to(c[0], c[1]);
          c += 2;
          break;
        case kLine:
          builder.line_to(c[0], c[1]);
          c += 2;
          break;
        case kCubic:
          builder.curve_to(c[0], c[1], c[2], c[3], c[4], c[5]);
          c += 6;
          break;
        default:
          builder.close();
          break;
      }
    }
    return round_box_outwards(x_min, y_min, x_max, y_max);
  }

 private:
  void ensure_open() {
    if (!open_) move_to(pen_x_, pen_y_);
  }
  void push(double x, double y) {
    coords_.push_back(static_cast<float>(x));
    coords_.push_back(static_cast<float>(y));
  }

  std::vector<uint8_t> verbs_;
  std::vector<float> coords_;
  double start_x_ = 0, start_y_ = 0, pen_x_ = 0, pen_y_ = 0;
  bool open_ = false;
};

// kGoOn hands control back to the caller of a subroutine, which carries on after its call. kEnd
// and kFail pass up through all nested calls and stop the glyph.
enum class Run { kGoOn, kEnd, kFail };

// Runs one glyph. The operand stack, stem count, width flag, current point and step count are
// shared by the charstring and its subroutines, so a new glyph needs a new runner.
class CharstringRunner {
 public:
  CharstringRunner(ByteView file, const Index& globals, const Index& locals, PathRecorder& path)
      : file_(file), globals_(globals), locals_(locals), path_(path) {}

  Run run(ByteView code, int depth) {
    if (depth > kMaxSubroutineDepth) return Run::kFail;
    std::size_t at = 0;
    while (at < code.size) {
      // Tested before each step, subroutines included, so a small charstring that expands hugely
      // stops here.
      if (++operators_ > kMaxOperators || path_.full()) return Run::kFail;
      const uint8_t b0 = code.u8(at++);
      // Every byte from 32 up starts a number; 28 is the one number code among the operators.
      if (b0 >= 32 || b0 == 28) {
        double value = 0;
        if (b0 == 28) {
          if (!code.has(at, 2)) return Run::kFail;
          value = code.i16(at);
          at += 2;
        } else if (b0 <= 246) {
          value = b0 - 139;
        } else if (b0 <= 254) {
          if (!code.has(at, 1)) return Run::kFail;
          const int b1 = code.u8(at++);
          value = b0 <= 250 ? (b0 - 247) * 256 + b1 + 108 : -(b0 - 251) * 256 - b1 - 108;
        } else {
          if (!code.has(at, 4)) return Run::kFail;
          // A 16.16 fixed-point value: the integer 98304 becomes 1.5. In a DICT the same lead byte
          // is rejected.
          value = code.i32(at) / 65536.0;
          at += 4;
        }
        if (sp_ == kMaxStack) return Run::kFail;
        stack_[sp_++] = value;
        continue;
      }
      Run outcome = Run::kGoOn;
      if (b0 == 12) {
        if (!code.has(at, 1)) return Run::kFail;
        outcome = escaped(code.u8(at++));
      } else if (b0 == 19 || b0 == 20) {  // hintmask, cntrmask
        // Operands still waiting here are stem hints written without their own operator. They must
        // be counted before the mask is measured.
        take_width(sp_ % 2 == 1);
        stems_ += (sp_ - base_) / 2;
        clear();
        // One bit per stem, rounded up to whole bytes: 10 stems take 2 bytes. A wrong stem count
        // would make the loop read mask bytes as operators.
        const std::size_t mask = (stems_ + 7) / 8;
        if (!code.has(at, mask)) return Run::kFail;
        at += mask;
      } else if (b0 == 10 || b0 == 29) {  // callsubr, callgsubr
        // The stack is left alone around a call, so a subroutine can use operands pushed by its
        // caller and leave results behind.
        outcome = call(b0 == 10 ? locals_ : globals_, depth);
      } else if (b0 == 11) {  // return
        return Run::kGoOn;
      } else {
        outcome = operate(b0);
      }
      if (outcome != Run::kGoOn) return outcome;
    }
    // Running off the end acts like `return`. At depth 0 outline_cff() accepts it as a finished
    // glyph.
    return Run::kGoOn;
  }

 private:
  std::size_t args() const { return sp_ - base_; }
  double arg(std::size_t i) const { return stack_[base_ + i]; }
  // Resetting `base_` as well makes the width offset last for a single operator.
  void clear() {
    sp_ = 0;
    base_ = 0;
  }
  // The first stack-clearing operator may carry the advance width first.
  void take_width(bool has_width) {
    // For `50 10 20 rmoveto` there is one operand too many, so `base_` becomes 1 and arg(0) is 10.
    // The flag is set even when no width was present; otherwise a surplus operand later on could
    // be mistaken for one.
    if (!width_seen_ && has_width) base_ = 1;
    width_seen_ = true;
  }

  Run call(const Index& subrs, int depth) {
    if (sp_ == 0) return Run::kFail;
    const double number = stack_[--sp_] + subroutine_bias(subrs.count);
    // Written as a negated comparison so that NaN fails too. With an empty index no number passes.
    if (!(number >= 0) || number >= subrs.count) return Run::kFail;
    const auto code = index_object(file_, subrs, static_cast<uint32_t>(number));
    if (!code) return Run::kFail;
    // kEnd from inside the subroutine is returned unchanged, so an `endchar` there ends the whole
    // glyph.
    return run(*code, depth + 1);
  }

  void line(double dx, double dy) {
    x_ += dx;
    y_ += dy;
    path_.line_to(x_, y_);
  }
  void curve(double dx1, double dy1, double dx2, double dy2, double dx3, double dy3) {
    // Each pair of deltas is relative to the point just before it, not to the start of the curve.
    const double x1 = x_ + dx1, y1 = y_ + dy1;
    const double x2 = x1 + dx2, y2 = y1 + dy2;
    x_ = x2 + dx3;
    y_ = y2 + dy3;
    path_.curve_to(x1, y1, x2, y2, x_, y_);
  }

  Run operate(uint8_t op) {
    // Taken before take_width() can move `base_`, so operators that may carry a width must call
    // args() again rather than use `n`.
    const std::size_t n = args();
    switch (op) {
      case 1:   // hstem
      case 3:   // vstem
      case 18:  // hstemhm
      case 23:  // vstemhm
        take_width(sp_ % 2 == 1);
        // The total runs over the whole glyph and sets the length of every later hint mask. The
        // hint positions themselves are not used.
        stems_ += args() / 2;
        break;
      case 21:  // rmoveto
        take_width(sp_ > 2);
        if (args() < 2) return Run::kFail;
        x_ += arg(0);
        y_ += arg(1);
        path_.move_to(x_, y_);
        break;
      case 22:  // hmoveto
      case 4:   // vmoveto
        take_width(sp_ > 1);
        if (args() < 1) return Run::kFail;
        (op == 22 ? x_ : y_) += arg(0);
        path_.move_to(x_, y_);
        break;
      case 5:  // rlineto
        if (n < 2 || n % 2 != 0) return Run::kFail;
        for (std::size_t i = 0; i < n; i += 2) line(arg(i), arg(i + 1));
        break;
      case 6:  // hlineto
      case 7:  // vlineto
      {
        if (n < 1) return Run::kFail;
        bool horizontal = op == 6;
        // Directions alternate, beginning with the operator's own: `hlineto` with three operands
        // draws across, up or down, then across.
        for (std::size_t i = 0; i < n; ++i, horizontal = !horizontal)
          horizontal ? line(arg(i), 0) : line(0, arg(i));
        break;
      }
      case 8:  // rrcurveto
        if (n < 6 || n % 6 != 0) return Run::kFail;
        for (std::size_t i = 0; i < n; i += 6)
          curve(arg(i), arg(i + 1), arg(i + 2), arg(i + 3), arg(i + 4), arg(i + 5));
        break;
      case 24:  // rcurveline
        if (n < 8 || (n - 2) % 6 != 0) return Run::kFail;
        // Stops before the last pair, which is the line. With 14 operands the curves start at 0
        // and 6, and the line takes 12 and 13.
        for (std::size_t i = 0; i + 2 < n; i += 6)
          curve(arg(i), arg(i + 1), arg(i + 2), arg(i + 3), arg(i + 4), arg(i + 5));
        line(arg(n - 2), arg(n - 1));
        break;
      case 25:  // rlinecurve
      {
        if (n < 8 || (n - 6) % 2 != 0) return Run::kFail;
        std::size_t i = 0;
        // Lines are drawn until six operands remain for the curve. With 10 operands the lines
        // start at 0 and 2 and the curve at 4.
        for (; i + 6 < n; i += 2) line(arg(i), arg(i + 1));
        curve(arg(i), arg(i + 1), arg(i + 2), arg(i + 3), arg(i + 4), arg(i + 5));
        break;
      }
      case 26:  // vvcurveto
      case 27:  // hhcurveto
      {
        // The remainder is 1 when an extra operand leads, and it then doubles as the index of the
        // first curve. With 9 operands arg(0) is the extra and the curves start at 1 and 5.
        std::size_t i = n % 4;
        if (n < 4 || i > 1) return Run::kFail;
        double first = i == 1 ? arg(0) : 0;
        for (; i < n; i += 4) {
          if (op == 27)
            curve(arg(i), first, arg(i + 1), arg(i + 2), arg(i + 3), 0);
          else
            curve(first, arg(i), arg(i + 1), arg(i + 2), 0, arg(i + 3));
          // The extra operand bends the start of the first curve; later curves start straight
          // along the axis.
          first = 0;
        }
        break;
      }
      case 30:  // vhcurveto
      case 31:  // hvcurveto
      {
        if (n < 4 || (n % 4 != 0 && n % 4 != 1)) return Run::kFail;
        bool horizontal = op == 31;
        for (std::size_t i = 0; i + 4 <= n; i += 4, horizontal = !horizontal) {
          // Curves normally end at right angles to the direction they started in. A fifth operand
          // left for the final curve supplies the other end delta: with 9 operands the second
          // curve starts at 4 and takes arg(8).
          const double last = (n - i == 5) ? arg(i + 4) : 0;
          if (horizontal)
            curve(arg(i), 0, arg(i + 1), arg(i + 2), last, arg(i + 3));
          else
            curve(0, arg(i), arg(i + 1), arg(i + 2), arg(i + 3), last);
        }
        break;
      }
      case 14:  // endchar
        take_width(sp_ == 1 || sp_ == 5);
        // Four more operands are the accented-character form, which this
        // reader does not assemble.
        if (args() != 0) return Run::kFail;
        path_.close_contour();
        return Run::kEnd;
      default:
        return Run::kFail;
    }
    // Reached by all operators that draw or declare stems. A stack left uncleared would feed old
    // operands to the next operator.
    clear();
    return Run::kGoOn;
  }

  Run escaped(uint8_t op) {
    const std::size_t n = args();
    switch (op) {
      case 35:  // flex
        // The thirteenth operand is the flex depth. It is required but not used, because a flex is
        // drawn as its two curves in every case.
        if (n != 13) return Run::kFail;
        curve(arg(0), arg(1), arg(2), arg(3), arg(4), arg(5));
        curve(arg(6), arg(7), arg(8), arg(9), arg(10), arg(11));
        break;
      case 34:  // hflex
        if (n != 7) return Run::kFail;
        curve(arg(0), 0, arg(1), arg(2), arg(3), 0);
        // Negating arg(2) brings the curve back to the height at which the flex began.
        curve(arg(4), 0, arg(5), -arg(2), arg(6), 0);
        break;
      case 36:  // hflex1
        if (n != 9) return Run::kFail;
        curve(arg(0), arg(1), arg(2), arg(3), arg(4), 0);
        // The last vertical delta cancels the earlier ones, so the end point is level with the
        // start.
        curve(arg(5), 0, arg(6), arg(7), arg(8), -(arg(1) + arg(3) + arg(7)));
        break;
      case 37:  // flex1
      {
        if (n != 11) return Run::kFail;
        // Sums the first five vectors. The last operand belongs to the axis that travelled
        // further, and the other axis returns to its start: with dx 50 and dy 3 the final delta is
        // (arg(10), -3).
        const double dx = arg(0) + arg(2) + arg(4) + arg(6) + arg(8);
        const double dy = arg(1) + arg(3) + arg(5) + arg(7) + arg(9);
        curve(arg(0), arg(1), arg(2), arg(3), arg(4), arg(5));
        if (std::fabs(dx) > std::fabs(dy))
          curve(arg(6), arg(7), arg(8), arg(9), arg(10), -dy);
        else
          curve(arg(6), arg(7), arg(8), arg(9), -dx, arg(10));
        break;
      }
      default:
        return arithmetic(op);
    }
    clear();
    return Run::kGoOn;
  }

  // The arithmetic and storage operators: they work on the stack and do
  // not clear it. `random` is refused: its answer would differ per run.
  Run arithmetic(uint8_t op) {
    // The top of the stack is the right-hand operand, so two-operand cases pop `b` before `a`: `7
    // 2 sub` gives 5.
    auto pop = [&](double& v) {
      if (sp_ <= base_) return false;
      v = stack_[--sp_];
      return true;
    };
    auto push = [&](double v) {
      if (sp_ == kMaxStack) return false;
      stack_[sp_++] = v;
      return true;
    };
    double a = 0, b = 0, c = 0, d = 0;
    switch (op) {
      case 3:  // and
        return pop(b) && pop(a) && push(a != 0 && b != 0) ? Run::kGoOn : Run::kFail;
      case 4:  // or
        return pop(b) && pop(a) && push(a != 0 || b != 0) ? Run::kGoOn : Run::kFail;
      case 5:  // not
        return pop(a) && push(a == 0) ? Run::kGoOn : Run::kFail;
      case 9:  // abs
        return pop(a) && push(std::fabs(a)) ? Run::kGoOn : Run::kFail;
      case 10:  // add
        return pop(b) && pop(a) && push(a + b) ? Run::kGoOn : Run::kFail;
      case 11:  // sub
        return pop(b) && pop(a) && push(a - b) ? Run::kGoOn : Run::kFail;
      case 12:  // div
        return pop(b) && pop(a) && b != 0 && push(a / b) ? Run::kGoOn : Run::kFail;
      case 14:  // neg
        return pop(a) && push(-a) ? Run::kGoOn : Run::kFail;
      case 15:  // eq
        return pop(b) && pop(a) && push(a == b) ? Run::kGoOn : Run::kFail;
      case 18:  // drop
        return pop(a) ? Run::kGoOn : Run::kFail;
      case 20:  // put
      {
        // `b` is the cell and `a` the value. The range test comes before the conversion to an
        // index, and a fraction is cut off. Cells start at zero and keep their values across
        // subroutines.
        if (!pop(b) || !pop(a) || !(b >= 0) || b >= 32) return Run::kFail;
        transient_[static_cast<std::size_t>(b)] = a;
        return Run::kGoOn;
      }
      case 21:  // get
        if (!pop(a) || !(a >= 0) || a >= 32) return Run::kFail;
        return push(transient_[static_cast<std::size_t>(a)]) ? Run::kGoOn : Run::kFail;
      case 22:  // ifelse
        // For `a b c d` the result is `a` when c <= d, else `b`.
        return pop(d) && pop(c) && pop(b) && pop(a) && push(c <= d ? a : b) ? Run::kGoOn
                                                                            : Run::kFail;
      case 24:  // mul
        return pop(b) && pop(a) && push(a * b) ? Run::kGoOn : Run::kFail;
      case 26:  // sqrt
        return pop(a) && a >= 0 && push(std::sqrt(a)) ? Run::kGoOn : Run::kFail;
      case 27:  // dup
        return pop(a) && push(a) && push(a) ? Run::kGoOn : Run::kFail;
      case 28:  // exch
        return pop(b) && pop(a) && push(b) && push(a) ? Run::kGoOn : Run::kFail;
      case 29:  // index
      {
        if (!pop(a)) return Run::kFail;
        const std::size_t depth = args();
        if (depth == 0) return Run::kFail;
        // A negative index copies the top element. One at or past the depth becomes `depth`, which
        // the next test refuses. With 5 6 7 on the stack, index 2 copies 5.
        std::size_t back =
            a < 0 ? 0 : (a >= static_cast<double>(depth) ? depth : static_cast<std::size_t>(a));
        if (back >= depth) return Run::kFail;
        return push(stack_[sp_ - 1 - back]) ? Run::kGoOn : Run::kFail;
      }
      case 30:  // roll
      {
        if (!pop(b) || !pop(a)) return Run::kFail;
        if (!(a >= 1) || a > static_cast<double>(args()) || !std::isfinite(b)) return Run::kFail;
        const std::size_t count = static_cast<std::size_t>(a);
        // The remainder is taken while still a double, so a huge shift is reduced below the count
        // before it is converted to long.
        const long shift = static_cast<long>(std::fmod(b, static_cast<double>(count)));
        // Turns a negative shift into the equal positive one: for three elements, -1 becomes 2.
        const std::size_t by =
            static_cast<std::size_t>((shift % static_cast<long>(count) + static_cast<long>(count)) %
                                     static_cast<long>(count));
        double rolled[kMaxStack];
        const std::size_t from = sp_ - count;
        // A positive shift moves towards the top: x y z rolled by 1 becomes z x y. The second
        // array is needed because writing in place would overwrite values not yet moved.
        for (std::size_t i = 0; i < count; ++i) rolled[(i + by) % count] = stack_[from + i];
        for (std::size_t i = 0; i < count; ++i) stack_[from + i] = rolled[i];
        return Run::kGoOn;
      }
      default:
        return Run::kFail;
    }
  }

  ByteView file_;
  // The indexes and the recorder are held by reference and must outlive the runner.
  const Index& globals_;
  const Index& locals_;
  PathRecorder& path_;
  double stack_[kMaxStack] = {};
  double transient_[32] = {};
  std::size_t sp_ = 0;
  std::size_t base_ = 0;  // 1 while the first operand is the advance width
  std::size_t stems_ = 0;
  bool width_seen_ = false;
  double x_ = 0, y_ = 0;
  int operators_ = 0;
};

}  // namespace

std::optional<GlyphBox> FaceReader::outline_cff(const FontFace& face, uint16_t glyph,
                                                OutlineBuilder& builder) {
  const FontFace::CffData& cff = face.cff_;
  // Index positions count from the start of the file, so the view starts there too and stops at
  // the table's end.
  const ByteView file =
      ByteView(face.bytes_).slice(0, std::size_t{cff.table_offset} + cff.table_length);
  const auto code = index_object(file, cff.char_strings, glyph);
  if (!code) return std::nullopt;
  const Index* locals = &cff.local_subrs;
  if (cff.fd_select != 0) {
    const auto dict = font_dict_of(file, cff, glyph);
    // The number comes straight from the font and may exceed the dictionaries that were read.
    if (!dict || *dict >= cff.fd_array.size()) return std::nullopt;
    locals = &cff.fd_array[*dict].local_subrs;
  }
  PathRecorder path;
  CharstringRunner runner(file, cff.global_subrs, *locals, path);
  // The builder has not been called yet, so a failed run leaves it as it was. Both kEnd and kGoOn
  // count as success.
  if (runner.run(*code, 0) == Run::kFail) return std::nullopt;
  // Needed when the charstring stopped without `endchar`, which would have closed the last
  // contour.
  path.close_contour();
  return path.replay(builder);
}

}  // namespace brelvo::fonts
