/*
 * Checks the JSON layer from text to typed records and back to text. Text is parsed into a tree,
 * record specs turn the tree into structs, and the writers turn values into JSON again. Specs are
 * static because other specs keep pointers to them. Much of the checking is on exact failure texts
 * and positions, so a change of wording or of checking order shows up here. The parser is also
 * compared with the JSON library itself on long texts, which it handles on a separate path.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "common/json.h"
#include "common/records.h"

namespace brelvo::json {
namespace {

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. On bad text the
// failure is recorded and the caller goes on with a null value.
Json parsed(std::string_view text) {
  auto v = parse(text);
  EXPECT_TRUE(v.has_value()) << (v ? "" : v.error());
  return v ? *v : Json();
}

struct Image {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::string rgba;
};

// The order of the calls matters: it gives the positions in the array form, so [3,4,"x"] is width,
// height, rgba, and the order of names in "expected one of" messages.
const RecordSpec<Image>& image_spec() {
  static const auto spec = RecordSpec<Image>("Image")
                               .required("width", &Image::width, Usize{})
                               .required("height", &Image::height, Usize{})
                               .required("rgba", &Image::rgba, Text{});
  return spec;
}

struct Request {
  std::string mode;
  std::string machine;
  Image image;
  std::optional<double> scale;
  std::vector<Json> edits;
};

// Holds the address of the image spec, which must therefore outlive this one; both are
// function-local statics. The members mix required, defaulted and optional kinds, which differ in
// how they treat a missing or null value.
const RecordSpec<Request>& request_spec() {
  static const auto spec =
      RecordSpec<Request>("Request")
          .required("mode", &Request::mode, Text{})
          .defaulted("machine", &Request::machine, Text{}, "bambu")
          .required("image", &Request::image, RecordKind<Image>{&image_spec()})
          .optional("scale", &Request::scale, F64{})
          .defaulted("edits", &Request::edits, ListOf<Any>{}, std::vector<Json>{});
  return spec;
}

// Returns "ok" on success so that accepted and refused inputs can share one table.
std::string request_error(std::string_view text) {
  auto read = request_spec().read(parsed(text));
  return read ? std::string("ok") : read.error();
}

TEST(RecordReading, FailureTextsMatchTheConventions) {
  // In the array form, position stands in for the name. ["x"] fills mode, lets machine take its
  // default at position 1 and fails at position 2, where image is required, hence "invalid length
  // 2". With four elements, ending in a null scale, only edits is left and its default applies.
  struct Case {
    const char* json;
    const char* error;
  } cases[] = {
      {R"({"image":{"width":1,"height":1,"rgba":""}})", "missing field `mode`"},
      // unknown member is reported before a missing one
      {R"({"colour":1})",
       "unknown field `colour`, expected one of `mode`, `machine`, `image`, `scale`, `edits`"},
      // first faulty member in byte order: "edits" before "image"
      {R"({"mode":"x","image":5,"edits":5})", "invalid type: integer `5`, expected a sequence"},
      {R"({"mode":"x","Zeta":1,"image":5})",
       "unknown field `Zeta`, expected one of `mode`, `machine`, `image`, `scale`, `edits`"},
      {R"({"mode":"x","image":{"width":2.0,"height":1,"rgba":""}})",
       "invalid type: floating point `2.0`, expected usize"},
      {R"({"mode":"x","image":{"width":-1,"height":1,"rgba":""}})",
       "invalid value: integer `-1`, expected usize"},
      {R"({"mode":"x","image":{"width":true,"height":1,"rgba":""}})",
       "invalid type: boolean `true`, expected usize"},
      {R"({"mode":"x","image":"pic"})", "invalid type: string \"pic\", expected struct Image"},
      // null for a defaulted member is the wrong kind, not absent
      {R"({"mode":"x","image":[1,1,""],"edits":null})", "invalid type: null, expected a sequence"},
      {R"({"mode":"x","machine":null,"image":[1,1,""]})", "invalid type: null, expected a string"},
      {R"({"mode":"x","image":{"width":1,"height":1,"rgba":"","colour":0}})",
       "unknown field `colour`, expected one of `width`, `height`, `rgba`"},
      {R"({"mode":"x","image":[1,1]})", "invalid length 2, expected struct Image with 3 elements"},
      {R"({"mode":"x","image":[1,1,"",4]})", "invalid length 4, expected fewer elements in array"},
      // array form: a defaulted member is passed over, the required one after it is missing
      {R"(["x"])", "invalid length 2, expected struct Request with 5 elements"},
      {R"(["x",null,[1,1,""]])", "invalid type: null, expected a string"},
      {R"(["x","m",[1,1,""],null])", "ok"},
      {R"({"mode":"x","image":[1,1,""],"scale":null})", "ok"},
      {R"({"mode":"x","image":[1,1,""],"scale":"big"})",
       "invalid type: string \"big\", expected f64"},
  };
  for (const auto& c : cases) EXPECT_EQ(request_error(c.json), c.error) << c.json;
}

TEST(RecordReading, DefaultsAndOptionalMembers) {
  // The plain parser lets a repeated member through, so the second "mode" overwrites the first.
  // The image comes in array form and is read by position.
  auto read = request_spec().read(parsed(R"({"image":[3,4,"QQ=="],"mode":"dia","mode":"lego"})"));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->mode, "lego");  // the later duplicate wins
  EXPECT_EQ(read->machine, "bambu");
  EXPECT_FALSE(read->scale.has_value());
  EXPECT_EQ(read->image.width, 3u);
  EXPECT_TRUE(read->edits.empty());
}

TEST(RecordReading, NumberKinds) {
  // An integer is accepted where a float is expected; the reverse is refused, even for 2.0.
  EXPECT_EQ(*F64{}(parsed("2")), 2.0);
  EXPECT_EQ(*F64{}(parsed("2.0")), 2.0);
  EXPECT_EQ(*F32{}(parsed("0.1")), 0.1f);
  // The largest float is about 3.4e38, so 1e39 narrows to infinity instead of failing. Integer
  // kinds report a value out of range, as 40000 does for i16 below.
  EXPECT_EQ(*F32{}(parsed("1e39")), std::numeric_limits<float>::infinity());
  EXPECT_EQ(*F32{}(parsed("-1e39")), -std::numeric_limits<float>::infinity());
  EXPECT_EQ(I16{}(parsed("40000")).error(), "invalid value: integer `40000`, expected i16");
  EXPECT_EQ(I16{}(parsed("-32768")).value(), -32768);
  EXPECT_EQ(U8{}(parsed("256")).error(), "invalid value: integer `256`, expected u8");
  // An exponent makes the number a float even though its value is whole, so the kind is refused
  // before the range matters. The message shows the value as rewritten, 100.0, not as typed.
  EXPECT_EQ(Usize{}(parsed("1e2")).error(), "invalid type: floating point `100.0`, expected usize");
  EXPECT_EQ(Usize{}(parsed("1e39")).error(), "invalid type: floating point `1e39`, expected usize");
  // integers too large for 64 bits are floats
  EXPECT_TRUE(parsed("18446744073709551616").is_number_float());
}

struct Part {
  std::string name;
  JsonMap extras;
};

TEST(RecordReading, KeptExtraMembersStaySortedAndTreesWriteInByteOrder) {
  static const auto spec =
      RecordSpec<Part>("Part").required("name", &Part::name, Text{}).keep_unknown(&Part::extras);
  // Three members are left after name is taken. Upper-case letters have smaller byte values than
  // lower-case ones, so "Zed" sorts ahead of "art" and "z1", and the members inside "art" are
  // reordered when written.
  auto read = spec.read(parsed(R"({"z1":1,"name":"a","art":{"b":1,"a":2},"Zed":true})"));
  ASSERT_TRUE(read);
  ASSERT_EQ(read->extras.size(), 3u);
  EXPECT_EQ(read->extras.begin()->first, "Zed");
  EXPECT_EQ(dump(read->extras.at("art")), R"({"a":2,"b":1})");
  // Extra members need names to be kept under, which an array cannot supply, so this spec does not
  // accept the array form.
  EXPECT_EQ(spec.read(parsed("[\"a\"]")).error(), "invalid type: sequence, expected struct Part");
}

struct Output {
  std::string color;
};
struct HostResult {
  std::string palette;
  Output output;
};

TEST(RecordReading, EmbeddedRecordTakesTheRemainingMembers) {
  // The outer spec is given this one by address, so it is static as well.
  static const auto output = RecordSpec<Output>("Output").required("color", &Output::color, Text{});
  static const auto spec = RecordSpec<HostResult>("HostResult")
                               .required("palette", &HostResult::palette, Text{})
                               .embed(&HostResult::output, &output);
  // The host takes palette and the embedded record takes color from the same flat object. The
  // member "other" belongs to neither and is passed over without a failure, unlike in a plain
  // spec.
  auto read = spec.read(parsed(R"({"palette":"p","color":"#fff","other":1})"));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->output.color, "#fff");
  // The name missing here belongs to the embedded record, yet the failure reads as if it were the
  // host's own member.
  EXPECT_EQ(spec.read(parsed(R"({"palette":"p"})")).error(), "missing field `color`");
}

TEST(RecordReading, TextReadingRefusesDuplicatesAndNamesThePosition) {
  static const auto spec = RecordSpec<Output>("Output").required("color", &Output::color, Text{});
  auto dup = read_record_text(spec, R"({"color":"a","color":"b"})");
  ASSERT_FALSE(dup);
  // rfind with position 0 matches only at the start, so this is a prefix test that leaves the
  // exact column open.
  EXPECT_EQ(dup.error().rfind("duplicate field `color` at line 1 column ", 0), 0u) << dup.error();
  auto missing = read_record_text(spec, "{\n}");
  EXPECT_EQ(missing.error(), "missing field `color` at line 2 column 1");
}

TEST(Arguments, WrapsFailuresWithKeyAndCommand) {
  // Holds one member of the wrong kind and one null; the keys asked for below and not listed here
  // are absent.
  Json args = parsed(R"({"imageOnly":1,"flag":null})");
  Arguments a("build_local_maker", &args);
  EXPECT_EQ(a.required<Text>("projectId").error(),
            "invalid args `projectId` for command `build_local_maker`: command build_local_maker "
            "missing required key projectId");
  EXPECT_EQ(a.optional<Bool>("imageOnly").error(),
            "invalid args `imageOnly` for command `build_local_maker`: invalid type: integer `1`, "
            "expected a boolean");
  // For an optional argument null and absent mean the same: success with no value. A wrong kind,
  // as above, is still a failure.
  EXPECT_FALSE(a.optional<Bool>("flag").value().has_value());
  EXPECT_FALSE(a.optional<Bool>("absent").value().has_value());
  EXPECT_EQ(a.required("request", request_spec()).error(),
            "invalid args `request` for command `build_local_maker`: command build_local_maker "
            "missing required key request");
  // A null pointer stands for a call that carried raw bytes instead of named arguments, and it
  // gets a message of its own instead of the missing-key one.
  Arguments raw("save_artifact", nullptr);
  EXPECT_EQ(raw.required<Text>("name").error(),
            "invalid args `name` for command `save_artifact`: command save_artifact expected a "
            "value for key name but the IPC call used a bytes payload");
}

TEST(JsonParse, RefusesDeepNestingAndKeepsKinds) {
  // The limit lies somewhere between the 100 levels accepted below and these 200. The brackets are
  // balanced, so depth is the only reason to refuse.
  std::string deep(200, '[');
  deep += std::string(200, ']');
  auto refused = parse(deep);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("recursion limit"), std::string::npos);
  std::string ok(100, '[');
  ok += std::string(100, ']');
  EXPECT_TRUE(parse(ok));
  // Unbounded recursion could exhaust the stack on input like this; it has to come back as an
  // ordinary failure.
  std::string bomb(1000000, '[');
  EXPECT_FALSE(parse(bomb));
  EXPECT_FALSE(parse("{\"a\":1,}"));
  EXPECT_FALSE(parse("1 2"));
  EXPECT_FALSE(parse(""));
  // The library reads a zero byte as the end of its input; we never do.
  for (std::string_view text : {std::string_view("123\0", 4), std::string_view("{}\0{}", 5),
                                std::string_view("[1,\0", 4), std::string_view("\0", 1)}) {
    // The views carry explicit lengths, since one made from the bare literal would stop before the
    // zero byte and hide it from the parser.
    auto zero = parse(text);
    ASSERT_FALSE(zero) << text.size();
    EXPECT_NE(zero.error().find("U+0000"), std::string::npos) << zero.error();
  }
  // Texts carry the reason and our own position, not the library's names.
  auto overflow = parse("[1e400]");
  // The largest double is about 1.8e308, so 1e400 cannot be held and is refused. This differs from
  // the F32 reading above, where a value too large for a float becomes infinity.
  ASSERT_FALSE(overflow);
  EXPECT_EQ(overflow.error().find("json.exception"), std::string::npos) << overflow.error();
  EXPECT_NE(overflow.error().find("number overflow"), std::string::npos) << overflow.error();
  EXPECT_TRUE(parsed("3").is_number_unsigned());
  EXPECT_TRUE(parsed("-3").is_number_integer());
  EXPECT_TRUE(parsed("3.0").is_number_float());
}

// Long plain texts (a picture's Base64) are set aside while the rest is
// read; what comes back must be the tree the library reads from the whole
// text, and failures must name positions in the whole text.
TEST(JsonParse, LongTextsReadAsTheLibraryReadsThem) {
  const std::string base64(6000, 'Q');
  const std::string quoted = "\"" + base64 + "\"";
  // An escape or a non-ASCII byte makes a long text no longer plain, so these two cover long texts
  // that need ordinary reading next to one that does not.
  const std::string with_escape = "\"" + base64 + "\\n" + base64 + "\"";
  const std::string with_utf8 = "\"" + base64 + "\xc3\xa9\"";
  const std::string texts[] = {
      quoted,
      "{\"image\":{\"rgba\":" + quoted + ",\"width\":3},\"mode\":\"keychain\"}",
      "[" + quoted + ", " + quoted + " ,\n" + quoted + "]",
      "{" + quoted + " : 1, \"b\": " + quoted + "}",  // a long member name stays a name
      "[" + with_escape + "," + quoted + "]",
      "[" + with_utf8 + "," + quoted + "]",
      "[\"\\u0000\"," + quoted + "]",  // a text that holds a zero character
      "[\"\\u00001\"," + quoted + "]",
      "[" + quoted + ",\"\\u00000\"," + quoted + "]",  // the same between and after long texts
      "[" + quoted + ",\"\\u00001\"]",
  };
  for (const std::string& text : texts) {
    auto ours = parse(text);
    ASSERT_TRUE(ours) << ours.error();
    // The library's own parse of the same text is the reference. Only the first 40 characters are
    // printed on failure, as the texts run to thousands.
    EXPECT_EQ(*ours, Json::parse(text)) << text.substr(0, 40);
  }
  ParseOptions refuse;
  refuse.refuse_duplicates = true;
  // Two equal long names must still be recognised as duplicates. Equal long values under different
  // names, as in the next line, are no duplicates.
  EXPECT_FALSE(parse("{" + quoted + ":1," + quoted + ":2}", refuse));
  EXPECT_TRUE(parse("{\"a\":" + quoted + ",\"b\":" + quoted + "}", refuse));
  // Failures after, before, between and inside long texts, at the offset
  // (from 0) of the byte the reader stopped at in the whole text.
  const std::pair<std::string, std::size_t> broken[] = {
      {"{\"a\":" + quoted + ",}", 5 + quoted.size() + 1},
      {"[1,," + quoted + "]", 3},
      {"[" + quoted + " " + quoted + "]", 2 * quoted.size() + 1},
      {"[\"" + base64, 1 + base64.size() + 1},
  };
  // A quoted text is 6002 bytes. In the first case the stray brace is at 5 + 6002 + 1 = 6008. In
  // the third the reader stops at the closing quote of the second text, 2 * 6002 + 1 = 12005. In
  // the last, the unclosed text fails at 6002, one past its final byte.
  for (const auto& [text, column] : broken) {
    auto failed = parse(text);
    ASSERT_FALSE(failed) << text.substr(0, 40);
    EXPECT_NE(failed.error().find("at line 1 column " + std::to_string(column)), std::string::npos)
        << failed.error();
  }
  // A zero byte beside or inside a long text, named at its offset in the
  // whole text.
  const std::string zero(1, '\0');
  // The last case puts the zero inside a long text, after the bracket, the quote and 6000 letters,
  // so at offset 6002. A position counted in a shortened text would be far smaller.
  const std::pair<std::string, std::size_t> zeros[] = {
      {"[" + quoted + "," + zero + "]", 1 + quoted.size() + 1},
      {"[" + zero + "," + quoted + "]", 1},
      {"[\"" + base64 + zero + base64 + "\"]", 2 + base64.size()},
  };
  for (const auto& [text, offset] : zeros) {
    auto failed = parse(text);
    ASSERT_FALSE(failed) << offset;
    EXPECT_NE(failed.error().find("U+0000"), std::string::npos) << failed.error();
    EXPECT_NE(failed.error().find("at line 1 column " + std::to_string(offset)), std::string::npos)
        << failed.error();
  }
}

// The end of plain text is found at every offset, across the blocks the
// search reads at once.
TEST(JsonParse, PlainTextEndsAtTheFirstByteThatNeedsCare) {
  // DEL (0x7f) and non-ASCII bytes end plain text too, along with quotes, backslashes and control
  // characters.
  for (char special : {'"', '\\', '\x1f', '\x7f', '\xc3', '\0'}) {
    // 7 shares no factor with 8 or 16, so the 29 offsets tried reach each place inside a block of
    // either size.
    for (std::size_t at = 0; at < 200; at += 7) {
      std::string text(200, 'a');
      text[at] = special;
      EXPECT_EQ(plain_text_end(text), at) << int(special) << " at " << at;
      // Starting part way in still gives an index counted from the start of the text, not from the
      // starting point.
      EXPECT_EQ(plain_text_end(text, at / 2), at);
      // Past the only special byte nothing is left to find, and the text's size is the answer for
      // "none".
      EXPECT_EQ(plain_text_end(text, at + 1), text.size());
    }
  }
  // 130 is not a multiple of 8, so a remainder shorter than a block has to be searched too. A
  // space is plain.
  EXPECT_EQ(plain_text_end(std::string(130, ' ')), 130u);
  EXPECT_EQ(plain_text_end("", 0), 0u);
}

TEST(JsonEquality, TellsNumberKindsApart) {
  EXPECT_FALSE(equal_by_kind(parsed("3"), parsed("3.0")));
  EXPECT_FALSE(equal_by_kind(parsed(R"({"a":[30]})"), parsed(R"({"a":[30.0]})")));
  EXPECT_TRUE(equal_by_kind(parsed(R"({"b":1,"a":[2.5]})"), parsed(R"({"a":[2.5],"b":1})")));
  EXPECT_FALSE(equal_by_kind(parsed("-1"), parsed("-1.0")));
  // Parsing gives an unsigned 60 and the literal a signed one. Both are integers, so signedness
  // alone does not make them differ.
  EXPECT_TRUE(equal_by_kind(parsed(R"({"w":60})"), Json{{"w", 60}}));  // signed 60 built in code
  // As 64-bit patterns these two are identical, so comparing them after a cast would wrongly call
  // them equal.
  EXPECT_FALSE(equal_by_kind(parsed("-1"), parsed("18446744073709551615")));
}

TEST(JsonWriting, NumbersAndTexts) {
  // The float is written with the fewest digits that identify it as a float. Widened to double
  // first, it would come out as 0.10000000149011612.
  EXPECT_EQ(format_f32(0.1f), "0.1");
  EXPECT_EQ(format_f64(0.1), "0.1");
  EXPECT_EQ(format_f32(30.0f), "30.0");
  EXPECT_EQ(format_f64(8.0), "8.0");
  EXPECT_EQ(format_f64(-0.0), "-0.0");
  // JSON has no spelling for NaN or infinity, so both are written as null and do not survive a
  // round trip.
  EXPECT_EQ(format_f64(std::nan("")), "null");
  EXPECT_EQ(format_f32(std::numeric_limits<float>::infinity()), "null");
  // The exponent form has neither a plus sign nor a ".0"; plain whole values such as 8.0 keep the
  // ".0" so that they read back as floats.
  EXPECT_EQ(format_f64(1e39), "1e39");
  EXPECT_EQ(format_f64(1.5e-7), "1.5e-7");
  EXPECT_EQ(format_f32(16777216.0f), "16777216.0");
  // Reading the text back must give exactly the same double, from the smallest subnormal, 5e-324,
  // up to 1e300.
  for (double d : {1e300, 5e-324, 123456.789, 1e16, 0.0001}) {
    EXPECT_EQ(std::strtod(format_f64(d).c_str(), nullptr), d) << d;
  }
  std::string out;
  Writer w(out);
  w.begin_object()
      .key("family")
      .string("Bé \"Na\"/\x01\n")
      .key("t")
      .f32_array(std::vector<float>{0.1f, 8.0f})
      .key("e")
      .begin_array()
      .end_array()
      .end_object();
  EXPECT_EQ(out, "{\"family\":\"Bé \\\"Na\\\"/\\u0001\\n\",\"t\":[0.1,8.0],\"e\":[]}");
  EXPECT_EQ(dump(parsed(R"({"b":[1,-2,2.5,true,null],"a":{}})")),
            R"({"a":{},"b":[1,-2,2.5,true,null]})");
}

// Long texts are scanned eight bytes at a time: every character that needs
// an escape is found at every place within and across those words, and
// bytes near it (0x1f/0x20, '!'/'#', '[', ']', high bytes) are left alone.
TEST(JsonWriting, EscapesAreFoundAtEveryOffsetOfLongTexts) {
  const std::pair<char, std::string_view> escapes[] = {{'"', "\\\""},       {'\\', "\\\\"},
                                                       {'\n', "\\n"},       {'\x01', "\\u0001"},
                                                       {'\x1f', "\\u001f"}, {'\0', "\\u0000"}};
  // The filler is 21 bytes of characters that must not be escaped. At 9 the cut falls between the
  // two bytes of é, so the text is not valid UTF-8 there and its bytes must still be copied
  // unchanged.
  const std::string filler = std::string("a !#[]~\x7f\xc3\xa9z") + "0123456789";
  for (const auto& [raw, escaped] : escapes) {
    for (std::size_t at = 0; at < 20; ++at) {
      std::string text = filler.substr(0, at) + raw + filler;
      std::string expected = "\"" + filler.substr(0, at) + std::string(escaped) + filler + "\"";
      std::string out;
      append_quoted(out, text);
      EXPECT_EQ(out, expected) << "escape of byte " << int(raw) << " at " << at;
    }
  }
  std::string plain;
  append_quoted(plain, filler + filler);
  EXPECT_EQ(plain, "\"" + filler + filler + "\"");
}

}  // namespace
}  // namespace brelvo::json

namespace brelvo::json {
namespace {

TEST(JsonByteArrays, FileRepliesHoldTheirByteArrayAsBinary) {
  ParseOptions options;
  options.byte_arrays_as_binary = true;
  // The member name decides as well as the depth: "other" sits beside "bytes" with values that
  // would fit, yet stays an array.
  auto bytes = parse(R"({"result":{"bytes":[0,7,255],"other":[1,2]}})", options);
  ASSERT_TRUE(bytes);
  ASSERT_TRUE((*bytes)["result"]["bytes"].is_binary());
  // Compared as the byte vector it is: the container's own operator== would
  // make the comparison ambiguous under C++20's rewritten operators.
  const std::vector<std::uint8_t>& binary = (*bytes)["result"]["bytes"].get_binary();
  EXPECT_EQ(binary, (std::vector<std::uint8_t>{0, 7, 255}));
  EXPECT_TRUE((*bytes)["result"]["other"].is_array());
  // An empty array counts as bytes too, so callers get the same kind whether or not the file is
  // empty.
  EXPECT_TRUE((*parse(R"({"result":{"bytes":[]}})", options))["result"]["bytes"].is_binary());

  // Any other element keeps the array an array, with every element in place.
  for (const char* text :
       {R"({"r":{"bytes":[1,256,2]}})", R"({"r":{"bytes":[1,-1]}})", R"({"r":{"bytes":[1,7.0]}})",
        R"({"r":{"bytes":[1,"a",[2],{"b":3},null]}})"}) {
    // 256 and -1 are outside 0 to 255, and 7.0 is a float. Each follows a valid 1, so elements
    // already taken as bytes must be put back when the array turns out to be ordinary. Parsing
    // without the option supplies the expected tree.
    auto plain = parse(text, options);
    auto reference = parse(text);
    ASSERT_TRUE(plain && reference) << text;
    EXPECT_EQ(*plain, *reference) << text;
  }
  // Only the member two levels down, and only when asked for.
  EXPECT_TRUE((*parse(R"({"bytes":[1]})", options))["bytes"].is_array());
  // Here "bytes" is three levels down, and in the line above it is at the top; neither is
  // converted.
  EXPECT_TRUE((*parse(R"({"a":{"b":{"bytes":[1]}}})", options))["a"]["b"]["bytes"].is_array());
  EXPECT_TRUE((*parse(R"({"result":{"bytes":[1]}})"))["result"]["bytes"].is_array());
  // Input that ends inside the byte array is a failure, not a shorter binary value.
  EXPECT_FALSE(parse(R"({"result":{"bytes":[1,2)", options));
}

}  // namespace
}  // namespace brelvo::json
