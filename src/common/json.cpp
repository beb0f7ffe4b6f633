#include "common/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <vector>

namespace brelvo::json {
namespace {

// An input iterator that publishes how far the parser has read, so that
// failures raised by the tree builder can name a position too.
struct TrackingIterator {
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  const char* at;
  const char** reached;

  reference operator*() const { return *at; }
  TrackingIterator& operator++() {
    ++at;
    *reached = at;
    return *this;
  }
  TrackingIterator operator++(int) {
    TrackingIterator old = *this;
    ++*this;
    return old;
  }
  bool operator==(const TrackingIterator& other) const { return at == other.at; }
  bool operator!=(const TrackingIterator& other) const { return at != other.at; }
};

std::string position_suffix(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  std::size_t line = 1, column = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// nlohmann's texts read "[json.exception.parse_error.101] parse error at
// line 1, column 2: syntax error ..." or "[json.exception.out_of_range.406]
// number overflow parsing '1e400'": the reason alone is kept, without the
// library's name for it or the position (which is added in our own form).
std::string without_exception_name(std::string_view what) {
  if (what.rfind("[json.exception.", 0) == 0) {
    auto close = what.find("] ");
    if (close != std::string_view::npos) what.remove_prefix(close + 2);
  }
  if (what.rfind("parse error", 0) == 0) {
    auto colon = what.find(": ");
    if (colon != std::string_view::npos) what.remove_prefix(colon + 2);
  }
  return std::string(what);
}

// Builds the value tree, refusing too deep nesting and, when asked,
// repeated member names.
class TreeBuilder {
 public:
  TreeBuilder(ParseOptions options) : options_(options) {}

  bool null() { return flush_bytes() && put(Json(nullptr)); }
  bool boolean(bool v) { return flush_bytes() && put(Json(v)); }
  bool number_integer(Json::number_integer_t v) { return flush_bytes() && put(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) {
    if (collecting_bytes_ && v <= 255) {
      bytes_.push_back(static_cast<std::uint8_t>(v));
      return true;
    }
    return flush_bytes() && put(Json(v));
  }
  bool number_float(Json::number_float_t v, const std::string&) {
    return flush_bytes() && put(Json(v));
  }
  bool string(std::string& v) { return flush_bytes() && put(Json(std::move(v))); }
  bool binary(Json::binary_t&) { return fail("binary values are not JSON"); }

  bool start_object(std::size_t) { return flush_bytes() && open(Json::object()); }
  bool start_array(std::size_t) {
    if (!flush_bytes()) return false;
    if (options_.byte_arrays_as_binary && stack_.size() == 2 && stack_[1]->is_object() &&
        stack_[0]->is_object() && pending_key_ == "bytes") {
      // Held back until an element shows whether it is a byte array.
      collecting_bytes_ = true;
      bytes_.clear();
      return true;
    }
    return open(Json::array());
  }
  bool end_object() { return close(); }
  bool end_array() {
    if (collecting_bytes_) {
      collecting_bytes_ = false;
      return put(Json::binary(std::move(bytes_)));
    }
    return close();
  }

  bool key(std::string& name) {
    Json& object = *stack_.back();
    if (options_.refuse_duplicates && object.contains(name)) {
      return fail("duplicate field `" + name + "`");
    }
    pending_key_ = std::move(name);
    return true;
  }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) {
    error_ = without_exception_name(e.what());
    error_offset_ = position > 0 ? position - 1 : 0;
    has_offset_ = true;
    return false;
  }

  Json take() { return std::move(root_); }
  const std::string& error() const { return error_; }
  bool has_offset() const { return has_offset_; }
  std::size_t error_offset() const { return error_offset_; }

 private:
  bool fail(std::string text) {
    error_ = std::move(text);
    return false;
  }

  Json* place(Json&& v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(v));
      return &parent.back();
    }
    Json& slot = parent[pending_key_];
    slot = std::move(v);
    return &slot;
  }

  bool put(Json&& v) {
    place(std::move(v));
    return true;
  }

  bool open(Json&& container) {
    if (static_cast<int>(stack_.size()) >= options_.max_depth) {
      return fail("recursion limit exceeded");
    }
    stack_.push_back(place(std::move(container)));
    return true;
  }

  bool close() {
    stack_.pop_back();
    return true;
  }

  // An element that is no byte: the array collected so far becomes an
  // ordinary array, and reading goes on in it.
  bool flush_bytes() {
    if (!collecting_bytes_) return true;
    collecting_bytes_ = false;
    Json array = Json::array();
    array.get_ref<Json::array_t&>().reserve(bytes_.size() + 1);
    for (std::uint8_t b : bytes_) array.push_back(static_cast<Json::number_unsigned_t>(b));
    bytes_ = {};
    return open(std::move(array));
  }

  ParseOptions options_;
  Json root_;
  std::vector<Json*> stack_;
  std::string pending_key_;
  bool collecting_bytes_ = false;
  std::vector<std::uint8_t> bytes_;
  std::string error_;
  std::size_t error_offset_ = 0;
  bool has_offset_ = false;
};

// Writes the shortest round-trip digits of a finite value into `buffer`
// and returns the end. Exponents are written without "+" or leading zeros.
template <class F>
char* write_float(char* buffer, char* limit, F value) {
  F magnitude = std::fabs(value);
  if (magnitude != 0 && (magnitude < F(1e-4) || magnitude >= F(1e16))) {
    char* end = std::to_chars(buffer, limit, value, std::chars_format::scientific).ptr;
    char* e = std::find(buffer, end, 'e');
    char* digits = e + 1;
    bool negative = digits < end && *digits == '-';
    if (digits < end && (*digits == '+' || *digits == '-')) ++digits;
    while (digits + 1 < end && *digits == '0') ++digits;
    char* out = e + 1;
    if (negative) *out++ = '-';
    return std::copy(digits, end, out);
  }
  char* end = std::to_chars(buffer, limit, value, std::chars_format::fixed).ptr;
  if (std::find(buffer, end, '.') == end) {
    *end++ = '.';
    *end++ = '0';
  }
  return end;
}

template <class F>
void append_float(std::string& out, F value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char buffer[64];
  out.append(buffer, write_float(buffer, buffer + sizeof buffer - 2, value));
}

template <class F>
std::string format_float(F value) {
  std::string out;
  append_float(out, value);
  return out;
}

void append_escaped_debug(std::string& out, std::string_view text) {
  static const char* hex = "0123456789abcdef";
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += "\\u{";
          if (c >= 0x10) out += hex[c >> 4];
          out += hex[c & 15];
          out += '}';
        } else {
          out += static_cast<char>(c);
        }
    }
  }
}

Expected<Json> parse_whole(std::string_view text, ParseOptions options) {
  TreeBuilder builder(options);
  const char* reached = text.data();
  TrackingIterator first{text.data(), &reached};
  TrackingIterator last{text.data() + text.size(), &reached};
  bool ok = false;
  try {
    ok = Json::sax_parse(first, last, &builder, nlohmann::detail::input_format_t::json, true);
  } catch (const std::exception& e) {
    return unexpected(without_exception_name(e.what()));
  }
  if (ok) return builder.take();
  std::size_t offset = builder.has_offset() ? builder.error_offset()
                                            : static_cast<std::size_t>(reached - text.data());
  std::string message = builder.error();
  // nlohmann already names the position in its own syntax errors.
  auto at = message.find(" at line ");
  if (builder.has_offset() && at == std::string::npos)
    return unexpected(message + position_suffix(text, offset));
  if (builder.has_offset()) return unexpected(message);
  return unexpected(message + position_suffix(text, offset));
}

// Long texts without escapes (a picture's Base64 above all) can make up
// nearly all of a request, and the reader takes a string apart byte by
// byte. They are cut out before reading, each left as a short stand-in
// ("\u0000" and its number), and put back into the tree afterwards. The
// stand-ins are told apart by their leading NUL, which no text of a
// request without "\u0000" can hold; texts before a ":" are names and stay.
constexpr std::size_t kLongTextBytes = 4096;

struct CutTexts {
  std::string reduced;
  std::vector<std::string_view> texts;
};

bool names_a_member(std::string_view text, std::size_t after) {
  while (after < text.size() && (text[after] == ' ' || text[after] == '\t' || text[after] == '\n' ||
                                 text[after] == '\r')) {
    ++after;
  }
  return after < text.size() && text[after] == ':';
}

// A text that holds "\u0000" itself is read whole. The cut texts hold no
// backslash, so only what is left between them needs looking at.
std::optional<CutTexts> cut_long_texts(std::string_view text) {
  if (text.size() < kLongTextBytes) return std::nullopt;
  const auto holds_stand_in_mark = [](std::string_view piece) {
    return piece.find("\\u0000") != std::string_view::npos;
  };
  CutTexts cut;
  std::size_t copied = 0;
  // Outside strings a quote always opens one: no other token holds quotes.
  for (std::size_t open = text.find('"'); open != std::string_view::npos;
       open = text.find('"', open)) {
    bool plain = true;
    std::size_t close = open + 1;
    while (true) {
      close = plain_text_end(text, close);
      if (close >= text.size() || text[close] == '"') break;
      plain = false;
      close += text[close] == '\\' ? 2 : 1;
    }
    if (close >= text.size()) break;  // unterminated: the reader reports it
    if (plain && close - open - 1 >= kLongTextBytes && !names_a_member(text, close + 1)) {
      if (holds_stand_in_mark(text.substr(copied, open + 1 - copied))) return std::nullopt;
      cut.reduced.append(text.substr(copied, open + 1 - copied));
      cut.reduced += "\\u0000" + std::to_string(cut.texts.size());
      cut.texts.push_back(text.substr(open + 1, close - open - 1));
      copied = close;
    }
    open = close + 1;
  }
  if (cut.texts.empty() || holds_stand_in_mark(text.substr(copied))) return std::nullopt;
  cut.reduced.append(text.substr(copied));
  return cut;
}

void put_back_long_texts(Json& value, const std::vector<std::string_view>& texts) {
  if (value.is_string()) {
    const auto& stand_in = value.get_ref<const std::string&>();
    if (stand_in.empty() || stand_in[0] != '\0') return;
    value = std::string(texts[std::stoul(stand_in.substr(1))]);
  } else if (value.is_structured()) {
    for (auto& item : value) put_back_long_texts(item, texts);
  }
}

bool outside_plain_text(unsigned char c) {
  return (c < 0x20) | (c >= 0x7f) | (c == '"') | (c == '\\');
}

}  // namespace

// Blocks of a fixed size without a branch per byte, which compilers turn
// into vector code; the byte itself is found in the block that has one.
std::size_t plain_text_end(std::string_view text, std::size_t from) {
  constexpr std::size_t kBlock = 64;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t at = from;
  for (; at + kBlock <= text.size(); at += kBlock) {
    std::uint8_t special = 0;
    for (std::size_t i = 0; i < kBlock; ++i) {
      special |= static_cast<std::uint8_t>(outside_plain_text(bytes[at + i]));
    }
    if (special != 0) break;
  }
  while (at < text.size() && !outside_plain_text(bytes[at])) ++at;
  return at;
}

Expected<Json> parse(std::string_view text, ParseOptions options) {
  // The library's reader takes a zero byte for the end of its input, so
  // "123" followed by a zero byte (and whatever comes after it) would pass
  // as "123". No JSON text holds a zero byte, not even inside a string.
  // Cut texts are plain, without control characters: what is left of the
  // text holds a zero byte when the text does.
  auto cut = cut_long_texts(text);
  const std::string_view rest = cut ? std::string_view(cut->reduced) : text;
  if (rest.find('\0') != std::string_view::npos) {
    return unexpected("syntax error while parsing value - invalid literal; last read: '<U+0000>'" +
                      position_suffix(text, text.find('\0')));
  }
  if (cut) {
    auto tree = parse_whole(cut->reduced, options);
    // A text that does not read is read again whole, for the failure's
    // own position.
    if (!tree) return parse_whole(text, options);
    put_back_long_texts(*tree, cut->texts);
    return tree;
  }
  return parse_whole(text, options);
}

bool equal_by_kind(const Json& a, const Json& b) {
  // Signed and unsigned integers are one kind (the reader only makes
  // negatives signed); floats are another.
  if (a.is_number_integer() && b.is_number_integer()) {
    bool a_negative = !a.is_number_unsigned() && a.get<std::int64_t>() < 0;
    bool b_negative = !b.is_number_unsigned() && b.get<std::int64_t>() < 0;
    if (a_negative != b_negative) return false;
    return a_negative ? a.get<std::int64_t>() == b.get<std::int64_t>()
                      : a.get<std::uint64_t>() == b.get<std::uint64_t>();
  }
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Json::value_t::object: {
      if (a.size() != b.size()) return false;
      auto ia = a.begin();
      auto ib = b.begin();
      for (; ia != a.end(); ++ia, ++ib) {
        if (ia.key() != ib.key() || !equal_by_kind(*ia, *ib)) return false;
      }
      return true;
    }
    case Json::value_t::array: {
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (!equal_by_kind(a[i], b[i])) return false;
      }
      return true;
    }
    default:
      return a == b;
  }
}

std::string format_f64(double value) {
  return format_float(value);
}
std::string format_f32(float value) {
  return format_float(value);
}

std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_float:
      return "floating point `" + format_f64(value.get<double>()) + "`";
    case Json::value_t::string: {
      std::string out = "string \"";
      append_escaped_debug(out, value.get_ref<const std::string&>());
      return out + "\"";
    }
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "unknown value";
  }
}

namespace {

bool needs_escape(unsigned char c) {
  return c < 0x20 || c == '"' || c == '\\';
}

// Whether any of eight bytes may need an escape, tested at once (a filter:
// a word that passes is looked at byte by byte).
bool word_may_need_escape(const char* at) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  const auto has_zero_byte = [&](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
  const std::uint64_t control = (word - kOnes * 0x20) & ~word & kHighs;
  return (control | has_zero_byte(word ^ (kOnes * '"')) | has_zero_byte(word ^ (kOnes * '\\'))) !=
         0;
}

void append_escaped(std::string& out, unsigned char c) {
  static const char* hex = "0123456789abcdef";
  switch (c) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\b':
      out += "\\b";
      break;
    case '\t':
      out += "\\t";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\f':
      out += "\\f";
      break;
    case '\r':
      out += "\\r";
      break;
    default:
      out += "\\u00";
      out += hex[c >> 4];
      out += hex[c & 15];
  }
}

}  // namespace

// Runs of characters that need no escape are appended whole: texts of
// megabytes (a picture, a program) are written at copying speed.
void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (text.size() - i >= 8 && !word_may_need_escape(text.data() + i)) {
      i += 8;
      continue;
    }
    auto c = static_cast<unsigned char>(text[i++]);
    if (!needs_escape(c)) continue;
    out.append(text.data() + run, i - 1 - run);
    append_escaped(out, c);
    run = i;
  }
  out.append(text.data() + run, text.size() - run);
  out += '"';
}

void Writer::separate() {
  if (need_comma_) out_ += ',';
  need_comma_ = true;
}

Writer& Writer::begin_object() {
  separate();
  out_ += '{';
  need_comma_ = false;
  return *this;
}

Writer& Writer::end_object() {
  out_ += '}';
  need_comma_ = true;
  return *this;
}

Writer& Writer::begin_array() {
  separate();
  out_ += '[';
  need_comma_ = false;
  return *this;
}

Writer& Writer::end_array() {
  out_ += ']';
  need_comma_ = true;
  return *this;
}

Writer& Writer::key(std::string_view name) {
  separate();
  append_quoted(out_, name);
  out_ += ':';
  need_comma_ = false;
  return *this;
}

Writer& Writer::string(std::string_view text) {
  separate();
  append_quoted(out_, text);
  return *this;
}

Writer& Writer::f64(double v) {
  separate();
  append_float(out_, v);
  return *this;
}

Writer& Writer::f32(float v) {
  separate();
  append_float(out_, v);
  return *this;
}

Writer& Writer::u64(std::uint64_t v) {
  separate();
  char buffer[24];
  auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
  out_.append(buffer, r.ptr);
  return *this;
}

Writer& Writer::i64(std::int64_t v) {
  separate();
  char buffer[24];
  auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
  out_.append(buffer, r.ptr);
  return *this;
}

Writer& Writer::boolean(bool v) {
  separate();
  out_ += v ? "true" : "false";
  return *this;
}

Writer& Writer::null() {
  separate();
  out_ += "null";
  return *this;
}

Writer& Writer::value(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return null();
    case Json::value_t::boolean:
      return boolean(v.get<bool>());
    case Json::value_t::number_unsigned:
      return u64(v.get<std::uint64_t>());
    case Json::value_t::number_integer:
      return i64(v.get<std::int64_t>());
    case Json::value_t::number_float:
      return f64(v.get<double>());
    case Json::value_t::string:
      return string(v.get_ref<const std::string&>());
    case Json::value_t::array:
      begin_array();
      for (const auto& item : v) value(item);
      return end_array();
    case Json::value_t::object:
      begin_object();
      for (auto it = v.begin(); it != v.end(); ++it) {
        key(it.key());
        value(*it);
      }
      return end_object();
    default:
      return null();
  }
}

std::string dump(const Json& v) {
  std::string out;
  Writer(out).value(v);
  return out;
}

}  // namespace brelvo::json
