// The native picture products: the gate between the native builder and the
// maker geometry program, the layer options, the product canvas, the part
// stacks of the four modes with their heights, the brick-stud base and the
// charm button, and the mesh properties of every built part.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "common/base64.h"
#include "maker/charm.h"
#include "maker/lego.h"
#include "maker/pinned_heights.h"
#include "maker/products.h"
#include "maker/snapshot.h"
#include "product_corpus.h"
#include "product_requests.h"

namespace brelvo::maker {
namespace {

using json::Json;
using testing::build;
using testing::check_mesh;
using testing::disc_on_white;
using testing::expect_sound_meshes;
using testing::id_of;
using testing::map_of;
using testing::request_of;
using testing::TestPicture;

// The picture is the same opaque black 4 x 4 square for each request, so a gate decision can
// differ between cases through the mode, the values and the layer options alone.
MakerRequest gate_request(const std::string& mode, const Json& values, Json layers = nullptr) {
  return request_of(mode, values, testing::flat_picture(4, 4, 0, 0, 0, 255), std::move(layers));
}

// Folds success and failure into one string, so a test table can hold "ok" or an error code in the
// same column and compare with one EXPECT_EQ.
std::string failure_of(const MakerRequest& request) {
  auto out = build(request);
  return out ? std::string("ok") : out.error();
}

// (part id, role, colour, z0, z1), the id read back from the part.
// piece_key read pixel by pixel: the mean of the set pixels (whole-number
// division) and the first set pixel in row-major order nearest to it.
std::string literal_piece_key(std::size_t colour, const std::vector<std::uint8_t>& mask,
                              const PieceFrame& frame) {
  // Sums run over the padded frame, margin included; the margin comes off at the very end. With
  // width 8, pad 3 and set pixels at x = 3 and x = 6 of row 4, the mean is (9 / 2, 8 / 2) = (4,
  // 4), the nearest set pixel is x = 3 and the key ends in "0,1".
  std::uint64_t count = 0, sx = 0, sy = 0;
  for (std::uint64_t i = 0; i < mask.size(); ++i) {
    if (mask[i] == 0) continue;
    ++count;
    sx += i % frame.width;
    sy += i / frame.width;
  }
  // An empty mask has no mean: leaving here keeps the next line from dividing by zero, and the
  // empty string is the result expected for such a piece.
  if (count == 0) return {};
  // Signed from here on, because a pixel left of or above the mean gives a negative difference
  // that would wrap in unsigned arithmetic.
  const auto mx = static_cast<std::int64_t>(sx / count), my = static_cast<std::int64_t>(sy / count);
  std::uint64_t best = ~std::uint64_t{0}, at = 0;
  for (std::uint64_t i = 0; i < mask.size(); ++i) {
    if (mask[i] == 0) continue;
    const std::int64_t dx = static_cast<std::int64_t>(i % frame.width) - mx;
    const std::int64_t dy = static_cast<std::int64_t>(i / frame.width) - my;
    const auto d = static_cast<std::uint64_t>(dx * dx + dy * dy);
    // Strictly less, so of several pixels at the same distance the first in row-major order stays.
    // With <= the last one would win and the key would change.
    if (d < best) best = d, at = i;
  }
  const std::uint64_t x = at % frame.width, y = at / frame.width;
  // Keys count in picture pixels, so the pad is taken off. A pixel inside the left or top margin
  // is held at 0 rather than wrapping: with pad 3, x = 10 gives 7 and x = 1 gives 0.
  return std::to_string(colour) + ":" + std::to_string(x >= frame.pad ? x - frame.pad : 0) + "," +
         std::to_string(y >= frame.pad ? y - frame.pad : 0);
}

// Rings, crescents and scattered specks (the mean may fall outside the
// piece, and rows may hold many runs), in rows of 1 to 70 bytes.
TEST(PieceKey, NamesThePixelThatAPixelByPixelReadingNames) {
  std::uint32_t state = 5;
  // A fixed seed and 32-bit wrap-around arithmetic give the same specks on each run, so a failing
  // width and shape can be reproduced.
  const auto next = [&state] { return state = state * 1664525u + 1013904223u; };
  // The widths lie below, at and above 8 as well as far beyond it, so rows end both on and off a
  // multiple of eight bytes. Width 1 is also narrower than the pad of 3, which exercises the clamp
  // to 0.
  for (std::uint64_t width : {1, 7, 8, 9, 33, 70}) {
    for (int shape = 0; shape < 6; ++shape) {
      const PieceFrame frame{width, 23, 3};
      std::vector<std::uint8_t> mask(width * frame.height, 0);
      for (std::uint64_t i = 0; i < mask.size(); ++i) {
        // Coordinates are doubled so that the centre of the frame is a whole number even for odd
        // sizes. The bounds on r are doubled too: 100 to 400 means a radius between 5 and 10
        // pixels.
        const auto x = static_cast<std::int64_t>(i % width) * 2 - static_cast<std::int64_t>(width);
        const auto y = static_cast<std::int64_t>(i / width) * 2 - 23;
        const std::int64_t r = x * x + y * y;
        const bool ring = r > 100 && r < 400, crescent = ring && x > y;
        // The top byte is below 40 in about 40 of 256 draws, so roughly one pixel in six is set.
        // The draw happens for each pixel whatever the shape, so the sequence moves on for the
        // ring and full shapes too.
        const bool speck = (next() >> 24) < 40;
        const bool set = shape == 0   ? ring
                         : shape == 1 ? crescent
                         : shape == 2 ? speck
                         : shape == 3 ? (ring || speck)
                         : shape == 4 ? i % 2 == 0
                                      : true;
        // Set pixels get a value from 1 to 4, since the mask rule is "not zero" and code that
        // tests for exactly 1 would count too few.
        if (set) mask[i] = static_cast<std::uint8_t>(1 + (next() >> 30));
      }
      // The slow reading serves as the reference for both forms of the piece below, the whole mask
      // and the cropped window.
      const std::string expected = literal_piece_key(4, mask, frame);
      EXPECT_EQ(piece_key(4, whole_mask_piece(width, frame.height, mask), frame), expected)
          << "width " << width << " shape " << shape;
      // The same piece held in the box of its pixels.
      const MaskWindow box = nonzero_box(mask, width, frame.height);
      // The key must stay in frame coordinates although the window starts at the box corner; a
      // forgotten box offset would shift the key here while the whole-mask check above still
      // passes.
      EXPECT_EQ(piece_key(4, {box, copy_window(mask, width, box)}, frame), expected)
          << "width " << width << " shape " << shape << " in its box";
    }
  }
  // The empty piece is checked apart from the loop, as a mask without a set pixel has no nearest
  // pixel to name.
  EXPECT_EQ(
      piece_key(0, whole_mask_piece(8, 5, std::vector<std::uint8_t>(40, 0)), PieceFrame{8, 5, 0}),
      "");
}

using Row = std::tuple<std::string, std::string, std::string, double, double>;

// Flattens the parts in output order, which the stack tests rely on. A part without a role reads
// "-", and at() throws when a part carries no z0 or z1, so missing heights fail the test instead
// of reading as zero.
std::vector<Row> rows_of(const Output& output) {
  std::vector<Row> rows;
  for (const Part& p : output.parts) {
    rows.emplace_back(id_of(p), p.role.value_or("-"), p.color, p.extras.at("z0").get<double>(),
                      p.extras.at("z1").get<double>());
  }
  return rows;
}

// Rows with runs of one id collapsed to (id, role, colour, first z0, last z1).
std::vector<Row> merged_rows(const Output& output) {
  std::vector<Row> rows;
  for (const Row& row : rows_of(output)) {
    // Just neighbours are merged: the same id coming back after another part starts a new row.
    // Groove slabs or flange slabs that follow each other thus become one row from the bottom of
    // the first to the top of the last.
    if (!rows.empty() && std::get<0>(rows.back()) == std::get<0>(row)) {
      std::get<4>(rows.back()) = std::get<4>(row);
    } else {
      rows.push_back(row);
    }
  }
  return rows;
}

// Role, id and colour must match exactly, heights within 1e-9 mm because they are sums of decimal
// fractions.
void expect_rows_near(const std::vector<Row>& actual, const std::vector<Row>& expected) {
  // The size check must be fatal, as the loop indexes both lists by the length of the first. It
  // ends this helper and not the calling test.
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    SCOPED_TRACE(std::get<0>(expected[i]));
    EXPECT_EQ(std::get<0>(actual[i]), std::get<0>(expected[i]));
    EXPECT_EQ(std::get<1>(actual[i]), std::get<1>(expected[i]));
    EXPECT_EQ(std::get<2>(actual[i]), std::get<2>(expected[i]));
    EXPECT_NEAR(std::get<3>(actual[i]), std::get<3>(expected[i]), 1e-9);
    EXPECT_NEAR(std::get<4>(actual[i]), std::get<4>(expected[i]), 1e-9);
  }
}

// ----- gate -----

TEST(MakerNativeGate, DecisionsInTheirOrder) {
  struct Case {
    const char* name;
    MakerRequest request;
    bool native;
  };
  // Takes the request by value, changes that copy and hands it back, so fields outside the values
  // and layers can be set inside the table.
  auto with = [](MakerRequest r, auto change) {
    change(r);
    return r;
  };
  const Json none = Json::object();
  // Pairs sit on either side of a limit. The ring needs an inner diameter of at most outer minus
  // 1.2, so 6.8 of 8 passes and 6.9 does not. For phang2 both faces take flatTop from the 2.4 mm
  // base: 2.4 - 2 x 1 = 0.4 is accepted, 2.4 - 2 x 1.1 = 0.2 is not.
  std::vector<Case> cases = {
      {"keychain preset", gate_request("keychain", none), true},
      {"inner 6.9 of 8", gate_request("keychain", {{"ringInnerD", 6.9}}), false},
      {"inner 6.8 of 8 (8 - 1.2)", gate_request("keychain", {{"ringInnerD", 6.8}}), true},
      {"ring off ignores diameters",
       gate_request("keychain", {{"ringOn", false}, {"ringInnerD", 7.9}}), true},
      {"ring on the text", gate_request("keychain", {{"ringTren", "chu"}}), false},
      {"dia preset", gate_request("dia", none), false},
      {"dia edges below 0.1", gate_request("dia", {{"diaBoDay", 0.09}}), true},
      {"phang2 0.4 left", gate_request("keychain", {{"artMode", "phang2"}, {"flatTop", 1}}), true},
      {"phang2 0.2 left", gate_request("keychain", {{"artMode", "phang2"}, {"flatTop", 1.1}}),
       false},
      {"bevel", gate_request("lego", {{"topBevel", true}}), false},
      {"bands", gate_request("charm", {{"layerBand", true}}), false},
      {"unknown field", gate_request("keychain", {{"nope", 1}}), false},
      {"clicky", gate_request("clicky", none), false},
      {"strap", gate_request("strap", none), false},
      {"charmclick", gate_request("charmclick", none), false},
      {"mesh null", with(gate_request("lego", none), [](auto& r) { r.mesh = Json(nullptr); }),
       true},
      {"mesh", with(gate_request("lego", none), [](auto& r) { r.mesh = Json::object(); }), false},
      {"assembly null",
       with(gate_request("lego", none), [](auto& r) { r.assembly = Json(nullptr); }), true},
      {"assembly", with(gate_request("lego", none), [](auto& r) { r.assembly = Json::array(); }),
       false},
      {"blank text",
       with(gate_request("keychain", none),
            [](auto& r) {
              // Text made of spaces counts as no text, so it needs no font and the request stays
              // native.
              r.text = Json{{"s", "  "}};
            }),
       true},
      {"letters without the maker font",
       with(gate_request("keychain", none),
            [](auto& r) {
              // The same letters appear in the next case with a font named, so the missing font is
              // what turns this one away.
              r.text = Json{{"s", "An"}};
            }),
       false},
      {"letters in the maker font",
       with(gate_request("keychain", none),
            [](auto& r) {
              r.text = Json{{"s", "An"}, {"font", "BeVietnamProBold"}};
            }),
       true},
      {"bent letters",
       with(gate_request("keychain", none),
            [](auto& r) {
              // Differs from the accepted case before it by the curve alone.
              r.text = Json{{"s", "An"}, {"font", "BeVietnamProBold"}, {"curve", 30}};
            }),
       false},
      // Layer options: whatever the assembly refuses goes to the program.
      {"heights by colour index", gate_request("lego", none, {{"heights", {{"c3", 1.2}}}}), true},
      {"heights by part name", gate_request("lego", none, {{"heights", {{"Mau-1:2", 1}}}}), false},
      {"height pinned to a part", gate_request("lego", none, {{"heights", {{"0:1,2", 1}}}}), false},
      {"empty partColors", gate_request("lego", none, {{"partColors", Json::object()}}), false},
      {"individual false", gate_request("lego", none, {{"individual", false}}), false},
      {"empty roleColors", gate_request("lego", none, {{"roleColors", Json::object()}}), false},
      {"empty bevels", gate_request("lego", none, {{"bevels", Json::object()}}), true},
      {"a bevel", gate_request("lego", none, {{"bevels", {{"c1", 1}}}}), false},
      {"a well-formed bevel", gate_request("lego", none, {{"bevels", {{"c1", {{"r", 1}}}}}}),
       false},
      {"slot 17", gate_request("lego", none, {{"slots", {{"c1", 17}}}}), false},
      {"colour key c2", gate_request("lego", none, {{"colors", {{"c2", "#ffffff"}}}}), false},
      {"flip text", gate_request("lego", none, {{"flip", "yes"}}), false},
      {"flip", gate_request("lego", none, {{"flip", true}, {"baseColor", -1}}), true},
      {"layers array", gate_request("lego", none, Json::array()), false},
  };
  for (const Case& c : cases) {
    // A non-fatal check with the case name, so one wrong decision does not hide the others.
    EXPECT_EQ(maker_request_supported_natively(c.request), c.native) << c.name;
  }
}

// ----- layer options -----

TEST(MakerProductLayers, ChecksAndChoices) {
  // Two colours, red and white, give the indices 0 and 1; the colour cases below depend on that
  // count.
  const TestPicture disc = disc_on_white(32, {200, 30, 30});
  const Json none = Json::object();
  struct Case {
    Json layers;
    const char* outcome;
  };
  // Heights may name an absent colour (c7 passes), colour changes may not (index 2 is refused).
  // Heights stop at 20, slots run from 1 to 16. Whole-number fields look at the JSON type and not
  // just the value, so 16.0 and 3.0 are refused although they equal whole numbers.
  const std::vector<Case> cases = {
      {{{"individual", true}}, "INVALID_MAKER_LAYER"},
      {Json::array(), "INVALID_MAKER_LAYER"},
      {{{"heights", {{"c7", 20}}}}, "ok"},
      {{{"heights", {{"7", 1}}}}, "ok"},
      {{{"heights", {{"c123", 1}}}}, "INVALID_MAKER_LAYER"},
      {{{"heights", {{"c1", 20.5}}}}, "INVALID_MAKER_LAYER"},
      {{{"heights", {{"1:-3,4.5", 1}}}}, "ok"},  // pinned to a pixel outside the picture
      {{{"heights", {{"1:2", 1}}}}, "INVALID_MAKER_LAYER"},
      {{{"heights", {{"123:1,1", 1}}}}, "INVALID_MAKER_LAYER"},
      {{{"heights", {{"1:1,1.", 1}}}}, "INVALID_MAKER_LAYER"},
      {{{"colors", {{"c1", "#FFAA00"}}}}, "INVALID_MAKER_LAYER"},
      {{{"colors", {{"2", "#FFAA00"}}}}, "INVALID_MAKER_LAYER"},  // two colours only
      {{{"colors", {{"1", "#ffaa0"}}}}, "INVALID_MAKER_LAYER"},
      {{{"slots", {{"c1", 16}}}}, "ok"},
      {{{"slots", {{"c1", 0}}}}, "INVALID_MAKER_LAYER"},
      {{{"slots", {{"c1", 2.5}}}}, "INVALID_MAKER_LAYER"},
      {{{"slots", {{"c1", 16.0}}}}, "INVALID_MAKER_LAYER"},
      {{{"baseColor", 64}}, "INVALID_MAKER_LAYER"},
      {{{"bgSel", 3.0}}, "INVALID_MAKER_LAYER"},
      {{{"bevels", {{"c1", 1}}}}, "INVALID_MAKER_LAYER"},
      {{{"bevels", {{"c1", {{"r", 1.5}, {"shape", "vat"}, {"seg", 12}}}}}}, "ok"},
      {{{"bevels", {{"c1", {{"r", 3.5}}}}}}, "INVALID_MAKER_LAYER"},
      {{{"bevels", {{"c1", {{"shape", "x"}}}}}}, "INVALID_MAKER_LAYER"},
      {{{"bevels", {{"c1", {{"seg", 0}}}}}}, "INVALID_MAKER_LAYER"},
      {{{"bevels", {{"c1", {{"depth", 1}}}}}}, "INVALID_MAKER_LAYER"},
      {{{"bevels", {{"De", {{"r", 1}}}}}}, "ok"},  // a part's own bevel
      {{{"bevels", {{"1De", {{"r", 1}}}}}}, "INVALID_MAKER_LAYER"},
      {{{"flip", "no"}}, "INVALID_MAKER_LAYER"},
  };
  for (const Case& c : cases) {
    // The layers are printed on failure because these cases have no name of their own.
    EXPECT_EQ(failure_of(request_of("keychain", none, disc, c.layers)), c.outcome) << c.layers;
  }
}

TEST(MakerProductLayers, ColoursHeightsBaseAndFlip) {
  const TestPicture disc = disc_on_white(32, {200, 30, 30});
  auto base = build(request_of("keychain", Json::object(), disc));
  ASSERT_TRUE(base) << base.error();
  // Row 0 is the base and row 1 the colour layer, whose id starts with "Mau-" and a number counted
  // from one.
  const std::string layer_id = std::get<0>(rows_of(*base)[1]);
  // stoi reads the digits after the four-character prefix and stops at the first other character.
  // Option keys count from zero, so an id of "Mau-2" gives the height key "c1" and the colour key
  // "1".
  const std::string key = "c" + std::to_string(std::stoi(layer_id.substr(4)) - 1);
  const std::string index = key.substr(1);

  auto tall = build(request_of("keychain", Json::object(), disc,
                               {{"heights", {{key, 0}}}, {"colors", {{index, "#00FF00"}}}}));
  ASSERT_TRUE(tall) << tall.error();
  const auto rows = rows_of(*tall);
  // A height of 0 is accepted but raised to 0.05 mm, so the layer keeps a volume.
  EXPECT_NEAR(std::get<4>(rows[1]) - std::get<3>(rows[1]), 0.05, 1e-12);
  EXPECT_EQ(std::get<2>(rows[1]), "#00FF00");

  // Flipped: the former top lies on the bed, the thickness is unchanged.
  auto flipped = build(request_of("keychain", Json::object(), disc, {{"flip", true}}));
  ASSERT_TRUE(flipped) << flipped.error();
  // 3.2 mm is the 2.4 mm base plus the 0.8 mm colour layer; turning the product over must not
  // change the sum.
  EXPECT_NEAR(flipped->measurements.day, base->measurements.day, 1e-6);
  EXPECT_NEAR(base->measurements.day, 3.2, 1e-6);
  // Starts above any real height, so the first vertex replaces it.
  float top_min = 1e9f;
  // Triangles are a flat list of x, y, z, so the heights sit at indices 2, 5, 8 and so on.
  for (std::size_t i = 2; i < flipped->parts[1].triangles.size(); i += 3) {
    top_min = std::min(top_min, flipped->parts[1].triangles[i]);
  }
  EXPECT_NEAR(top_min, 0, 1e-6);  // the colour layer now starts on the bed
}

// A red ring and a red disc on white: one colour in two parts, the ring's
// mean pixel in its hole.
TestPicture ring_and_disc() {
  TestPicture p = testing::flat_picture(64, 32, 255, 255, 255, 255);
  for (std::uint64_t y = 0; y < 32; ++y) {
    for (std::uint64_t x = 0; x < 64; ++x) {
      // Distances are measured from pixel centres, with the ring around (16, 16) and the disc
      // around (48, 16). The ring is symmetric, so its pixel indices average 15.5 on both axes,
      // which whole-number division cuts to 15: a white pixel in the hole.
      const double rx = static_cast<double>(x) + 0.5 - 16, dx = static_cast<double>(x) + 0.5 - 48;
      const double dy = static_cast<double>(y) + 0.5 - 16;
      const double ring = rx * rx + dy * dy, disc = dx * dx + dy * dy;
      // Squared radii: the ring lies between 6 and 12 pixels, the disc within 10, so the two stay
      // apart and split into separate parts of one colour.
      if ((ring > 36 && ring < 144) || disc < 100) {
        // Four bytes a pixel; the alpha byte keeps the 255 of the flat picture.
        std::uint8_t* px = p.rgba.data() + (y * 64 + x) * 4;
        px[0] = 200, px[1] = 30, px[2] = 30;
      }
    }
  }
  return p;
}

// The parts whose key names a red pixel: the ring's left of x = 32.
struct RedParts {
  // Both pointers look into the parts of the Output that was searched, so that Output must outlive
  // them. A null pointer means no red key fell on that side.
  const Part* ring = nullptr;
  const Part* disc = nullptr;
};

RedParts red_parts(const Output& out, const TestPicture& picture) {
  RedParts red;
  for (const Part& p : out.parts) {
    // Parts without a piece key are passed over, since no picture pixel can be looked up for them.
    if (!p.extras.contains("pieceKey")) continue;
    const std::string& key = p.extras.at("pieceKey").get_ref<const std::string&>();
    const std::size_t comma = key.find(',');
    // stoul stops at the comma, so the text after the colon gives x without cutting out a
    // substring for it. For "1:48,16" this reads 48, and the next line reads 16.
    const std::size_t x = std::stoul(key.substr(key.find(':') + 1));
    const std::size_t y = std::stoul(key.substr(comma + 1));
    // The red channel is 200 in the ring and the disc and 255 on white, so one byte tells them
    // apart. The key must name a pixel inside the picture, because it is used as an index
    // directly.
    if (picture.rgba[(y * picture.width + x) * 4] != 200) continue;
    (x < 32 ? red.ring : red.disc) = &p;
  }
  return red;
}

// Thickness of the part itself, independent of what it stands on, so it can be compared with a
// pinned height directly.
double height_of(const Part& p) {
  return p.extras.at("z1").get<double>() - p.extras.at("z0").get<double>();
}

TEST(MakerProductLayers, HeightsPinnedToSingleParts) {
  const TestPicture picture = ring_and_disc();
  const Json none = Json::object();
  auto plain = build(request_of("keychain", none, picture));
  ASSERT_TRUE(plain) << plain.error();
  // The keys come from a build without any pins, then go back in as options in the cases below.
  const RedParts red = red_parts(*plain, picture);
  ASSERT_TRUE(red.ring && red.disc);
  const std::string ring_key = red.ring->extras.at("pieceKey");
  const std::string disc_key = red.disc->extras.at("pieceKey");
  // The part of the key before the colon is the colour index; it must agree for ring and disc, or
  // a height set by colour could not reach both.
  const std::string colour = ring_key.substr(0, ring_key.find(':'));
  EXPECT_EQ(colour, disc_key.substr(0, disc_key.find(':')));
  // The ring's key is a pixel of the ring, not its empty middle.
  EXPECT_NE(ring_key, colour + ":15,15");
  // 0.8 mm is the thickness without any override, and the value the cases expect wherever a pin
  // does not apply.
  EXPECT_NEAR(height_of(*red.ring), 0.8, 1e-9);

  struct Case {
    const char* name;
    Json heights;
    double ring;
    double disc;
  };
  // The picture has two colours, so whichever index is not red belongs to white.
  const std::string other = colour == "0" ? "1" : "0";
  // A pin beats the height of its colour: with the disc pinned to 1.6 and the colour set to 0.4,
  // the disc gets 1.6 and the ring 0.4. A pin whose colour does not match the piece at that pixel,
  // or whose pixel is outside (x = 64 is one past the last column), changes nothing and raises no
  // error.
  const std::vector<Case> cases = {
      {"the ring pinned", {{ring_key, 2}}, 2, 0.8},
      {"the disc pinned over its layer", {{disc_key, 1.6}, {"c" + colour, 0.4}}, 0.4, 1.6},
      {"another pixel of the disc, with a fraction", {{colour + ":47.9,16.2", 3}}, 0.8, 3},
      {"at least 0.05 mm", {{ring_key, 0}}, 0.05, 0.8},
      {"another colour's index", {{other + ring_key.substr(ring_key.find(':')), 2}}, 0.8, 0.8},
      {"a pixel outside the picture", {{colour + ":64,3", 2}, {colour + ":-1,16", 2}}, 0.8, 0.8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = build(request_of("keychain", none, picture, {{"heights", c.heights}}));
    ASSERT_TRUE(out) << out.error();
    const RedParts parts = red_parts(*out, picture);
    ASSERT_TRUE(parts.ring && parts.disc);
    EXPECT_NEAR(height_of(*parts.ring), c.ring, 1e-9);
    EXPECT_NEAR(height_of(*parts.disc), c.disc, 1e-9);
    // A pin must not alter the key it is addressed by, or a key saved from one build would miss in
    // the next.
    EXPECT_EQ(parts.ring->extras.at("pieceKey"), ring_key);
    expect_sound_meshes(*out);
  }

  // One part per colour: the pin is the whole colour part's.
  auto joined =
      build(request_of("keychain", {{"splitObj", false}}, picture, {{"heights", {{disc_key, 2}}}}));
  ASSERT_TRUE(joined) << joined.error();
  const RedParts whole = red_parts(*joined, picture);
  // With both shapes in one part there is a single key, which may lie on either side of x = 32, so
  // whichever pointer was filled is the part.
  const Part* part = whole.ring ? whole.ring : whole.disc;
  ASSERT_TRUE(part);
  EXPECT_NEAR(height_of(*part), 2, 1e-9);
  // A flat top keeps its one band (one part per colour there).
  auto flat = build(
      request_of("keychain", {{"artMode", "phang"}}, picture, {{"heights", {{disc_key, 2}}}}));
  ASSERT_TRUE(flat) << flat.error();
  const RedParts flat_parts = red_parts(*flat, picture);
  const Part* flat_part = flat_parts.ring ? flat_parts.ring : flat_parts.disc;
  ASSERT_TRUE(flat_part);
  // The pin asks for 2 mm, yet the layer stays 1 mm thick: it lies flush with the surrounding top,
  // so raising it would break the flat face.
  EXPECT_NEAR(height_of(*flat_part), 1, 1e-9);
}

// ----- stacks of the four modes -----

TEST(MakerProductStacks, KeychainDefaults) {
  const TestPicture disc = disc_on_white(32, {200, 30, 30});
  auto out = build(request_of("keychain", Json::object(), disc));
  ASSERT_TRUE(out) << out.error();
  const auto rows = rows_of(*out);
  ASSERT_EQ(rows.size(), 2u);
  const std::string body = std::get<2>(rows[1]);
  // The colours are copied from the result itself, so this compares ids, roles and heights without
  // fixing which shade the quantizer picks.
  expect_rows_near(rows, {{"De", "base", std::get<2>(rows[0]), 0, 2.4},
                          {std::get<0>(rows[1]), "-", body, 2.4, 3.2}});
  EXPECT_EQ(std::get<0>(rows[1]).substr(0, 4), "Mau-");
  EXPECT_TRUE(out->warnings.empty());
  // 45 mm across the picture, the ring sticking out at the top.
  EXPECT_NEAR(out->measurements.day, 3.2, 1e-6);
  // The disc is as wide as it is high, so the extra height comes from the ring on top.
  EXPECT_GT(out->measurements.cao, out->measurements.rong);
  expect_sound_meshes(*out);
}

TEST(MakerProductStacks, ArtModesAndRim) {
  const TestPicture disc = disc_on_white(32, {200, 30, 30});
  struct Case {
    Json values;
    std::vector<std::tuple<std::string, double, double>> bands;  // id prefix, z0, z1
  };
  // The default base is 2.4 mm. A 0.6 rim lifts the colour to 3.0. With flatTop 1, phang leaves
  // 1.4 mm under a flush colour layer, and phang2 takes 1 mm from each face, leaving a core from 1
  // to 1.4. In xuyen the colour goes through the full 2.4 mm.
  const std::vector<Case> cases = {
      {{{"rimOn", true}, {"rimH", 0.6}},
       {{"De", 0, 2.4}, {"Vien-ngoai", 2.4, 3.0}, {"Mau-", 3.0, 3.8}}},
      {{{"artMode", "phang"}, {"flatTop", 1}},
       {{"De", 0, 1.4}, {"De-vanh", 1.4, 2.4}, {"Mau-", 1.4, 2.4}}},
      {{{"artMode", "phang2"}, {"flatTop", 1}},
       {{"De", 1, 1.4},
        {"De-vanh", 1.4, 2.4},
        {"De-vanh-duoi", 0, 1},
        {"Mau-", 1.4, 2.4},
        {"Mau-", 0, 1}}},
      {{{"artMode", "xuyen"}}, {{"De-vanh", 0, 2.4}, {"Mau-", 0, 2.4}}},
      {{{"artMode", "chim"}}, {{"De", 0, 2.4}, {"Mat-tren", 2.4, 3.2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.values.dump());
    auto out = build(request_of("keychain", c.values, disc));
    ASSERT_TRUE(out) << out.error();
    const auto rows = rows_of(*out);
    // Fatal, because the loop reads the expected bands by row index. The order of the parts is
    // tested along with their heights.
    ASSERT_EQ(rows.size(), c.bands.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      // rfind with position 0 can match just at the start, so this is a prefix test; colour ids
      // end in numbers that the table does not fix.
      EXPECT_EQ(std::get<0>(rows[i]).rfind(std::get<0>(c.bands[i]), 0), 0u) << std::get<0>(rows[i]);
      EXPECT_NEAR(std::get<3>(rows[i]), std::get<1>(c.bands[i]), 1e-9);
      EXPECT_NEAR(std::get<4>(rows[i]), std::get<2>(c.bands[i]), 1e-9);
    }
    expect_sound_meshes(*out);
  }
  // Too thin for 1.1 mm colour layers and the core: built with thinner
  // colour layers (test_products_program.cpp).
  EXPECT_EQ(failure_of(request_of("keychain", {{"artMode", "phang2"}, {"flatTop", 1.1}}, disc)),
            "ok");
}

TEST(MakerProductStacks, LegoDefaults) {
  const TestPicture disc = disc_on_white(32, {200, 30, 30});
  auto out = build(request_of("lego", Json::object(), disc));
  ASSERT_TRUE(out) << out.error();
  const auto rows = rows_of(*out);
  ASSERT_GE(rows.size(), 3u);
  // The hole layer is checked alone first, as a single part from the bed to 1.8 mm.
  expect_rows_near({rows.front()}, {{"De-lo", "base", std::get<2>(rows[0]), 0, 1.8}});
  // The groove: 14 sub-slabs centred at (1.8 + 2 + 5.55) / 2 with radius 0.8.
  int groove = 0;
  // The groove reaches from 3.875 to 5.475 mm. A slab counts when it lies wholly inside that span,
  // with a small allowance for rounding at both ends; solid "De" slabs reaching past it are left
  // out.
  for (const Row& r : rows) {
    if (std::get<0>(r) == "De" && std::get<3>(r) >= 4.675 - 0.8 - 1e-9 &&
        std::get<4>(r) <= 4.675 + 0.8 + 1e-9) {
      ++groove;
    }
  }
  EXPECT_EQ(groove, 14);
  // Merging turns the groove slabs and the solid body around them into one "De" row from 1.8 to
  // 5.6, which shows where the stack begins and ends without listing each slab.
  expect_rows_near(merged_rows(*out),
                   {{"De-lo", "base", std::get<2>(rows[0]), 0, 1.8},
                    {"De", "base", std::get<2>(rows[0]), 1.8, 5.6},
                    {std::get<0>(rows.back()), "-", std::get<2>(rows.back()), 5.6, 6.4}});
  EXPECT_NEAR(out->measurements.day, 6.4, 1e-6);
  expect_sound_meshes(*out);

  // A base 2 mm thick has no room for the groove: one warning.
  auto thin = build(request_of("lego", {{"baseH", 2}}, disc));
  ASSERT_TRUE(thin) << thin.error();
  // Fatal, since the next checks read the first warning. A thin base is a warning and not an
  // error: the build above it succeeded.
  ASSERT_EQ(thin->warnings.size(), 1u);
  EXPECT_NE(thin->warnings[0].find("Rãnh bán kính 0.8 mm"), std::string::npos);
  EXPECT_NE(thin->warnings[0].find("ít nhất 5.5 mm (đang 2.0 mm)"), std::string::npos);
}

TEST(MakerProductStacks, LegoHollowTubesSlitsAndTabs) {
  const TestPicture disc = disc_on_white(64, {200, 30, 30});
  auto out = build(request_of(
      "lego", {{"legoRong", true}, {"legoXeOn", true}, {"legoTaiOn", true}, {"legoThua", "nua"}},
      disc));
  ASSERT_TRUE(out) << out.error();
  // With the hollow option the lowest part is "De-ong" in place of the "De-lo" of the default
  // brick base.
  EXPECT_EQ(std::get<0>(rows_of(*out)[0]), "De-ong");
  expect_sound_meshes(*out);
  // The tabs stick out of the figure; with holes too wide for a tab
  // between them there is none.
  const auto width_with = [&](const Json& values) {
    // Inside a lambda that returns a number a fatal assertion cannot be used, so a failed build is
    // recorded and counts as width 0.
    auto built = build(request_of("lego", values, disc));
    EXPECT_TRUE(built) << built.error();
    return built ? built->measurements.rong : 0.0;
  };
  const double plain = width_with(Json::object());
  // The tabs must widen the figure by more than 8 mm, so a sliver sticking out would not pass.
  EXPECT_GT(width_with({{"legoTaiOn", true}}), plain + 8);
  // Holes of 7.6 mm at a pitch of 8 leave 0.4 mm between them. The width then has to equal that of
  // the same holes with the tabs switched off.
  EXPECT_NEAR(width_with({{"legoTaiOn", true}, {"legoHoleD", 7.6}}),
              width_with({{"legoHoleD", 7.6}}), 1e-6);
  // With both the holes and the groove off there is no reason to slice the base, so the first part
  // runs from 0 to the full 5.6 mm.
  auto off = build(request_of("lego", {{"legoOn", false}, {"legoRanhOn", false}}, disc));
  ASSERT_TRUE(off) << off.error();
  EXPECT_EQ(std::get<0>(rows_of(*off)[0]), "De");
  EXPECT_NEAR(std::get<4>(rows_of(*off)[0]), 5.6, 1e-9);
}

TEST(MakerProductStacks, CharmDefaults) {
  const TestPicture disc = disc_on_white(32, {200, 30, 30});
  auto out = build(request_of("charm", Json::object(), disc));
  ASSERT_TRUE(out) << out.error();
  const auto merged = merged_rows(*out);
  const std::string base = std::get<2>(merged[0]);
  // Two stacks follow each other. The figure has a 2.2 mm socket layer, a closed base up to 3.0
  // and 0.8 of colour; the button starts again at 0, with a flange of 1.6, a neck of 3.0 and a peg
  // of 2.0, which ends at 6.6.
  expect_rows_near(merged, {{"De-o", "base", base, 0, 2.2},
                            {"De", "base", base, 2.2, 3.0},
                            {std::get<0>(merged[2]), "-", std::get<2>(merged[2]), 3.0, 3.8},
                            {"Charm-vanh", "base", base, 0, 1.6},
                            {"Charm-co", "base", base, 1.6, 4.6},
                            {"Charm-chot", "base", base, 4.6, 6.6}});
  int flange_slabs = 0;
  // Adds the comparison result as 0 or 1. The unmerged rows are needed here because the merged
  // list shows the flange as a single row.
  for (const Row& r : rows_of(*out)) flange_slabs += std::get<0>(r) == "Charm-vanh";
  EXPECT_EQ(flange_slabs, 11);
  // The streamed message is evaluated on failure alone, when the list is not empty, so reading its
  // first entry is valid.
  EXPECT_TRUE(out->warnings.empty()) << out->warnings[0];
  expect_sound_meshes(*out);
}

TEST(MakerProductStacks, DiscWallAndFlipWarning) {
  const TestPicture disc = disc_on_white(64, {200, 30, 30});
  auto out = build(request_of("dia", {{"diaBoDay", 0}}, disc, {{"flip", true}}));
  ASSERT_TRUE(out) << out.error();
  const auto rows = rows_of(*out);
  ASSERT_EQ(std::get<0>(rows.back()), "Vach");
  // The wall stands on the 2.4 mm base and rises 12 mm; it is the last part of the stack.
  EXPECT_NEAR(std::get<4>(rows.back()), 2.4 + 12, 1e-9);
  // The wall is a ring around the dish: the body inside stays open.
  const double wall_area = testing::check_caps(out->parts.back().triangles).region_area;
  const double base_area = testing::check_caps(out->parts.front().triangles).region_area;
  // A filled disc in place of a ring would have an area near that of the base, so half the base
  // area separates the two.
  EXPECT_LT(wall_area, base_area * 0.5);
  EXPECT_GT(wall_area, 0);
  // Flipping a walled dish is allowed but reported; the default layers would not produce this
  // warning.
  ASSERT_EQ(out->warnings.size(), 1u);
  EXPECT_EQ(out->warnings[0].rfind("Đĩa đang “Lật úp”", 0), 0u);
  expect_sound_meshes(*out);
}

TEST(MakerProductStacks, RefusalsInTheirOrder) {
  const TestPicture disc = disc_on_white(32, {200, 30, 30});
  // Rounded disc edges are built (for the geometry program's road).
  EXPECT_EQ(failure_of(request_of("dia", {{"diaBoDay", 0.1}}, disc)), "ok");
  EXPECT_EQ(failure_of(request_of("dia", {{"diaBoDay", 0.09}}, disc)), "ok");
  EXPECT_EQ(failure_of(request_of("keychain", {{"outline", "round"}}, disc)), "ok");
  MakerRequest with_mesh = request_of("keychain", Json::object(), disc);
  with_mesh.mesh = Json::object();
  // The request is otherwise an ordinary keychain, so an empty mesh object is enough to be
  // refused.
  EXPECT_EQ(failure_of(with_mesh), "MAKER_FEATURE_NOT_PORTED");
  MakerRequest letters = request_of("keychain", Json::object(), disc);
  letters.text = Json{{"s", "Ab"}, {"font", "BeVietnamProBold"}};
  // Naming a font in the text is not enough for the build: no font data is passed in here, and the
  // error says so.
  EXPECT_EQ(failure_of(letters), "MAKER_FONT_REQUIRED");

  // The flag is const and is still cancelled further down, so one object serves the calls before
  // and after.
  const CancelFlag cancel;
  MakerRequest request = request_of("keychain", Json::object(), disc);
  auto snapshot = build_maker_snapshot(request, cancel);
  ASSERT_TRUE(snapshot);
  // Two errors are planted at once: the height no longer fits the snapshot taken at 32, and the
  // layer option is a refused one. The result shows that the snapshot is compared before the
  // layers are checked.
  request.image.height = 33;
  request.layers = Json{{"individual", true}};
  EXPECT_EQ(assemble_product(request, *snapshot, std::nullopt, cancel).error(),
            "STALE_MAKER_SNAPSHOT");
  // The request keeps both errors from above, so getting the cancel message shows that
  // cancellation is looked at before either of them.
  cancel.cancel();
  EXPECT_EQ(assemble_product(request, *snapshot, std::nullopt, cancel).error(),
            "Đã hủy dựng Maker.");

  // A figure that is all background has no outline.
  const TestPicture white = testing::flat_picture(16, 16, 255, 255, 255, 255);
  // The ring is switched off as well, so nothing but the white picture could supply a shape.
  EXPECT_EQ(failure_of(request_of("keychain", {{"ringOn", false}}, white)), "EMPTY_GEOMETRY");
}

// ----- canvas -----

TEST(MakerProductCanvas, MarginsAndTheCapWarning) {
  struct Case {
    const char* mode;
    std::uint64_t side;
    Json values;
    std::uint64_t pad;
    bool warned;
  };
  // The third case is the capped one: 12 mm over 10 pixels is 1.2 mm a pixel, so a pad of 6 holds
  // 7.2 mm, less than the 8 mm offset alone asks for. The other pads are wide enough and stay
  // silent.
  const std::vector<Case> cases = {
      {"keychain",
       100,
       {{"size", 45}, {"offset", 1.5}, {"weld", 0.8}, {"ringOuterD", 8}},
       27,
       false},
      {"dia", 100, {{"size", 90}, {"offset", 2.5}, {"weld", 0.8}, {"diaVachDay", 2.4}}, 9, false},
      {"keychain", 10, {{"size", 12}, {"offset", 8}, {"weld", 5}, {"ringOuterD", 18}}, 6, true},
      {"lego", 100, {{"legoTaiOn", false}}, 9, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode + std::string(" ") + c.values.dump());
    const TestPicture disc = disc_on_white(c.side, {10, 10, 10});
    auto values = resolve_maker_mode(c.mode, map_of(c.values));
    ASSERT_TRUE(values) << values.error();
    auto snapshot = build_maker_snapshot(c.mode, map_of(c.values), c.side, c.side,
                                         base64::encode(disc.rgba), CancelFlag());
    ASSERT_TRUE(snapshot) << snapshot.error();
    // The canvas is built directly here, so the test itself turns the ring off in the modes other
    // than keychain before the values are used.
    if (std::string(c.mode) != "keychain") (*values)["ringOn"] = false;
    std::vector<std::string> warnings;
    auto canvas = build_product_canvas(c.mode, *values, QuantizeParams{}, *snapshot,
                                       snapshot->background, warnings, CancelFlag());
    ASSERT_TRUE(canvas) << canvas.error();
    EXPECT_EQ(canvas->pad, c.pad);
    // The pad is added on both sides: 100 pixels with a pad of 27 make a canvas 154 wide.
    EXPECT_EQ(canvas->width, c.side + 2 * c.pad);
    ASSERT_EQ(warnings.size(), c.warned ? 1u : 0u);
    if (c.warned) {
      // size() counts bytes, and the accented letters take several bytes each in UTF-8, so this
      // number is larger than the count of visible characters.
      EXPECT_EQ(warnings[0].size(), 273u);
      EXPECT_EQ(warnings[0].rfind("Vành đệm quanh hình bị cắt bớt", 0), 0u);
    }
  }
}

TEST(MakerProductCanvas, OutlineKinds) {
  const TestPicture disc = disc_on_white(40, {10, 10, 10});
  // The ring is off in this loop, so the meshes checked are those of the outline shape and the
  // picture without a ring joined to them.
  for (const char* kind : {"round", "circle", "square", "tamgiac", "ngugiac", "lucgiac"}) {
    auto out = build(request_of("keychain", {{"outline", kind}, {"ringOn", false}}, disc));
    ASSERT_TRUE(out) << kind << ": " << out.error();
    expect_sound_meshes(*out);
  }
}

// ----- charm and brick-stud pieces -----

TEST(MakerCharm, AnchorSocketAndWarnings) {
  const std::uint64_t W = 60, H = 60;
  std::vector<std::uint8_t> outline(W * H, 0);
  // A filled square of 50 x 50 pixels, which at 0.5 mm a pixel is 25 mm wide with a margin of 5
  // pixels around it.
  for (std::uint64_t y = 5; y < 55; ++y)
    for (std::uint64_t x = 5; x < 55; ++x) outline[y * W + x] = 1;
  auto values = resolve_maker_mode("charm", {});
  ASSERT_TRUE(values);
  auto anchor = charm_anchor_from_mask(outline, W, H, 0.5, *values, CancelFlag());
  // Two levels are tested: the call did not fail, and it found a place for the button. The speck
  // below shows the case where the first holds and the second does not.
  ASSERT_TRUE(anchor && *anchor);
  ASSERT_TRUE((*anchor)->socket);
  const CharmSocket& socket = *(*anchor)->socket;
  EXPECT_NEAR(socket.socket_depth, 2.2, 1e-12);
  ASSERT_EQ(socket.socket_ring.size(), 64u);
  // The ring is a circle around the anchor, so its points share one distance; point 16 of 64 is a
  // quarter turn from the start.
  EXPECT_NEAR(
      std::hypot(socket.socket_ring[16].x - (*anchor)->x, socket.socket_ring[16].y - (*anchor)->y),
      3.1, 1e-12);

  // Each call starts from a fresh copy of the default values, so a change made for one warning
  // cannot carry over to the next.
  const auto warnings_for = [&](json::JsonMap changes) {
    MakerValues v = *values;
    for (auto& [k, x] : changes) v[k] = x;
    auto a = charm_anchor_from_mask(outline, W, H, 0.5, v, CancelFlag());
    std::vector<std::string> warnings;
    EXPECT_TRUE(run_charm_checks(**a, outline, W, H, 0.5, v, warnings, CancelFlag()));
    return warnings;
  };
  // The defaults must be silent, or the single warnings counted below could not be tied to the one
  // value changed.
  EXPECT_TRUE(warnings_for({}).empty());
  // 12.6 is larger than the 12.5 mm neck by just 0.1, which is still too little to hold, so the
  // check asks for a margin and not merely a larger flange.
  const auto flange = warnings_for({{"charmVanhD", 12.6}});
  ASSERT_EQ(flange.size(), 1u);
  EXPECT_EQ(flange[0].rfind("Ø vành chặn 12.6 mm không lớn hơn Ø cổ 12.5 mm", 0), 0u);
  const auto peg = warnings_for({{"charmChotD", 11.7}});
  ASSERT_EQ(peg.size(), 1u);
  EXPECT_NE(peg[0].find("xuống dưới 11.7 mm."), std::string::npos);
  // An offset of 40 mm lies far beyond a figure 25 mm wide.
  const auto off = warnings_for({{"charmOffX", 40}});
  ASSERT_EQ(off.size(), 1u);
  EXPECT_EQ(off[0].rfind("Nút charm Ø14.5 mm", 0), 0u);

  // Four pixels are no figure.
  std::vector<std::uint8_t> speck(W * H, 0);
  // Four pixels at 0.5 mm cover 1 square mm. Too little material gives an empty anchor inside a
  // successful result, not an error.
  for (int i = 0; i < 4; ++i) speck[i] = 1;
  auto none = charm_anchor_from_mask(speck, W, H, 0.5, *values, CancelFlag());
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

TEST(MakerCharm, ButtonPrintLayoutAndAssembled) {
  auto values = resolve_maker_mode("charm", {});
  ASSERT_TRUE(values);
  CharmAnchor anchor;
  // The anchor has a position and no socket; the button is built from the position and the values.
  anchor.x = 1, anchor.y = 2;
  std::vector<MakerPart> parts;
  ASSERT_TRUE(emit_charm_button(parts, anchor, *values, "#123456", CancelFlag()));
  ASSERT_EQ(parts.size(), 13u);  // 11 flange slabs, neck, peg
  // Slab diameters run from the tip 12.9 to the flange 14.5.
  const auto extent = [](const MakerPart& p) {
    float lo = 1e9f, hi = -1e9f;
    // Steps through the x coordinates alone, which is enough for the width and the centre of a
    // round slab.
    for (std::size_t i = 0; i < p.triangles.size(); i += 3) {
      lo = std::min(lo, p.triangles[i]);
      hi = std::max(hi, p.triangles[i]);
    }
    return std::pair<double, double>(lo, hi);
  };
  const auto [lo0, hi0] = extent(parts[0]);
  // The diameter grows by 1.6 from 12.9 to 14.5 over 11 slabs, and a slab takes the value at its
  // middle. Slab 0 is thus half a step above the tip: 12.9 + 0.5 x 1.6 / 11, about 12.973.
  EXPECT_NEAR(hi0 - lo0, 12.9 + 0.5 * 1.6 / 11, 1e-4);
  // In the print layout the button lies beside the figure, its centre 25.75 to the right of the
  // anchor at x = 1.
  EXPECT_NEAR((hi0 + lo0) / 2, 1 + 25.75, 1e-4);
  EXPECT_NEAR(parts[11].meta["z0"].get<double>(), 1.6, 1e-12);
  EXPECT_NEAR(parts[12].meta["z1"].get<double>(), 6.6, 1e-12);

  (*values)["charmVat"] = 0;
  (*values)["charmRap"] = true;
  // The button is appended to the list, so the parts of the first layout must go before the count
  // is checked again.
  parts.clear();
  ASSERT_TRUE(emit_charm_button(parts, anchor, *values, "#123456", CancelFlag()));
  // A charmVat of 0 leaves no slope to approximate, so flange, neck and peg are one part each.
  ASSERT_EQ(parts.size(), 3u);  // one flange slab
  // Assembled, the same 6.6 mm button is moved down by 4.6: flange and neck hang below the figure
  // and the peg fills 0 to 2.0, which fits the 2.2 mm deep socket of the default values.
  EXPECT_NEAR(parts[0].meta["z0"].get<double>(), -4.6, 1e-12);
  EXPECT_NEAR(parts[2].meta["z1"].get<double>(), 2.0, 1e-12);
}

TEST(MakerLegoGrid, ThinningAndOffsets) {
  const std::uint64_t W = 80, H = 80;
  std::vector<std::uint8_t> outline(W * H, 1);
  auto values = resolve_maker_mode("lego", {});
  ASSERT_TRUE(values);
  // Returns the optional inside the result, so callers can tell "no grid" from a grid. Scale 1.0
  // makes one pixel one millimetre, and the mask is full, so no cell is lost to the outline.
  const auto layout_with = [&](json::JsonMap changes) {
    MakerValues v = *values;
    for (auto& [k, x] : changes) v[k] = x;
    auto layout = layout_lego_grid(outline, W, H, 1.0, v, CancelFlag());
    EXPECT_TRUE(layout);
    return *layout;
  };
  const auto full = layout_with({});
  ASSERT_TRUE(full);
  // Without thinning the grip holes are the whole grid and the two masks coincide; with "nua"
  // below they differ.
  EXPECT_EQ(full->clear_mask, full->grip_mask);
  EXPECT_EQ(full->grip_centres.size(), 121u);  // 11 x 11 cells of pitch 8 touch 80 px
  const auto half = layout_with({{"legoThua", "nua"}});
  // 61 is half of the 121 cells, rounded up.
  EXPECT_EQ(half->grip_centres.size(), 61u);
  EXPECT_NE(half->clear_mask, half->grip_mask);
  const auto quarter = layout_with({{"legoThua", "tu"}});
  EXPECT_EQ(quarter->grip_centres.size(), 25u);
  const auto shifted = layout_with({{"legoOffX", 4}, {"legoOffY", 4}});
  // The offset is in millimetres and moves the centres directly. It compares the first centre of
  // both layouts, so the shift has to keep the same cell first.
  EXPECT_NEAR(shifted->grip_centres[0].x - full->grip_centres[0].x, 4, 1e-9);
  EXPECT_FALSE(layout_with({{"legoOn", false}}));
  std::vector<std::uint8_t> speck(W * H, 0);
  speck[0] = speck[1] = speck[2] = speck[3] = 1;
  auto none = layout_lego_grid(speck, W, H, 1.0, *values, CancelFlag());
  ASSERT_TRUE(none);
  // As with the charm anchor, a figure too small for a hole is a success without a layout, so the
  // product can still be built without holes.
  EXPECT_FALSE(*none);
  const CancelFlag cancel;
  cancel.cancel();
  EXPECT_EQ(layout_lego_grid(outline, W, H, 1.0, *values, cancel).error(), "Đã hủy dựng Maker.");
}

TEST(MakerLegoBase, SocketRegionFilter) {
  // A square 20 wide with one hole of 2 x 2 near its lower left corner, so a circle can be placed
  // in the material, over the edge or in the hole.
  const MakerPolygon square{{{-10, -10}, {10, -10}, {10, 10}, {-10, 10}},
                            {{{-8, -8}, {-6, -8}, {-6, -6}, {-8, -6}}}};
  const Contour inside = charm_circle(2, 2, 3);
  auto filtered = region_filter_by_points({square}, inside);
  ASSERT_TRUE(filtered);
  // The circle around (2, 2) with radius 3 lies wholly in the material, so it becomes a second
  // hole next to the existing one.
  EXPECT_EQ((*filtered)[0].holes.size(), 2u);
  // Centre 9 plus radius 3 reaches x = 12, past the edge at 10. A socket that is not fully
  // surrounded by material is refused as a whole and not clipped.
  EXPECT_FALSE(region_filter_by_points({square}, charm_circle(9, 0, 3)));      // crosses the edge
  EXPECT_FALSE(region_filter_by_points({square}, charm_circle(-7, -7, 0.5)));  // inside the hole
  EXPECT_FALSE(region_filter_by_points({}, inside));
}

}  // namespace
}  // namespace brelvo::maker

namespace brelvo::maker {
namespace {

// Aligned holes on the product road: the brick-stud hole layer is a grid
// of holes in rows and columns, and pixel art traced without simplifying
// or smoothing keeps its holes on one line. No cap triangle may turn over
// and each cap covers exactly its region (a closed-surface or volume test
// cannot see overlapping cap triangles).
TEST(MakerProductCaps, AlignedHolesGiveExactCaps) {
  int checked = 0;
  for (const std::uint64_t side : {32u, 48u, 64u}) {
    const TestPicture picture = testing::holed_block(side);
    // The sizes give 1 mm a pixel, 0.5 mm a pixel and a scale that does not divide evenly, so the
    // holes line up on round as well as on fractional coordinates.
    for (const double size : {static_cast<double>(side), side / 2.0, 45.0}) {
      for (const char* mode : {"keychain", "lego"}) {
        SCOPED_TRACE(std::string(mode) + " " + std::to_string(side) + " px, " +
                     std::to_string(size) + " mm");
        // Zero eps and tension keep the traced corners where the pixels are, which is what leaves
        // many hole corners exactly on one line.
        auto out = build(request_of(
            mode, {{"eps", 0}, {"tension", 0}, {"size", size}, {"minFeature", 0.2}}, picture));
        ASSERT_TRUE(out) << out.error();
        for (const Part& part : out->parts) {
          const auto caps = testing::check_caps(part.triangles);
          EXPECT_EQ(caps.inverted, 0u) << id_of(part);
          // Area is compared as well as orientation, since overlapping triangles that all face the
          // right way would still add up to more than the region. The tolerance scales with the
          // region, so small and large parts are held to the same precision.
          EXPECT_NEAR(caps.top_area, caps.region_area, 1e-4 * caps.region_area) << id_of(part);
          EXPECT_NEAR(caps.bottom_area, caps.region_area, 1e-4 * caps.region_area) << id_of(part);
          ++checked;
        }
      }
    }
  }
  // Guards against passing on nothing: 3 pictures, 3 sizes and 2 modes make 18 builds, and a base
  // plus one colour layer each would already give 36 parts.
  EXPECT_GT(checked, 30);
}

}  // namespace
}  // namespace brelvo::maker
