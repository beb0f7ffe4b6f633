// The edit list: checks, replay with undo, the undo limits and re-tracing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/base64.h"
#include "common/json.h"
#include "edit_corpus.h"
#include "label_art.h"
#include "maker/edit.h"
#include "maker/maker_api.h"
#include "maker/vectorize.h"
#include "picture_corpus.h"

namespace brelvo::maker {
namespace {

using json::Json;
using testing::Art;

MakerRequest request_for(const MakerSnapshot& snapshot, Json edits) {
  MakerRequest request;
  request.mode = "keychain";
  request.image.width = snapshot.width;
  request.image.height = snapshot.height;
  for (auto& edit : edits) request.edits.push_back(edit);
  return request;
}

Expected<MakerSnapshot> replay(const MakerSnapshot& snapshot, Json edits,
                               const CancelFlag& cancel = CancelFlag()) {
  return apply_maker_edit(snapshot, request_for(snapshot, std::move(edits)), cancel);
}

std::string failure_of(const MakerSnapshot& snapshot, Json edits) {
  auto result = replay(snapshot, std::move(edits));
  return result ? std::string("ok") : result.error();
}

Json paint(double x, double y, int ci) {
  return {{"cmd", "paint"}, {"x", x}, {"y", y}, {"ci", ci}};
}

const Json kUndo = {{"cmd", "undo"}};

// 40 x 30, colour 0 with a square of colour 1 and a transparent corner.
MakerSnapshot small_snapshot() {
  Art art = testing::filled_art(40, 30, '0');
  for (int y = 10; y < 20; ++y) art[y].replace(10, 10, std::string(10, '1'));
  for (int y = 0; y < 3; ++y) art[y].replace(0, 3, "...");
  return testing::snapshot_from_art(art, 4);
}

TEST(MakerEditChecks, EveryRuleRefusesWithTheSameCode) {
  const MakerSnapshot snapshot = small_snapshot();  // 40 x 30, 4 colours
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Json pts2000 = Json(std::vector<double>(2000, 5.0));
  const Json pts2002 = Json(std::vector<double>(2002, 5.0));
  struct Case {
    Json edit;
    bool ok;
  };
  const Case cases[] = {
      // Commands are case-sensitive; unknown keys and wrong kinds never read.
      {{{"cmd", "undo"}}, true},
      {{{"cmd", "Paint"}, {"x", 1}, {"y", 1}, {"ci", 0}}, false},
      {{{"cmd", "fill"}}, false},
      {{{"cmd", "undo"}, {"colour", 1}}, false},
      {{{"x", 1}}, false},
      {Json(5), false},
      {Json(nullptr), false},
      {Json("paint"), false},
      {Json::array({"undo"}), false},
      {{{"cmd", 3}}, false},
      {{{"cmd", "paint"}, {"x", "1"}, {"y", 1}, {"ci", 0}}, false},
      {{{"cmd", "paint"}, {"x", 1}, {"y", 1}, {"ci", 1.0}}, false},
      {{{"cmd", "erase"}, {"x", 1}, {"y", 1}, {"cut", 2}}, false},
      {{{"cmd", "brush"}, {"pts", {1, 2, "3", 4}}, {"wpx", 1}, {"ci", 0}}, false},
      // Numbers: finite, not negative, at most the larger side (40).
      {{{"cmd", "paint"}, {"x", -0.0}, {"y", 0}, {"ci", 0}}, true},
      {{{"cmd", "paint"}, {"x", -0.5}, {"y", 0}, {"ci", 0}}, false},
      {{{"cmd", "paint"}, {"x", 1}, {"y", 40}, {"ci", 0}}, true},  // passes, seeds outside
      {{{"cmd", "paint"}, {"x", 1}, {"y", 40.5}, {"ci", 0}}, false},
      {{{"cmd", "paint"}, {"x", nan}, {"y", 1}, {"ci", 0}}, false},
      {{{"cmd", "paint"}, {"x", 1}, {"y", inf}, {"ci", 0}}, false},
      {{{"cmd", "paint"}, {"x", 1}, {"y", 1}, {"ci", 0}, {"rad", -1}}, false},
      {{{"cmd", "undo"}, {"wpx", 41}}, false},
      {{{"cmd", "patchall"}, {"rad", inf}}, false},
      {{{"cmd", "patchall"}, {"rad", 40}}, true},
      // Colours of the palette only.
      {{{"cmd", "paint"}, {"x", 1}, {"y", 1}, {"ci", 3}}, true},
      {{{"cmd", "paint"}, {"x", 1}, {"y", 1}, {"ci", 4}}, false},
      {{{"cmd", "paint"}, {"x", 1}, {"y", 1}, {"ci", -1}}, false},
      {{{"cmd", "paint"}, {"x", 1}, {"y", 1}}, false},
      {{{"cmd", "brush"}, {"pts", {1, 1, 2, 2}}, {"wpx", 1}}, false},
      {{{"cmd", "patch"}, {"x", 5}, {"y", 5}, {"ci", 9}}, false},
      // Seeds.
      {{{"cmd", "erase"}, {"x", 1}}, false},
      {{{"cmd", "erase"}, {"y", 1}}, false},
      {{{"cmd", "erase"}, {"x", 1}, {"y", nullptr}}, false},
      // Polylines: 4 to 2000 numbers, even, within the picture, wpx > 0.
      {{{"cmd", "brush"}, {"pts", {1, 1, 2, 2}}, {"wpx", 1}, {"ci", 0}}, true},
      {{{"cmd", "brush"}, {"pts", {1, 1}}, {"wpx", 1}, {"ci", 0}}, false},
      {{{"cmd", "brush"}, {"pts", {1, 1, 2}}, {"wpx", 1}, {"ci", 0}}, false},
      {{{"cmd", "brush"}, {"pts", {1, 1, 2, 2, 3}}, {"wpx", 1}, {"ci", 0}}, false},
      {{{"cmd", "brush"}, {"pts", Json::array()}, {"wpx", 1}, {"ci", 0}}, false},
      {{{"cmd", "brush"}, {"pts", pts2000}, {"wpx", 1}, {"ci", 0}}, true},
      {{{"cmd", "brush"}, {"pts", pts2002}, {"wpx", 1}, {"ci", 0}}, false},
      {{{"cmd", "cutline"}, {"pts", {40, 30, 0, 0}}, {"wpx", 1}}, true},
      {{{"cmd", "cutline"}, {"pts", {30, 40, 0, 0}}, {"wpx", 1}}, false},  // y above height
      {{{"cmd", "cutline"}, {"pts", {1, 1, -1, 0}}, {"wpx", 1}}, false},
      {{{"cmd", "cutline"}, {"pts", {1, 1, nan, 0}}, {"wpx", 1}}, false},
      {{{"cmd", "cutline"}, {"pts", {1, 1, 2, 2}}, {"wpx", 0}}, false},
      {{{"cmd", "cutline"}, {"pts", {1, 1, 2, 2}}}, false},
      {{{"cmd", "cutline"}, {"pts", {1, 1, 2, 2}}, {"wpx", 40}}, true},
      // Frames: four numbers within the picture, a shape and a mode.
      {{{"cmd", "frame"}, {"box", {0, 0, 40, 30}}, {"shape", "rect"}, {"mode", "keep"}}, true},
      {{{"cmd", "frame"}, {"box", {0, 0, 40, 31}}, {"shape", "rect"}, {"mode", "keep"}}, false},
      {{{"cmd", "frame"}, {"box", {0, 0, 40}}, {"shape", "rect"}, {"mode", "keep"}}, false},
      {{{"cmd", "frame"}, {"box", {0, 0, 4, 4, 4}}, {"shape", "rect"}, {"mode", "keep"}}, false},
      {{{"cmd", "frame"}, {"box", {0, 0, 4, 4}}, {"shape", "square"}, {"mode", "keep"}}, false},
      {{{"cmd", "frame"}, {"box", {0, 0, 4, 4}}, {"shape", "ellipse"}, {"mode", "Keep"}}, false},
      {{{"cmd", "frame"}, {"box", {0, 0, 4, 4}}, {"shape", "ellipse"}}, false},
      {{{"cmd", "frame"}, {"shape", "ellipse"}, {"mode", "remove"}}, false},
      // Members a command does not use are ignored (but for numbers).
      {{{"cmd", "paint"}, {"x", 1}, {"y", 1}, {"ci", 0}, {"box", {-5}}, {"shape", "x"}}, true},
      // The array form.
      {Json::parse(R"(["paint",3,4,2,null,null,null,null,null,null,null])"), true},
      {Json::parse(R"(["paint",3,4,2,null,null,null,null,null,null])"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.edit.dump());
    EXPECT_EQ(failure_of(snapshot, Json::array({c.edit})), c.ok ? "ok" : "INVALID_MAKER_EDIT");
  }
}

TEST(MakerEditList, CountAndSnapshotChecksComeFirst) {
  const MakerSnapshot snapshot = small_snapshot();
  // 101 values fail before any is read, even unreadable ones.
  EXPECT_EQ(failure_of(snapshot, Json(std::vector<Json>(101, Json(7)))), "TOO_MANY_MAKER_EDITS");
  Json hundred = Json::array();
  for (int i = 0; i < 100; ++i) hundred.push_back(paint(25, 25, i % 4));
  EXPECT_EQ(failure_of(snapshot, hundred), "ok");

  MakerRequest wider = request_for(snapshot, Json::array());
  wider.image.width += 10;
  EXPECT_EQ(apply_maker_edit(snapshot, wider, CancelFlag()).error(), "STALE_MAKER_SNAPSHOT");
  MakerSnapshot short_labels = snapshot;
  short_labels.labels.pop_back();
  EXPECT_EQ(failure_of(short_labels, Json::array()), "STALE_MAKER_SNAPSHOT");

  // An invalid fifth edit fails the whole list.
  Json five = Json::array({paint(25, 25, 2), paint(25, 25, 3), kUndo, paint(0, 29, 1),
                           Json{{"cmd", "paint"}, {"x", 1}}});
  EXPECT_EQ(failure_of(snapshot, five), "INVALID_MAKER_EDIT");

  // A refused patch is the list's failure; so is a bad field value, read
  // after the edits.
  EXPECT_EQ(
      failure_of(snapshot, Json::array({Json{{"cmd", "patch"}, {"x", 0}, {"y", 0}, {"ci", 1}}})),
      "Chỗ này là nền BÊN NGOÀI hình, vá vào là đặc cả ảnh. Chỉ vá được khe hở / lỗ nằm lọt "
      "trong hình.");
  MakerRequest bad_field = request_for(snapshot, Json::array({paint(1, 1, 1)}));
  bad_field.values["bogus"] = 1;
  EXPECT_EQ(apply_maker_edit(snapshot, bad_field, CancelFlag()).error(),
            "UNKNOWN_MAKER_FIELD: bogus");

  CancelFlag cancelled;
  cancelled.cancel();
  EXPECT_EQ(replay(snapshot, Json::array(), cancelled).error(), "Đã hủy dựng Maker.");
}

TEST(MakerEditList, ResultKeepsPaletteAndRetracesEveryColour) {
  const testing::TestPicture picture = testing::photo_like(64, 48, 3, true);
  auto built =
      build_maker_snapshot("keychain", {}, 64, 48, base64::encode(picture.rgba), CancelFlag());
  ASSERT_TRUE(built);
  // No edits: the same labels and the outlines as built.
  auto same = replay(*built, Json::array());
  ASSERT_TRUE(same);
  EXPECT_EQ(*same, *built);

  // Recolour the region at the centre: the palette counts stay as given,
  // the outlines follow the new labels.
  const int other = (built->labels[24 * 64 + 32] + 1) % static_cast<int>(built->palette.size());
  auto edited = replay(*built, Json::array({paint(32, 24, other)}));
  ASSERT_TRUE(edited);
  EXPECT_NE(edited->labels, built->labels);
  EXPECT_EQ(edited->palette, built->palette);
  EXPECT_EQ(edited->background, built->background);
  EXPECT_EQ(edited->transparent, built->transparent);
  auto params = resolve_quantize_params("keychain", {});
  ASSERT_TRUE(params);
  EXPECT_EQ(edited->outlines, *trace_palette_outlines(edited->labels, 64, 48, built->palette.size(),
                                                      params->eps, params->tension, CancelFlag()));
  // The input snapshot is untouched.
  EXPECT_EQ(*same, *built);
}

TEST(MakerEditList, UndoStepsBackOverChangingEditsOnly) {
  const MakerSnapshot snapshot = small_snapshot();
  auto labels_after = [&](Json edits) {
    auto result = replay(snapshot, std::move(edits));
    EXPECT_TRUE(result);
    return result ? result->labels : LabelMap{};
  };
  const LabelMap original = snapshot.labels;
  const LabelMap first = labels_after(Json::array({paint(15, 15, 2)}));
  ASSERT_NE(first, original);
  // Undo first, or more undos than changes: nothing further.
  EXPECT_EQ(labels_after(Json::array({kUndo, kUndo})), original);
  EXPECT_EQ(labels_after(Json::array({paint(15, 15, 2), kUndo, kUndo})), original);
  // An edit that changes nothing leaves no step: the undo takes back the
  // edit before it.
  EXPECT_EQ(labels_after(Json::array({paint(15, 15, 2), paint(15, 15, 2), kUndo})), original);
  EXPECT_EQ(labels_after(Json::array({paint(15, 15, 2), Json{{"cmd", "patchall"}}, paint(30, 25, 3),
                                      Json{{"cmd", "patchall"}}, kUndo})),
            labels_after(Json::array({paint(15, 15, 2), Json{{"cmd", "patchall"}}})));
  EXPECT_EQ(labels_after(Json::array({paint(15, 15, 2), paint(38, 0, 3), kUndo})), first);
}

// A picture of colour 0 with a 2 x 2 block at (1, 1) that the edits
// recolour: edit k (from 1) paints the block with colour k.
MakerSnapshot block_snapshot(std::uint64_t side) {
  Art art = testing::filled_art(side, side, '0');
  art[1][1] = art[1][2] = art[2][1] = art[2][2] = 'n';
  return testing::snapshot_from_art(art, 24);
}

Json block_paints(int count) {
  Json edits = Json::array();
  for (int k = 1; k <= count; ++k) edits.push_back(paint(1, 1, k));
  return edits;
}

TEST(MakerEditList, TwentyOnePaintsAndUndosOnOneHundredPixels) {
  const MakerSnapshot snapshot = block_snapshot(100);
  Json edits = block_paints(21);
  for (int i = 0; i < 21; ++i) edits.push_back(kUndo);
  auto result = replay(snapshot, edits);
  ASSERT_TRUE(result);
  // Only the last 20 steps can be undone: the first paint stays.
  EXPECT_EQ(result->labels[101], 1);
  edits = block_paints(20);
  for (int i = 0; i < 20; ++i) edits.push_back(kUndo);
  result = replay(snapshot, edits);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->labels, snapshot.labels);
}

// How many earlier label maps of a side x side picture the history keeps:
// as many as fit in 24 MiB at 2 bytes per label, at least 1 and at most 20.
std::size_t undo_copies_for(std::uint64_t side) {
  const std::uint64_t copy = side * side * 2;
  std::uint64_t fit = 25'165'824 / copy;
  if (fit < 1) fit = 1;
  return static_cast<std::size_t>(fit < 20 ? fit : 20);
}

TEST(MakerEditList, UndoHistoryKeepsWhatTheByteLimitAllows) {
  for (std::uint64_t side : {1280u, 960u, 720u}) {
    SCOPED_TRACE(side);
    const std::size_t copies = undo_copies_for(side);
    const MakerSnapshot snapshot = block_snapshot(side);
    // One more paint than the history holds, then as many undos: the
    // first paint cannot be undone.
    Json edits = block_paints(static_cast<int>(copies) + 1);
    for (std::size_t i = 0; i <= copies; ++i) edits.push_back(kUndo);
    auto result = replay(snapshot, edits);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->labels[side + 1], 1);
    // And the stack itself holds exactly that many copies.
    UndoStack stack;
    for (std::size_t i = 0; i < 25; ++i) stack.push(LabelMap(side * side, 0));
    EXPECT_EQ(stack.size(), copies);
    EXPECT_LE(stack.bytes(), 25'165'824u);
  }
  // The newest copy stays even alone over the byte limit.
  UndoStack huge;
  huge.push(LabelMap(13'000'000, 0));
  huge.push(LabelMap(13'000'000, 1));
  ASSERT_EQ(huge.size(), 1u);
  LabelMap popped;
  ASSERT_TRUE(huge.pop_into(popped));
  EXPECT_EQ(popped[0], 1);
  EXPECT_FALSE(huge.pop_into(popped));
}

TEST(MakerEditList, SameListSameBytes) {
  const testing::TestPicture picture = testing::photo_like(96, 80, 8, true);
  auto built =
      build_maker_snapshot("keychain", {}, 96, 80, base64::encode(picture.rgba), CancelFlag());
  ASSERT_TRUE(built);
  const Json edits = testing::mixed_edits(96, 80, 100, static_cast<int>(built->palette.size()));
  auto once = replay(*built, edits);
  auto twice = replay(*built, edits);
  ASSERT_TRUE(once) << once.error();
  ASSERT_TRUE(twice);
  EXPECT_EQ(encode_snapshot(*once), encode_snapshot(*twice));
  EXPECT_NE(once->labels, built->labels);
}

// Edits of random kinds and values never crash the replay, which answers
// either a snapshot or one of its known failures, the same each time.
TEST(MakerEditList, RandomEditsFailCleanly) {
  const MakerSnapshot snapshot = small_snapshot();
  std::mt19937 random(20261216);
  const char* commands[] = {"paint",   "patch", "brush",    "erase", "frame",
                            "cutline", "undo",  "patchall", "PAINT", ""};
  const char* members[] = {"x", "y", "ci", "cut", "rad", "pts", "wpx", "box", "shape", "mode"};
  auto any_value = [&]() -> Json {
    switch (random() % 9) {
      case 0:
        return nullptr;
      case 1:
        return static_cast<int>(random() % 50) - 5;
      case 2:
        return static_cast<double>(random() % 900) / 20.0 - 2;
      case 3:
        return random() % 2 == 0;
      case 4:
        return random() % 2 ? "rect" : "keep";
      case 5:
        return std::numeric_limits<double>::quiet_NaN();
      case 6: {
        Json list = Json::array();
        const int n = static_cast<int>(random() % 9);
        for (int i = 0; i < n; ++i) list.push_back(static_cast<double>(random() % 45));
        return list;
      }
      case 7:
        return Json::object();
      default:
        return random() % 2 ? "ellipse" : "remove";
    }
  };
  const std::set<std::string> known = {
      "ok", "INVALID_MAKER_EDIT",
      "Chỗ này là nền BÊN NGOÀI hình, vá vào là đặc cả ảnh. Chỉ vá được khe hở / lỗ nằm lọt "
      "trong hình.",
      "Chỗ này vốn đã là màu đó rồi."};
  // Mostly well-formed edits of every command, one in four then spoilt in
  // one member (or its command).
  auto coordinate = [&](int limit) { return static_cast<double>(random() % (limit * 4 + 1)) / 4; };
  auto well_formed = [&]() -> Json {
    const std::string cmd = commands[random() % 8];
    Json edit = {{"cmd", cmd},
                 {"x", coordinate(40)},
                 {"y", coordinate(30)},
                 {"ci", static_cast<int>(random() % 4)},
                 {"cut", random() % 2 == 0}};
    Json pts = Json::array();
    const int points = 2 + static_cast<int>(random() % 5);
    for (int k = 0; k < points; ++k) pts.push_back(coordinate(40)), pts.push_back(coordinate(30));
    edit["pts"] = pts;
    edit["wpx"] = 0.25 + coordinate(8);
    edit["box"] = {coordinate(40), coordinate(30), coordinate(40), coordinate(30)};
    edit["shape"] = random() % 2 ? "rect" : "ellipse";
    edit["mode"] = random() % 2 ? "keep" : "remove";
    if (random() % 2) edit["rad"] = coordinate(6);
    return edit;
  };
  int successes = 0;
  for (int list = 0; list < 150; ++list) {
    Json edits = Json::array();
    const int count = 1 + static_cast<int>(random() % 6);
    for (int i = 0; i < count; ++i) {
      Json edit = well_formed();
      if (random() % 4 == 0) {
        const std::size_t which = random() % 11;
        if (which == 10) {
          edit["cmd"] = commands[8 + random() % 2];
        } else {
          edit[members[which]] = any_value();
        }
      }
      edits.push_back(edit);
    }
    const std::string outcome = failure_of(snapshot, edits);
    EXPECT_TRUE(known.count(outcome)) << outcome << " for " << edits.dump();
    EXPECT_EQ(failure_of(snapshot, edits), outcome);
    successes += outcome == "ok";
  }
  EXPECT_GT(successes, 30);
}

// Through the C interface: the picture and snapshot operations replay the
// request's edits; malformed lists fail with their texts.
TEST(MakerEditList, CInterfaceOperationsReplayTheEdits) {
  const testing::TestPicture picture = testing::photo_like(48, 40, 4);
  auto run = [](const char* operation, const std::string& call) {
    BrelvoMakerResult* result = brelvo_maker_run(operation, call.data(), call.size());
    std::string bytes(reinterpret_cast<const char*>(brelvo_maker_result_data(result)),
                      brelvo_maker_result_size(result));
    if (!brelvo_maker_result_ok(result)) bytes = "failed: " + bytes;
    brelvo_maker_result_free(result);
    return bytes;
  };
  const std::string plain = testing::maker_call("keychain", Json::object(), picture);
  const Json frame = {{"cmd", "frame"},
                      {"box", {10, 10, 30, 30}},
                      {"shape", "rect"},
                      {"mode", "keep"},
                      {"cut", true}};
  const std::string painted =
      testing::maker_call_with_edits("keychain", Json::object(), picture, Json::array({frame}));
  const std::string undone = testing::maker_call_with_edits("keychain", Json::object(), picture,
                                                            Json::array({frame, kUndo}));
  for (const char* operation : {"snapshot", "picture"}) {
    SCOPED_TRACE(operation);
    EXPECT_NE(run(operation, plain), run(operation, painted));
    EXPECT_EQ(run(operation, plain), run(operation, undone));
    EXPECT_EQ(run(operation, testing::maker_call_with_edits("keychain", Json::object(), picture,
                                                            Json(std::vector<Json>(101, kUndo)))),
              "failed: TOO_MANY_MAKER_EDITS");
    EXPECT_EQ(run(operation, testing::maker_call_with_edits("keychain", Json::object(), picture,
                                                            Json::array({Json{{"cmd", 1}}}))),
              "failed: INVALID_MAKER_EDIT");
  }
  // A number beyond a double's range fails, whichever reader refuses it.
  std::string huge = plain;
  huge.insert(huge.find("{\"image\"") + 1, R"("edits":[{"cmd":"paint","x":1e999,"y":1,"ci":0}],)");
  const std::string outcome = run("picture", huge);
  EXPECT_EQ(outcome.rfind("failed: ", 0), 0u) << outcome;
}

}  // namespace
}  // namespace brelvo::maker
