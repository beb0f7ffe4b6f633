// Preview rendering and the "KVTM" container.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/base64.h"
#include "common/sha256.h"
#include "maker/digest.h"
#include "maker/preview.h"
#include "maker/preview_wire.h"

namespace brelvo::maker {
namespace {

using json::Json;

// Gives each pixel the same label over a palette of one colour. Label 0 therefore picks that
// colour, -1 means transparent, and anything else is out of range, which the refusal test uses.
MakerSnapshot snapshot_of(std::uint64_t width, std::uint64_t height, std::int16_t label) {
  MakerSnapshot s;
  s.width = width;
  s.height = height;
  s.labels.assign(width * height, label);
  // The hex text and the three numbers must agree: 1a, 2b and 3c are 26, 43 and 60. The second
  // field is the number of pixels with this colour.
  s.palette = {{"#1a2b3c", width * height, 26, 43, 60}};
  return s;
}

std::string render_failure(const MakerSnapshot& s) {
  auto out = render_snapshot_preview(s, CancelFlag());
  return out ? "ok" : out.error();
}

TEST(SnapshotPreview, DrawsPaletteColoursAndTransparency) {
  auto coloured = render_snapshot_preview(snapshot_of(8, 8, 0), CancelFlag());
  ASSERT_TRUE(coloured);
  // 8 * 8 pixels of four bytes each, in the order red, green, blue, alpha.
  ASSERT_EQ(coloured->size(), 256u);
  EXPECT_EQ(std::vector<std::uint8_t>(coloured->begin(), coloured->begin() + 4),
            (std::vector<std::uint8_t>{26, 43, 60, 255}));
  auto clear = render_snapshot_preview(snapshot_of(8, 8, -1), CancelFlag());
  ASSERT_TRUE(clear);
  // A transparent pixel is zero in its colour bytes too, not just in alpha, so equal pictures
  // always give equal bytes and the same hash.
  EXPECT_EQ(*clear, std::vector<std::uint8_t>(256, 0));
}

TEST(SnapshotPreview, RefusesMalformedSnapshots) {
  // A side of 8 is accepted and 7 is not; at the other end 1280 is accepted, in the Base64 test
  // below, and 1281 is not.
  EXPECT_EQ(render_failure(snapshot_of(7, 8, 0)), "INVALID_MAKER_SNAPSHOT");
  EXPECT_EQ(render_failure(snapshot_of(1281, 10, 0)), "INVALID_MAKER_SNAPSHOT");
  // The palette has one entry, so label 1 is the first index past its end. The next case, -2, is
  // the first value below the transparent label.
  EXPECT_EQ(render_failure(snapshot_of(8, 8, 1)), "INVALID_MAKER_SNAPSHOT");
  EXPECT_EQ(render_failure(snapshot_of(8, 8, -2)), "INVALID_MAKER_SNAPSHOT");
  MakerSnapshot short_labels = snapshot_of(8, 8, 0);
  short_labels.labels.pop_back();
  EXPECT_EQ(render_failure(short_labels), "INVALID_MAKER_SNAPSHOT");
  CancelFlag cancel;
  cancel.cancel();
  auto cancelled = render_snapshot_preview(snapshot_of(8, 8, 0), cancel);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error(), "Đã hủy dựng Maker.");
}

TEST(SnapshotPreview, Base64FormMatchesTheBytes) {
  // The sizes cover both kinds of Base64 padding: 8 by 8 gives 256 bytes, which leaves 1 over
  // after groups of three, and 97 by 131 gives 50,828, which leaves 2. The last is the largest
  // square allowed.
  for (auto [width, height] : {std::pair<std::uint64_t, std::uint64_t>{8, 8},
                               {1280, 7 * 8 + 3},
                               {97, 131},
                               {1280, 1280}}) {
    MakerSnapshot s = snapshot_of(width, height, 0);
    // The three channel values differ, so a swapped channel in one of the two forms shows up in
    // the comparison.
    s.palette.push_back({"#ffffff", 0, 255, 254, 253});
    // The labels repeat as -1, 0, 1, -1, 0, 1, -1, which mixes transparent pixels with both
    // colours. The period of 7 does not divide the widths used, so rows start at different places
    // in the pattern.
    for (std::size_t i = 0; i < s.labels.size(); ++i)
      s.labels[i] = static_cast<std::int16_t>(i % 7 % 3) - 1;
    auto bytes = render_snapshot_preview(s, CancelFlag());
    auto text = render_snapshot_preview_base64(s, CancelFlag());
    ASSERT_TRUE(bytes);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, base64::encode(*bytes)) << width << "x" << height;
  }
  MakerSnapshot bad = snapshot_of(8, 8, 0);
  // The bad label is the last pixel, so the check has to reach the end of the picture before any
  // text is returned.
  bad.labels[63] = 5;
  EXPECT_EQ(render_snapshot_preview_base64(bad, CancelFlag()).error(), "INVALID_MAKER_SNAPSHOT");
}

// ---- digest -------------------------------------------------------------------

TEST(PreviewDigest, PortableSha256AgreesWithTheLibrary) {
  std::mt19937 random(5);
  // SHA-256 works in blocks of 64 bytes and adds at least 9 bytes at the end. 55 bytes is the most
  // that fits one block with them and 56 needs a second; 119 and 120 are the same pair one block
  // later.
  for (std::size_t length : {0, 1, 55, 56, 63, 64, 65, 119, 120, 1000, 100000}) {
    std::vector<std::uint8_t> data(length);
    for (auto& b : data) b = static_cast<std::uint8_t>(random());
    Sha256 whole;
    whole.update(data);
    Sha256 pieces;
    // Pieces of 17 bytes do not line up with the 64-byte blocks; the fourth covers bytes 51 to 67
    // and so crosses a boundary. For length 0 the loop does not run, and finish is called without
    // any update.
    for (std::size_t at = 0; at < length; at += 17) {
      pieces.update(std::span(data).subspan(at, std::min<std::size_t>(17, length - at)));
    }
    const std::string hex = to_lower_hex(whole.finish());
    EXPECT_EQ(hex, *sha256::hex_digest(data)) << length;
    EXPECT_EQ(to_lower_hex(pieces.finish()), hex) << length;
  }
}

TEST(PreviewDigest, GoldenValueOfAnEightByEightZeroPicture) {
  // The hash is taken over the Base64 text, not over the pixels it stands for, so a change in how
  // the text is written would change each hash.
  const std::string rgba = base64::encode(std::vector<std::uint8_t>(256, 0));
  // Worked out separately: SHA-256 of u64le(8) u64le(8) and the Base64 text.
  EXPECT_EQ(preview_hash(8, 8, rgba),
            "85c0e89a72d73f6b0bdb7886f3c505dc3da7387b604a845ce2e5413c226ecf0e");
  // The text is the same and just the sides are swapped, so this fails if width and height are
  // left out of the hash or merged into their product.
  EXPECT_NE(preview_hash(8, 16, rgba), preview_hash(16, 8, rgba));
  EXPECT_EQ(preview_hash(8, 16, rgba), preview_hash(8, 16, rgba));
}

TEST(PreviewHeader, KnownPreviewLeavesThePictureOut) {
  const std::string rgba = base64::encode(std::vector<std::uint8_t>(256, 7));
  const std::string hash = preview_hash(8, 8, rgba);
  const Json fresh = build_preview_header(8, 8, rgba, std::nullopt);
  EXPECT_EQ(fresh, (Json{{"preview", {{"height", 8}, {"rgba", rgba}, {"width", 8}}},
                         {"previewHash", hash}}));
  // When the caller already has this picture, the hash alone goes back and saves sending the
  // pixels again.
  EXPECT_EQ(build_preview_header(8, 8, rgba, hash), (Json{{"previewHash", hash}}));
  std::string upper = hash;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Hashes are compared as text, so an upper-case copy does not match. The cost is a full picture
  // being sent, not an error.
  EXPECT_TRUE(build_preview_header(8, 8, rgba, upper).contains("preview"));
}

// ---- container ------------------------------------------------------------------

std::uint32_t u32_at(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  // Reads four bytes with the lowest first, whatever the machine's own order or the offset's
  // alignment. Each byte is widened to 32 bits before its shift, so a byte of 0x80 or more does
  // not overflow a signed int.
  return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 |
         std::uint32_t{bytes[at + 2]} << 16 | std::uint32_t{bytes[at + 3]} << 24;
}

std::string header_of(const std::vector<std::uint8_t>& bytes) {
  // The container starts with four magic bytes and the header's length in bytes; the header text
  // begins at byte 8. The length does not include the padding that follows the text.
  return std::string(bytes.begin() + 8, bytes.begin() + 8 + u32_at(bytes, 4));
}

std::string failure_of(const Expected<std::vector<std::uint8_t>>& out) {
  return out ? "ok" : out.error();
}

TEST(PreviewContainer, PictureOnlyReplyHasNoParts) {
  auto out = encode_preview({}, {}, {}, Json{{"previewHash", "x"}});
  ASSERT_TRUE(out);
  EXPECT_EQ(std::string(out->begin(), out->begin() + 4), "KVTM");
  const std::string header = header_of(*out);
  EXPECT_EQ(header,
            R"({"measurements":{"cao":0.0,"day":0.0,"rong":0.0},"parts":[],"previewHash":"x",)"
            R"("triangleCounts":[],"warnings":[]})");
  // Rounds up to a multiple of four: a header of 101 bytes ends at 109 and the container is 112
  // long. Padding is added even though no floats follow.
  EXPECT_EQ(out->size(), (8 + header.size() + 3) / 4 * 4);
}

Part part_of(std::string name, std::vector<float> triangles,
             std::optional<std::string> role = std::nullopt, json::JsonMap extras = {}) {
  return Part{std::move(name), "#000000", std::move(triangles), std::move(role), std::move(extras)};
}

TEST(PreviewContainer, FloatsStartOnAFourByteBoundary) {
  const std::vector<Part> parts = {part_of("De", {1, 2, 3, 4, 5, 6, 7, 8, -0.5f})};
  for (std::size_t length : {100u, 101u, 102u, 103u}) {
    const std::vector<std::uint8_t> out =
        assemble_preview_container(std::string(length, 'h'), parts);
    // A header of 100 bytes ends at 108, which is already a boundary, so no padding is added.
    // Headers of 101 to 103 bytes end at 109 to 111 and are padded to 112.
    const std::size_t floats_at = length == 100 ? 108 : 112;
    ASSERT_EQ(out.size(), floats_at + 36) << length;
    EXPECT_EQ(u32_at(out, 4), length);
    for (std::size_t pad = 8 + length; pad < floats_at; ++pad) EXPECT_EQ(out[pad], 0);
    EXPECT_EQ(u32_at(out, floats_at), 0x3f800000u);       // 1.0, little-endian
    EXPECT_EQ(u32_at(out, floats_at + 32), 0xbf000000u);  // -0.5
  }
  // Through the encoder, for each remainder of the header length.
  std::set<std::size_t> remainders;
  // Each extra letter in the warning makes the header one byte longer, so four steps in a row must
  // give the four remainders that the final check asks for.
  for (std::size_t n = 0; n < 4; ++n) {
    auto out =
        encode_preview(parts, std::vector<std::string>{std::string(n, 'w')}, {}, Json::object());
    ASSERT_TRUE(out);
    const std::size_t length = u32_at(*out, 4);
    remainders.insert(length % 4);
    const std::size_t floats_at = (8 + length + 3) / 4 * 4;
    ASSERT_EQ(out->size(), floats_at + 36);
    for (std::size_t pad = 8 + length; pad < floats_at; ++pad) EXPECT_EQ((*out)[pad], 0);
    EXPECT_EQ(u32_at(*out, floats_at), 0x3f800000u);
  }
  EXPECT_EQ(remainders.size(), 4u);
}

TEST(PreviewContainer, PartsAreDescribedInTheHeader) {
  // The extras include a "name", and the expected header below shows that it replaces the part's
  // own name "Mau-1".
  const json::JsonMap extras{
      {"editKey", "c0"}, {"layerIndex", 0}, {"name", "Replaced"}, {"z0", 0.0}, {"z1", 1.2}};
  std::vector<Part> parts = {part_of("Mau-1", std::vector<float>(18, 1.0f), std::nullopt, extras),
                             part_of("De", std::vector<float>(9, 2.0f), "base")};
  parts[0].color = "#102030";
  parts[1].color = "#ffffff";
  auto out = encode_preview(parts, std::vector<std::string>{"một · hai"}, {45, 30.5, 2.4},
                            Json{{"palette", Json::array()}});
  ASSERT_TRUE(out);
  auto header = json::parse(header_of(*out));
  ASSERT_TRUE(header);
  EXPECT_EQ((*header)["parts"][0],
            Json::parse(R"({"color":"#102030","editKey":"c0","layerIndex":0,"name":"Replaced",
                            "role":null,"z0":0.0,"z1":1.2})"));
  EXPECT_EQ((*header)["parts"][1], Json::parse(R"({"color":"#ffffff","name":"De","role":"base"})"));
  // These counts are in floats, not triangles: 18 and 9 stand for two triangles and one.
  EXPECT_EQ((*header)["triangleCounts"], Json::parse("[18,9]"));
  EXPECT_EQ((*header)["warnings"], Json::parse(R"(["một · hai"])"));
  // The three numbers passed in go to rong, cao and day in that order, though the header lists
  // them by key.
  EXPECT_EQ((*header)["measurements"], Json::parse(R"({"cao":30.5,"day":2.4,"rong":45.0})"));
  EXPECT_EQ(out->size(), (8 + u32_at(*out, 4) + 3) / 4 * 4 + 27 * 4);
}

// A part the front end holds: its entry names the held part, its count is
// 0 and only the other parts' floats follow the header.
TEST(PreviewContainer, AHeldPartIsNamedWithoutItsFloats) {
  const std::vector<Part> parts = {part_of("Mau-1", std::vector<float>(18, 1.0f)),
                                   part_of("De", std::vector<float>(9, 2.0f), "base")};
  // Runs parallel to the parts, one entry each: an empty entry means the part is sent whole, and a
  // number names the part the front end already holds.
  const std::vector<std::optional<std::uint64_t>> held = {std::nullopt, 3};
  auto out = encode_preview(parts, {}, {}, Json::object(), held);
  ASSERT_TRUE(out);
  auto header = json::parse(header_of(*out));
  ASSERT_TRUE(header);
  EXPECT_EQ((*header)["parts"][1],
            Json::parse(R"({"color":"#000000","heldPart":3,"name":"De","role":"base"})"));
  EXPECT_FALSE((*header)["parts"][0].contains("heldPart"));
  // A held part counts 0, so a reader that steps through the floats by these counts stays in the
  // right place.
  EXPECT_EQ((*header)["triangleCounts"], Json::parse("[18,0]"));
  const std::size_t floats_at = (8 + u32_at(*out, 4) + 3) / 4 * 4;
  ASSERT_EQ(out->size(), floats_at + 18 * 4);
  // The last float is 1.0, from the first part; the held part's 2.0 values must not appear in the
  // data.
  EXPECT_EQ(u32_at(*out, out->size() - 4), 0x3f800000u);
  // Without a held list every part is written whole.
  auto whole = encode_preview(parts, {}, {}, Json::object());
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->size(), (8 + u32_at(*whole, 4) + 3) / 4 * 4 + 27 * 4);
}

TEST(PreviewContainer, RefusesBadPartsAndHeaders) {
  const std::vector<float> good(9, 1.0f), eight(8, 1.0f);
  std::vector<float> nan = good, inf = good;
  nan[4] = std::numeric_limits<float>::quiet_NaN();
  inf[8] = -std::numeric_limits<float>::infinity();
  // The tested list goes into the second part, behind a good one, so a check that looks at the
  // first part alone would not pass.
  auto with = [&](std::vector<float> triangles) {
    const std::vector<Part> parts = {part_of("A", good), part_of("B", std::move(triangles))};
    return failure_of(encode_preview(parts, {}, {}, Json::object()));
  };
  EXPECT_EQ(with(good), "ok");
  // A part without triangles is refused, although a reply without any parts is fine.
  EXPECT_EQ(with({}), "INVALID_MAKER_PREVIEW");
  EXPECT_EQ(with(eight), "INVALID_MAKER_PREVIEW");
  EXPECT_EQ(with(nan), "INVALID_MAKER_PREVIEW");
  EXPECT_EQ(with(inf), "INVALID_MAKER_PREVIEW");
  // The extra header fields have to be an object, since their keys are merged into the top level.
  EXPECT_EQ(failure_of(encode_preview({}, {}, {}, Json::array())), "INVALID_MAKER_PREVIEW");
  // These two bytes are not valid UTF-8, so they cannot be written as JSON text; the encoder must
  // report that as an ordinary failure.
  const std::vector<std::string> broken_text = {"\xff\xfe"};
  EXPECT_EQ(failure_of(encode_preview({}, broken_text, {}, Json::object())),
            "INVALID_MAKER_PREVIEW");
}

TEST(PreviewContainer, FloatLimit) {
  // 4,500,000 floats are 500,000 triangles, the same number as the limit on a build, and take
  // 18,000,000 bytes. One more triangle in a second part is refused, so the limit applies to the
  // sum over the parts.
  std::vector<Part> parts = {part_of("A", std::vector<float>(4'500'000, 0.25f))};
  auto out = encode_preview(parts, {}, {}, Json::object());
  ASSERT_TRUE(out);
  EXPECT_EQ(out->size(), (8 + u32_at(*out, 4) + 3) / 4 * 4 + 18'000'000);
  parts.push_back(part_of("B", std::vector<float>(9, 0.25f)));
  EXPECT_EQ(failure_of(encode_preview(parts, {}, {}, Json::object())), "INVALID_MAKER_PREVIEW");
}

TEST(PreviewContainer, HeaderLimit) {
  // Measures the header with an empty pad first. Each "p" then adds exactly one byte, as it needs
  // no escape, so the header can be brought to the limit exactly.
  const std::size_t base = header_of(*encode_preview({}, {}, {}, Json{{"pad", ""}})).size();
  const std::string pad(kMaxPreviewHeaderBytes - base, 'p');
  auto exact = encode_preview({}, {}, {}, Json{{"pad", pad}});
  ASSERT_TRUE(exact);
  EXPECT_EQ(u32_at(*exact, 4), kMaxPreviewHeaderBytes);
  // One byte more is refused with a message of its own, so callers can tell a header that is too
  // long from a malformed part.
  EXPECT_EQ(failure_of(encode_preview({}, {}, {}, Json{{"pad", pad + "p"}})),
            "MAKER_PREVIEW_LIMIT");
}

TEST(PreviewContainer, NonFiniteMeasurementsAreNull) {
  // JSON has no way to write NaN or infinity, so these become null and the reply still succeeds.
  auto out = encode_preview({}, {}, {std::nan(""), 1, INFINITY}, Json::object());
  ASSERT_TRUE(out);
  auto header = json::parse(header_of(*out));
  EXPECT_EQ((*header)["measurements"], Json::parse(R"({"cao":1.0,"day":null,"rong":null})"));
}

TEST(PreviewContainer, PictureOnlyReplyOfASnapshot) {
  const MakerSnapshot snapshot = snapshot_of(8, 8, 0);
  auto out = encode_picture_only_reply(snapshot, std::nullopt, CancelFlag());
  ASSERT_TRUE(out);
  auto header = json::parse(header_of(*out));
  ASSERT_TRUE(header);
  std::vector<std::uint8_t> pixels;
  for (int i = 0; i < 64; ++i) pixels.insert(pixels.end(), {26, 43, 60, 255});
  const std::string rgba = base64::encode(pixels);
  EXPECT_EQ((*header)["preview"]["rgba"], rgba);
  EXPECT_EQ((*header)["previewHash"], preview_hash(8, 8, rgba));
  // The palette goes out with its keys in byte order; n is the pixel count from the snapshot, 8 *
  // 8 = 64.
  EXPECT_EQ((*header)["palette"],
            Json::parse(R"([{"b":60,"g":43,"hex":"#1a2b3c","n":64,"r":26}])"));
  EXPECT_TRUE((*header)["assembly"].is_null());
  EXPECT_TRUE((*header)["check"].is_null());
  // Keys in byte order at the top level.
  const std::string text = header_of(*out);
  // Searching backwards from position 0 can match just at the start, so this tests that the header
  // begins with this text.
  EXPECT_EQ(text.rfind("{\"assembly\":null,\"check\":null,\"measurements\":", 0), 0u);

  // A long Base64 text is copied into the container in one piece; the
  // header still reads as the compact, key-ordered writing of itself.
  const MakerSnapshot large = snapshot_of(64, 64, 0);
  auto large_reply = encode_picture_only_reply(large, std::nullopt, CancelFlag());
  ASSERT_TRUE(large_reply);
  const std::string large_text = header_of(*large_reply);
  auto reread = json::parse(large_text);
  ASSERT_TRUE(reread);
  // Parsing and writing again must give the same text, which would show a missing comma, a wrong
  // escape or a key out of order around the copied piece.
  EXPECT_EQ(json::dump(*reread), large_text);
  // 64 * 64 * 4 is 16,384 bytes, or 5,462 groups of three with the last one padded, and each group
  // becomes four characters: 21,848.
  EXPECT_EQ((*reread)["preview"]["rgba"].get<std::string>().size(), 21848u);
  EXPECT_EQ(large_reply->size(), (8 + large_text.size() + 3) / 4 * 4);

  auto known = encode_picture_only_reply(snapshot, preview_hash(8, 8, rgba), CancelFlag());
  ASSERT_TRUE(known);
  EXPECT_FALSE(json::parse(header_of(*known))->contains("preview"));
}

}  // namespace
}  // namespace brelvo::maker
