// The product options that the native gate leaves to the maker geometry
// program, built by the same core ("model"): the disc's rounded or
// chamfered edges, the keychain ring on the text and with a large hole,
// "Phẳng 2 mặt" on a thin base, and the text options beyond the native
// ones. Every part closed, consistently oriented and of positive volume;
// the disc preset also slices in PrusaSlicer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "../support/external_tools.h"
#include "common/base64.h"
#include "maker/disc_edges.h"
#include "maker/maker_api.h"
#include "maker/product_values.h"
#include "maker/products.h"
#include "maker/ring_fit.h"
#include "maker/snapshot.h"
#include "maker/text.h"
#include "maker/two_faced_layers.h"
#include "icon_pictures.h"
#include "product_corpus.h"
#include "product_requests.h"
#include "text_fonts.h"

namespace brelvo::maker {
namespace {

namespace fs = std::filesystem;
using json::Json;
using testing::build;
using testing::check_mesh;
using testing::disc_on_white;
using testing::expect_sound_meshes;
using testing::id_of;
using testing::request_of;
using testing::TestPicture;

double z0_of(const Part& p) {
  return p.extras.at("z0").get<double>();
}
double z1_of(const Part& p) {
  return p.extras.at("z1").get<double>();
}

std::vector<const Part*> parts_named(const Output& out, const std::string& id) {
  std::vector<const Part*> found;
  for (const Part& p : out.parts) {
    if (id_of(p) == id) found.push_back(&p);
  }
  return found;
}

double y_extent(const Part& p) {
  float lo = 1e30f, hi = -1e30f;
  for (std::size_t i = 1; i < p.triangles.size(); i += 3) {
    lo = std::min(lo, p.triangles[i]);
    hi = std::max(hi, p.triangles[i]);
  }
  return static_cast<double>(hi) - lo;
}

double plan_area(const Part& p) {
  return testing::check_caps(p.triangles).region_area;
}

bool gate_admits(const MakerRequest& request) {
  return maker_request_supported_natively(request);
}

// ----- disc edges -----

TEST(MakerDiscEdges, InsetProfiles) {
  EXPECT_DOUBLE_EQ(disc_edge_inset(false, 2, 0), 2);
  EXPECT_DOUBLE_EQ(disc_edge_inset(false, 2, 2), 0);
  EXPECT_NEAR(disc_edge_inset(false, 2, 1), 2 - std::sqrt(3.0), 1e-12);
  EXPECT_DOUBLE_EQ(disc_edge_inset(true, 2, 0.5), 1.5);
  EXPECT_DOUBLE_EQ(disc_edge_inset(true, 2, 3), 0);  // beyond the edge: flat
}

TEST(MakerDiscEdges, EachEdgeAtDefaultAndRangeEnds) {
  // 0.5 mm a pixel: fine enough for edges of a few tenths of a millimetre.
  // The edges leave the picture alone: one snapshot serves every case.
  const TestPicture disc = disc_on_white(180, {200, 30, 30});
  const CancelFlag cancel;
  const MakerSnapshot snapshot =
      build_maker_snapshot(request_of("dia", Json::object(), disc), cancel).value();
  struct Case {
    Json values;
    std::vector<std::string> ids;  // edge parts that must be there
    bool cut;                      // a size cut to its limit, with the warning
    bool lost = false;             // narrower than a pixel: left sharp, with a warning
  };
  const Json sharp = {{"diaBoDay", 0}, {"diaBoNgoai", 0}, {"diaBoMieng", 0}};
  const auto with = [&](Json extra) {
    Json v = sharp;
    for (auto it = extra.begin(); it != extra.end(); ++it) v[it.key()] = *it;
    return v;
  };
  const std::vector<Case> cases = {
      {Json::object(), {"Vach-bo"}, false},  // the preset: diaBoDay 2, round
      {with({{"diaBoDay", 0.1}}), {}, false, true},
      {with({{"diaBoDay", 1.5}}), {"Vach-bo"}, false},
      {with({{"diaBoDay", 10}, {"diaBoKieu", "vat"}}), {"Vach-bo"}, false},
      {with({{"diaBoDay", 10}, {"diaVachCao", 1}}), {"Vach-bo"}, true},
      {with({{"diaBoNgoai", 0.1}}), {}, false, true},
      {with({{"diaBoNgoai", 0.8}}), {"Vach-bo-ngoai"}, false},
      {with({{"diaBoNgoai", 1}, {"diaBoNgoaiKieu", "vat"}}), {"Vach-bo-ngoai"}, false},
      {with({{"diaBoNgoai", 10}, {"diaVachDay", 10}}), {"Vach-bo-ngoai"}, true},
      {with({{"diaBoMieng", 0.1}}), {}, false, true},
      {with({{"diaBoMieng", 0.8}}), {"Vach-bo-mieng"}, false},
      {with({{"diaBoMieng", 1}, {"diaBoMiengKieu", "vat"}}), {"Vach-bo-mieng"}, false},
      {with({{"diaBoMieng", 5}}), {"Vach-bo-mieng"}, true},
      // 0.8 mm: a lip of 0.2 mm at most, under a pixel here.
      {with({{"diaBoMieng", 5}, {"diaVachDay", 0.8}}), {}, true, true},
      {{{"diaBoDay", 10},
        {"diaBoNgoai", 10},
        {"diaBoMieng", 5},
        {"diaVachDay", 10},
        {"diaVachCao", 60}},
       {"Vach-bo", "Vach-bo-ngoai", "Vach-bo-mieng"},
       true},  // the outer corner cut to 9.6 mm
      {{{"diaBoDay", 2}, {"diaBoNgoai", 2}, {"diaBoMieng", 2}, {"artMode", "chim"}},
       {"Vach-bo", "Vach-bo-ngoai", "Vach-bo-mieng"},
       true},  // the lip cut to 1 mm
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.values.dump());
    const MakerRequest request = request_of("dia", c.values, disc);
    EXPECT_FALSE(gate_admits(request));  // the native road hands them on
    auto out = assemble_product(request, snapshot, std::nullopt, cancel);
    ASSERT_TRUE(out) << out.error();
    expect_sound_meshes(*out);
    const MakerValues values = resolve_maker_mode("dia", request.values).value();
    const double art = maker_text(values, "artMode") == "chim" ? maker_number(values, "artH") : 0;
    const double floor = maker_number(values, "baseH") + art;
    const double top = floor + maker_number(values, "diaVachCao");
    double highest = 0;
    for (const Part& p : out->parts) {
      if (p.role == "vach") highest = std::max(highest, z1_of(p));
    }
    EXPECT_NEAR(highest, top, 1e-9);
    for (const std::string& id : c.ids) {
      const auto slabs = parts_named(*out, id);
      ASSERT_GE(slabs.size(), 1u) << id;
      for (const Part* p : slabs) EXPECT_EQ(p->role, "vach");
      const auto walls = parts_named(*out, "Vach");
      ASSERT_FALSE(walls.empty());
      const double wall = plan_area(*walls.front());
      const double first = plan_area(*slabs.front()), last = plan_area(*slabs.back());
      // Where edges share heights a section carries both; the shapes are
      // compared for one edge alone.
      if (c.ids.size() > 1) continue;
      if (id == "Vach-bo") {
        // On the floor, wider than the wall, narrowing upwards.
        EXPECT_NEAR(z0_of(*slabs.front()), floor, 1e-9);
        EXPECT_GT(last, wall);
        EXPECT_GE(first, last);
      } else if (id == "Vach-bo-ngoai") {
        // From the bed, narrower than the wall, widening upwards.
        EXPECT_NEAR(z0_of(*slabs.front()), 0, 1e-9);
        EXPECT_LT(last, wall);
        EXPECT_LE(first, last);
      } else {
        // Up to the top, narrower than the wall, narrowing upwards.
        EXPECT_NEAR(z1_of(*slabs.back()), top, 1e-9);
        EXPECT_LT(first, wall);
        EXPECT_GE(first, last);
      }
    }
    const bool warned =
        std::any_of(out->warnings.begin(), out->warnings.end(), [](const std::string& w) {
          return w.find("Bo vách đĩa lớn hơn vách cho phép") != std::string::npos;
        });
    EXPECT_EQ(warned, c.cut);
    const bool lost =
        std::any_of(out->warnings.begin(), out->warnings.end(), [](const std::string& w) {
          return w.find("nhỏ hơn độ phân giải xử lý") != std::string::npos;
        });
    EXPECT_EQ(lost, c.lost);
  }
}

TEST(MakerDiscEdges, ThePresetSlicesInPrusaSlicer) {
  const TestPicture six = testing::six_colour_figure(96);
  auto out = build(request_of("dia", Json::object(), six));
  ASSERT_TRUE(out) << out.error();
  expect_sound_meshes(*out);
  ASSERT_FALSE(parts_named(*out, "Vach-bo").empty());
  if (access("/usr/bin/prusa-slicer", X_OK) != 0) GTEST_SKIP() << "PrusaSlicer is not installed";
  const fs::path dir = fs::temp_directory_path() / ("brelvo-dia-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::vector<float> joined;
  for (const Part& p : out->parts)
    joined.insert(joined.end(), p.triangles.begin(), p.triangles.end());
  brelvo::testing::write_stl(dir / "dia.stl", joined);
  EXPECT_EQ(brelvo::testing::run_tool({"/usr/bin/prusa-slicer", "--export-gcode", "--output",
                                       (dir / "dia.gcode").string(), (dir / "dia.stl").string()}),
            0);
  std::ifstream in(dir / "dia.gcode");
  const std::string gcode{std::istreambuf_iterator<char>(in), {}};
  EXPECT_NE(gcode.find("G1 "), std::string::npos);
  fs::remove_all(dir);
}

// Photos with many colour areas: the disc's default rounded inside corner
// would pass the triangle limit as a full staircase; it is built coarser,
// or left out, with a warning that says what to change, rather than the
// whole dish failing. Each wall section costs as much as the straight wall.
TEST(MakerDiscEdges, BusyPhotosBuildUnderTheTriangleLimit) {
  const fs::path photos = "/usr/lib/python3/dist-packages/skimage/data";
  if (!fs::exists(photos / "brick.png")) GTEST_SKIP() << "python3-skimage's photos are missing";
  const auto warned = [](const Output& out, const char* text) {
    return std::any_of(out.warnings.begin(), out.warnings.end(),
                       [&](const std::string& w) { return w.find(text) != std::string::npos; });
  };
  struct Case {
    const char* photo;
    Json values;
    std::size_t fillet_sections;  // "Vach-bo" parts
    const char* warning;
  };
  const std::vector<Case> cases = {
      {"coffee.png", Json::object(), 6, nullptr},  // room enough: the staircase as asked
      {"brick.png", Json::object(), 2, "dựng thô hơn (tối đa 4 bậc"},
      {"moon.png", Json::object(), 2, "dựng thô hơn (tối đa 4 bậc"},
      {"brick.png", {{"k", 6}}, 0, "Bo vách đĩa được bỏ (vách thẳng)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.photo) + " " + c.values.dump());
    const auto photo = testing::load_png((photos / c.photo).string());
    ASSERT_TRUE(photo);
    auto out = build(request_of("dia", c.values, *photo));
    ASSERT_TRUE(out) << out.error();
    expect_sound_meshes(*out);
    EXPECT_EQ(parts_named(*out, "Vach-bo").size(), c.fillet_sections);
    EXPECT_FALSE(warned(*out, "dựng thô hơn") && c.warning == nullptr);
    if (c.warning) {
      EXPECT_TRUE(warned(*out, c.warning));
      EXPECT_TRUE(warned(*out, "“Gộp mảng vụn”"));
    }
    // The wall still reaches the top, whatever became of its edge.
    double top = 0;
    for (const Part* wall : parts_named(*out, "Vach")) top = std::max(top, z1_of(*wall));
    EXPECT_DOUBLE_EQ(top, 2.4 + 12);
  }
}

// The program's operation builds what "build" refuses behind the gate.
TEST(MakerDiscEdges, ModelOperationSkipsTheGate) {
  const TestPicture disc = disc_on_white(160, {200, 30, 30});
  const std::string call = testing::maker_call("dia", Json::object(), disc);
  const auto run = [&](const char* operation) {
    BrelvoMakerResult* r = brelvo_maker_run(operation, call.data(), call.size());
    std::string bytes(reinterpret_cast<const char*>(brelvo_maker_result_data(r)),
                      brelvo_maker_result_size(r));
    const bool ok = brelvo_maker_result_ok(r);
    brelvo_maker_result_free(r);
    return std::make_pair(ok, bytes);
  };
  EXPECT_EQ(run("build").second, "MAKER_FEATURE_NOT_PORTED");
  const auto [ok, bytes] = run("model");
  ASSERT_TRUE(ok) << bytes;
  EXPECT_EQ(bytes.substr(0, 4), "KVTM");
  EXPECT_NE(bytes.find("\"Vach-bo\""), std::string::npos);
}

// ----- two-faced art on a thin base -----

TEST(MakerTwoFacedLayers, ThinBasesKeepThreeSoundLayers) {
  const TestPicture disc = disc_on_white(32, {200, 30, 30});
  struct Case {
    Json values;
    double layer;  // each colour layer
    bool below_print_layer;
  };
  const std::vector<Case> cases = {
      {{{"flatTop", 1.1}}, 1.05, false},                                  // 2.4: core 0.3
      {{{"baseH", 0.8}, {"flatTop", 6}}, 0.25, false},                    // core 0.3
      {{{"baseH", 0.6}, {"flatTop", 1}}, 0.2, false},                     // three print layers
      {{{"baseH", 0.6}, {"flatTop", 1}, {"layerH", "0.30"}}, 0.2, true},  // below one layer
      {{{"baseH", 0.8}, {"flatTop", 1}, {"layerH", "0.24"}}, 0.25, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.values.dump());
    Json values = c.values;
    values["artMode"] = "phang2";
    const MakerRequest request = request_of("keychain", values, disc);
    EXPECT_FALSE(gate_admits(request));
    auto out = build(request);
    ASSERT_TRUE(out) << out.error();
    expect_sound_meshes(*out);
    const double base_h = values.value("baseH", 2.4);
    for (const Part& p : out->parts) {
      const std::string id = id_of(p);
      if (id.ends_with("-duoi")) {
        EXPECT_NEAR(z0_of(p), 0, 1e-9) << id;
        EXPECT_NEAR(z1_of(p), c.layer, 1e-9) << id;
      } else if (id.starts_with("Mau-") || id == "De-vanh") {
        EXPECT_NEAR(z0_of(p), base_h - c.layer, 1e-9) << id;
        EXPECT_NEAR(z1_of(p), base_h, 1e-9) << id;
      } else if (id == "De") {
        EXPECT_NEAR(z0_of(p), c.layer, 1e-9);
        EXPECT_NEAR(z1_of(p), base_h - c.layer, 1e-9);
      }
    }
    ASSERT_FALSE(parts_named(*out, "De").empty());
    ASSERT_FALSE(out->warnings.empty());
    const std::string& w = out->warnings.back();
    EXPECT_NE(w.find("“Phẳng 2 mặt”"), std::string::npos) << w;
    EXPECT_EQ(w.find("mỏng hơn một lớp in") != std::string::npos, c.below_print_layer) << w;
  }
  std::vector<std::string> warnings;
  EXPECT_DOUBLE_EQ(fit_two_faced_layer(2.4, 1.1, 0.2, warnings), 1.05);
  EXPECT_DOUBLE_EQ(fit_two_faced_layer(0.5, 1, 0.2, warnings), 0.5 / 3);
}

// ----- keychain ring -----

TEST(MakerRingFit, AHoleNearTheOuterDiameterGrowsTheRing) {
  const TestPicture disc = disc_on_white(40, {200, 30, 30});
  auto plain = build(request_of("keychain", {{"ringInnerD", 6.8}}, disc));
  ASSERT_TRUE(plain) << plain.error();
  // 40 pixels over 45 mm: a ring wall is at least 1.5 pixels (1.7 mm).
  const double wall = std::fmax(0.6, 1.5 * 45.0 / 40);
  for (const double inner : {6.9, 7.9, 10.0}) {
    SCOPED_TRACE(inner);
    const MakerRequest request =
        request_of("keychain", {{"ringInnerD", inner}, {"ringOuterD", 8}}, disc);
    EXPECT_FALSE(gate_admits(request));
    auto out = build(request);
    ASSERT_TRUE(out) << out.error();
    expect_sound_meshes(*out);
    ASSERT_EQ(out->warnings.size(), 1u);
    const std::string grown = one_decimal(inner + 2 * wall);
    EXPECT_NE(out->warnings[0].find("Ø " + grown + " mm"), std::string::npos) << out->warnings[0];
    // The ring is there, and larger than the one of the plain hole.
    EXPECT_GT(out->measurements.cao, plain->measurements.cao);
  }
  EXPECT_DOUBLE_EQ(printable_ring_outer(8, 6.8, 0.1), 8);
  EXPECT_NEAR(printable_ring_outer(8, 7, 0.1), 8.2, 1e-5);
  EXPECT_NEAR(printable_ring_outer(8, 7, 1), 10, 1e-5);
  // With a ring of its own height.
  auto own = build(request_of("keychain", {{"ringInnerD", 8}, {"ringH", 1}}, disc));
  ASSERT_TRUE(own) << own.error();
  expect_sound_meshes(*own);
  EXPECT_FALSE(parts_named(*own, "Moc-treo").empty());
}

class MakerRingOnText : public ::testing::Test {
 protected:
  void SetUp() override {
    font_ = testing::read_font_file(testing::kDejaVuBold);
    if (font_.empty()) GTEST_SKIP() << "DejaVu Sans Bold is not installed";
  }
  Expected<Output> build_with(const Json& values, const Json& text) {
    MakerRequest request = request_of("keychain", values, disc_);
    request.text = text;
    return build(request, std::span<const std::uint8_t>(font_));
  }
  std::vector<std::uint8_t> font_;
  TestPicture disc_ = disc_on_white(40, {200, 30, 30});
};

TEST_F(MakerRingOnText, TheRingHangsOnThePlate) {
  const Json text = {{"s", "Linh"}, {"font", "BeVietnamProBold"}, {"side", "bottom"}};
  auto on_picture = build_with({{"ringAngle", 270}}, text);
  ASSERT_TRUE(on_picture) << on_picture.error();
  struct Case {
    Json values;
    bool own_part;
  };
  for (const Case& c : {Case{{{"ringTren", "chu"}, {"ringAngle", 270}}, false},
                        Case{{{"ringTren", "chu"}, {"ringAngle", 0}, {"ringInnerD", 10}}, false},
                        Case{{{"ringTren", "chu"}, {"ringH", 1}, {"ringAngle", 180}}, true}}) {
    SCOPED_TRACE(c.values.dump());
    auto out = build_with(c.values, text);
    ASSERT_TRUE(out) << out.error();
    expect_sound_meshes(*out);
    const auto plate = parts_named(*out, "Chu-de");
    const auto base = parts_named(*out, "De");
    ASSERT_EQ(plate.size(), 1u);
    ASSERT_FALSE(base.empty());
    // The plate carries the ring, the picture base does not.
    EXPECT_GT(plan_area(*plate[0]), plan_area(*parts_named(*on_picture, "Chu-de")[0]));
    EXPECT_LT(plan_area(*base[0]), plan_area(*parts_named(*on_picture, "De")[0]));
    EXPECT_EQ(parts_named(*out, "Moc-treo").size(), c.own_part ? 1u : 0u);
  }
}

TEST_F(MakerRingOnText, WithoutAPlateTheRingGoesOnThePicture) {
  const Json values = {{"ringTren", "chu"}};
  auto no_plate = build_with(
      values, {{"s", "Linh"}, {"font", "BeVietnamProBold"}, {"plateOn", false}, {"gap", 2}});
  ASSERT_TRUE(no_plate) << no_plate.error();
  auto blank = build_with(values, {{"s", "  "}, {"font", "BeVietnamProBold"}});
  ASSERT_TRUE(blank) << blank.error();
  auto ring_on_picture = build(request_of("keychain", Json::object(), disc_));
  ASSERT_TRUE(ring_on_picture);
  for (const Output* out : {&*no_plate, &*blank}) {
    expect_sound_meshes(*out);
    ASSERT_FALSE(out->warnings.empty());
    EXPECT_NE(out->warnings[0].find("Vòng móc được gắn vào hình"), std::string::npos);
    EXPECT_NEAR(plan_area(*parts_named(*out, "De")[0]),
                plan_area(*parts_named(*ring_on_picture, "De")[0]), 1e-6);
  }
}

// ----- text options beyond the native ones -----

// Ten lines of nineteen letters: 200 UTF-16 units.
std::string two_hundred_units() {
  std::string s;
  for (int line = 0; line < 10; ++line) s += std::string(19, 'a') + (line < 9 ? "\n" : "a");
  return s;
}

// Bending turns upright strokes into rays; the letters' caps must still
// close (the corners lined up on a stroke of H, E, B, the bars between).
TEST(MakerTextBend, EveryCurveGivesClosedLetters) {
  const auto font = testing::read_font_file(testing::kDejaVuBold);
  if (font.empty()) GTEST_SKIP() << "DejaVu Sans Bold is not installed";
  for (double curve = -100; curve <= 100; curve += 5) {
    SCOPED_TRACE(curve);
    const Json option = {{"s", "Hà Nội HEBMWx\nLinh Ếch 123"}, {"font", "X"}, {"curve", curve}};
    auto layout = layout_maker_text(font, option, CancelFlag());
    ASSERT_TRUE(layout) << layout.error();
    auto mesh = extrude_layers(layout->polygons, 0, 1, CancelFlag());
    ASSERT_TRUE(mesh) << mesh.error();
    EXPECT_TRUE(check_mesh(*mesh).closed);
    EXPECT_GT(check_mesh(*mesh).volume, 0);
  }
}

TEST_F(MakerRingOnText, TextOptionsOfTheProgramRoad) {
  const Json plain = {{"s", "Hà Nội"}, {"font", "BeVietnamProBold"}};
  auto straight = build_with({{"ringOn", false}}, plain);
  ASSERT_TRUE(straight) << straight.error();
  const Part& straight_plate = *parts_named(*straight, "Chu-de")[0];
  const std::vector<Json> extras = {{{"curve", 100}},
                                    {{"curve", -100}},
                                    {{"curve", 30}},
                                    {{"offX", -400}},
                                    {{"offY", 400}},
                                    {{"plateSmooth", 4}},
                                    {{"font", "Kanit"}},
                                    {{"s", two_hundred_units()}},
                                    {{"plateSmooth", 0.5}, {"curve", 50}, {"offX", 3}}};
  for (const Json& extra : extras) {
    SCOPED_TRACE(extra.dump());
    Json text = plain;
    for (auto it = extra.begin(); it != extra.end(); ++it) text[it.key()] = *it;
    auto out = build_with({{"ringOn", false}}, text);
    ASSERT_TRUE(out) << out.error();
    expect_sound_meshes(*out);
    ASSERT_EQ(parts_named(*out, "Chu").size(), 1u);
    ASSERT_EQ(parts_named(*out, "Chu-de").size(), 1u);
  }
  // An offset moves the block; a smoothed plate covers more than the plain one.
  auto moved = build_with({{"ringOn", false}},
                          Json{{"s", "Hà Nội"}, {"font", "BeVietnamProBold"}, {"offX", 30}});
  ASSERT_TRUE(moved);
  EXPECT_GT(moved->measurements.rong, straight->measurements.rong + 29);
  auto smooth = build_with({{"ringOn", false}},
                           Json{{"s", "Hà Nội"}, {"font", "BeVietnamProBold"}, {"plateSmooth", 3}});
  ASSERT_TRUE(smooth);
  EXPECT_GT(plan_area(*parts_named(*smooth, "Chu-de")[0]), plan_area(straight_plate) * 1.05);
  // On the picture: centred on it, standing on its top (3.2 mm here).
  auto on = build_with({{"ringOn", false}},
                       Json{{"s", "Hà"}, {"font", "BeVietnamProBold"}, {"side", "on"}});
  ASSERT_TRUE(on) << on.error();
  expect_sound_meshes(*on);
  EXPECT_NEAR(z0_of(*parts_named(*on, "Chu-de")[0]), 3.2, 1e-9);
  EXPECT_NEAR(z0_of(*parts_named(*on, "Chu")[0]), 3.2 + 2, 1e-9);
  EXPECT_LT(on->measurements.rong, straight->measurements.rong);
  // A bent line is taller than the straight one.
  auto bent = build_with({{"ringOn", false}},
                         Json{{"s", "Hà Nội"}, {"font", "BeVietnamProBold"}, {"curve", 100}});
  ASSERT_TRUE(bent);
  EXPECT_GT(y_extent(*parts_named(*bent, "Chu")[0]), y_extent(*parts_named(*straight, "Chu")[0]));
}

// ----- outline kinds -----

TEST(MakerOutlineKinds, EveryOptionOfTheFieldTableBuilds) {
  const TestPicture disc = disc_on_white(40, {10, 10, 10});
  const json::Json& table = maker_field_table();
  std::size_t kinds = 0;
  for (const Json& entry : table.at("SPEC")) {
    if (!entry.is_object() || entry.value("id", "") != "outline") continue;
    for (const Json& option : entry.at("opts")) {
      const std::string kind = option.at(0).get<std::string>();
      SCOPED_TRACE(kind);
      auto out = build(request_of("keychain", {{"outline", kind}, {"ringOn", false}}, disc));
      ASSERT_TRUE(out) << out.error();
      expect_sound_meshes(*out);
      ++kinds;
    }
  }
  EXPECT_EQ(kinds, 7u);
  // Any other text is refused before the builder sees it.
  EXPECT_FALSE(build(request_of("keychain", {{"outline", "star"}}, disc)));
}

}  // namespace
}  // namespace brelvo::maker
