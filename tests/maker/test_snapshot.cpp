// Snapshot building and its byte form.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/base64.h"
#include "maker/digest.h"
#include "maker/snapshot.h"
#include "picture_corpus.h"

namespace brelvo::maker {
namespace {

// Draws a rectangle over the middle half of each axis and returns the raw pixels as base64, the
// form the snapshot builder takes. At 40 by 24 the rectangle covers columns 10 to 29 and rows 6 to
// 17, which is 240 pixels.
std::string picture_text(std::uint64_t width, std::uint64_t height, bool with_hole) {
  std::vector<std::uint8_t> rgba(width * height * 4);
  for (std::uint64_t y = 0; y < height; ++y) {
    for (std::uint64_t x = 0; x < width; ++x) {
      std::uint8_t* p = rgba.data() + (y * width + x) * 4;
      const bool inside =
          x >= width / 4 && x < width * 3 / 4 && y >= height / 4 && y < height * 3 / 4;
      p[0] = inside ? 220 : 20;
      p[1] = inside ? 180 : 40;
      p[2] = inside ? 30 : 90;
      // The hole is the 2 by 2 block in the top left corner. Its colour bytes are still written,
      // so only alpha sets these pixels apart.
      p[3] = with_hole && x < 2 && y < 2 ? 0 : 255;
    }
  }
  return base64::encode(rgba);
}

TEST(MakerSnapshotBuilder, FailuresComeInTheirOrder) {
  CancelFlag cancelled;
  cancelled.cancel();
  // Here the size is zero and the text is empty as well, so the cancellation message shows that
  // the flag is looked at before the other arguments are reported.
  auto cancel_first = build_maker_snapshot("nope", {}, 0, 0, "", cancelled);
  ASSERT_FALSE(cancel_first);
  EXPECT_EQ(cancel_first.error(), "Đã hủy dựng Maker.");

  // The text "x" cannot hold a 7 by 7 picture either, yet the unknown field is what gets reported:
  // fields are checked before the picture.
  auto field_first = build_maker_snapshot("keychain", {{"bogus", 1}}, 7, 7, "x", CancelFlag());
  ASSERT_FALSE(field_first);
  EXPECT_EQ(field_first.error(), "UNKNOWN_MAKER_FIELD: bogus");

  auto bad_picture = build_maker_snapshot("keychain", {}, 8, 8, "not base64!", CancelFlag());
  ASSERT_FALSE(bad_picture);
  EXPECT_EQ(bad_picture.error(), "INVALID_MAKER_IMAGE");

  // 256 zero bytes are exactly 8 * 8 * 4, so decoding and the size check succeed and the failure
  // comes from the quantiser, which finds every pixel transparent.
  auto empty = build_maker_snapshot("keychain", {}, 8, 8, base64::encode(std::string(256, '\0')),
                                    CancelFlag());
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "EMPTY_IMAGE");
}

TEST(MakerSnapshotBuilder, TransparentPicturesAndOutlineSlots) {
  auto snapshot =
      build_maker_snapshot("keychain", {}, 40, 24, picture_text(40, 24, true), CancelFlag());
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->width, 40u);
  EXPECT_EQ(snapshot->height, 24u);
  EXPECT_TRUE(snapshot->transparent);
  EXPECT_EQ(snapshot->background, 0xFFFF);
  EXPECT_EQ(snapshot->palette.size(), 2u);
  EXPECT_EQ(snapshot->outlines.size(), snapshot->palette.size());
  // Labels run row by row, so with a width of 40 index 41 is pixel (1, 1). Both pixels lie in the
  // transparent corner.
  EXPECT_EQ(snapshot->labels[0], -1);
  EXPECT_EQ(snapshot->labels[41], -1);

  // Recounts the pixels of palette entry 0 from the labels. Each comparison adds 0 or 1, and
  // transparent pixels, labelled -1, are left out.
  std::uint64_t labelled = 0;
  for (auto label : snapshot->labels) labelled += label == 0;
  EXPECT_EQ(labelled, snapshot->palette[0].count);
  // Both colours cover large areas, so each has traced outlines; the inner
  // rectangle's colour is a hole of the outer colour's polygon.
  for (const auto& polygons : snapshot->outlines) {
    ASSERT_FALSE(polygons.empty());
    EXPECT_GE(polygons.front().outer.size(), 4u);
  }
}

TEST(MakerSnapshotBuilder, SameRequestSameSnapshot) {
  const std::string text = picture_text(64, 48, false);
  const json::JsonMap values{{"k", 6}, {"denoise", 2}};
  auto first = build_maker_snapshot("dia", values, 64, 48, text, CancelFlag());
  auto second = build_maker_snapshot("dia", values, 64, 48, text, CancelFlag());
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  // Comparing the snapshots covers their fields, and comparing the encoded forms shows that the
  // bytes repeat as well.
  EXPECT_EQ(*first, *second);
  EXPECT_EQ(encode_snapshot(*first), encode_snapshot(*second));
  EXPECT_FALSE(first->transparent);
  // The picture is opaque here, so background is a real palette index. It must be the outer
  // colour, which touches the border: 20, 40 and 90 are 14, 28 and 5a in hex.
  EXPECT_EQ(first->palette[first->background].hex, "#14285a");
}

// Pins the quantised labels and palette of fixed pictures. The digests were
// worked out by a separate, literal (and slow) script of the quantiser's
// steps, so they check the optimised passes against the definition; a
// change here changes every stored snapshot's colours.
TEST(MakerSnapshotBuilder, GoldenLabelsAndPalettes) {
  // One pinned request and the lowercase hex SHA-256 of its result. The seed also selects the
  // picture, so changing it calls for a new digest.
  struct Golden {
    const char* mode;
    json::JsonMap values;
    std::uint64_t width, height;
    std::uint32_t seed;  // 0: the colour bands picture
    const char* digest;
  };
  const std::vector<Golden> goldens = {
      {"keychain",
       {},
       96,
       64,
       1,
       "cf67766762a3714623206ea6db58401fe92c655a26b0d91e7db56eb35e9788b8"},
      {"dia",
       {{"k", 12}, {"denoise", 3}, {"smooth", 6}, {"minA", 60}},
       200,
       150,
       2,
       "d738cb8a890a3d2aced4496f6446d8e0c841565fbb78684b1ff0d183331a524b"},
      {"lego",
       {{"k", 2}, {"denoise", 0}, {"smooth", 0}, {"minA", 0}},
       33,
       70,
       3,
       "eab259db8feb4b555f7c336e8027cc4ff347d3d4baca810cdca3a3e44dee45ea"},
      {"charm",
       {{"k", 16}, {"minA", 20}},
       320,
       240,
       7,
       "8872ba4ea3cfe26b879cb0190f16e02231953f00fbf4afb7ded4f650426e2f5b"},
      {"strap",
       {{"k", 7}, {"denoise", 2}, {"smooth", 1}, {"minA", 100}},
       128,
       128,
       9,
       "e23657e9390cdfaff4486c09a5531de9929f724a5e7953e28a7961e79db645a4"},
      // Samples every 21st pixel.
      {"keychain",
       {{"k", 5}, {"denoise", 0}, {"smooth", 0}, {"minA", 0}},
       1000,
       640,
       12,
       "a88a5df9117985bfeec08b493ac71aeeadeac6f5afe9dccf7a514cc11256abcb"},
      // Three colours for eight clusters: empty clusters are reseeded, and
      // two colours within 2 per channel merge.
      {"lego",
       {{"k", 8}, {"denoise", 0}, {"smooth", 0}, {"minA", 0}},
       64,
       40,
       0,
       "192f42e40400520a31fe2abbb13328e9759767df75529acf5e6771831df137e5"},
  };
  for (const auto& g : goldens) {
    // Seeds 2 and 9 also turn on the last argument of photo_like, so renumbering a case can change
    // its picture in two ways.
    const auto picture =
        g.seed == 0 ? testing::colour_bands(g.width, g.height)
                    : testing::photo_like(g.width, g.height, g.seed, g.seed == 2 || g.seed == 9);
    auto snapshot = build_maker_snapshot(g.mode, g.values, g.width, g.height,
                                         base64::encode(picture.rgba), CancelFlag());
    // A failed build ends the whole test at this point, whereas a digest mismatch below is
    // recorded and the remaining cases still run.
    ASSERT_TRUE(snapshot) << snapshot.error();
    Sha256 hasher;
    // Labels are hashed as they lie in memory, two bytes each, so their width and the byte order
    // of the host are part of the digest.
    hasher.update(std::span(reinterpret_cast<const std::uint8_t*>(snapshot->labels.data()),
                            snapshot->labels.size() * 2));
    for (const auto& entry : snapshot->palette) {
      // Entries are hashed in palette order, so the same colours in another order give another
      // digest. The separators keep each count apart from the text that follows it.
      hasher.update(entry.hex + ":" + std::to_string(entry.count) + ";");
    }
    hasher.update(std::to_string(snapshot->background));
    EXPECT_EQ(to_lower_hex(hasher.finish()), g.digest) << g.mode << " " << g.width;
  }
}

TEST(MakerSnapshotBytes, Layout) {
  MakerSnapshot snapshot;
  snapshot.width = 8;
  snapshot.height = 8;
  // The labels agree with the palette counts below: one pixel is transparent, 63 have label 1 and
  // none has label 0.
  snapshot.labels.assign(64, 1);
  snapshot.labels[0] = -1;
  snapshot.palette = {{"#010203", 0, 1, 2, 3}, {"#0a0b0c", 63, 10, 11, 12}};
  snapshot.outlines.resize(2);
  // A triangle with one triangular hole. The 1.5 is a coordinate that an integer encoding could
  // not hold.
  snapshot.outlines[1].push_back(
      MakerPolygon{{{0, 0}, {8, 0}, {8, 8}}, {{{1, 1}, {2, 1}, {1.5, 2}}}});
  snapshot.background = 0xFFFF;
  snapshot.transparent = true;
  const std::vector<std::uint8_t> bytes = encode_snapshot(snapshot);

  // Numbers are stored with the lowest byte first. After the 24 leading bytes, which end with the
  // palette size, each entry takes 12: three colour bytes, a zero byte and an eight-byte count.
  // That makes 24 + 2 * 12 = 48.
  std::vector<std::uint8_t> head = {'K',  'V',  'M', 'S', 1,  0,  0,  0, 8,  0, 0, 0, 8, 0, 0, 0,
                                    0xFF, 0xFF, 1,   0,   2,  0,  0,  0, 1,  2, 3, 0, 0, 0, 0, 0,
                                    0,    0,    0,   0,   10, 11, 12, 0, 63, 0, 0, 0, 0, 0, 0, 0};
  // This must stop the test on a short buffer, because the next line builds an iterator
  // head.size() bytes in.
  ASSERT_GE(bytes.size(), head.size());
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + head.size()), head);
  std::size_t at = head.size();
  EXPECT_EQ(bytes[at], 0xFF);  // label -1
  EXPECT_EQ(bytes[at + 1], 0xFF);
  EXPECT_EQ(bytes[at + 2], 1);
  EXPECT_EQ(bytes[at + 3], 0);
  // Skips all 64 labels at two bytes each.
  at += 128;
  // Colour 0: no polygons; colour 1: one polygon of 3 points and one hole.
  const std::vector<std::uint8_t> counts = {0, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0};
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + at, bytes.begin() + at + 12), counts);
  at += 12;
  double x1;
  // A point is two eight-byte doubles, so the second point starts 16 bytes in. That is byte 188 +
  // 16 = 204, which is not a multiple of 8, so the value is copied out and not read through a
  // double pointer.
  std::memcpy(&x1, bytes.data() + at + 16, 8);  // second point's x
  EXPECT_EQ(x1, 8.0);
  // After the three outer points come the number of holes, the number of points in the hole and
  // its three points: 188 + 48 + 4 + 4 + 48 = 292 bytes. Equality also rules out trailing data.
  EXPECT_EQ(bytes.size(), at + 3 * 16 + 4 + 4 + 3 * 16);
}

}  // namespace
}  // namespace brelvo::maker
