/*
 * Turns a request's edit list into a new snapshot. Each JSON edit is read, validated and run on
 * one working label map, so later edits see the results of earlier ones and the first failure
 * abandons the whole replay. Before each pixel edit the labels are copied aside; comparing the two
 * afterwards decides whether that copy becomes an undo step. Only after the last edit are the
 * labels traced into outlines, once, however many edits ran.
 */
#include "maker/edit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "maker/cancel.h"
#include "maker/edit_pixels.h"
#include "maker/field_table.h"
#include "maker/vectorize.h"

namespace brelvo::maker {
namespace {

// Both limits count numbers, two per point: 4 numbers are 2 points and 2,000 are 1,000 points.
constexpr std::size_t kMinPolylineNumbers = 4;
constexpr std::size_t kMaxPolylineNumbers = 2000;

Status invalid_edit() {
  return unexpected(std::string(kInvalidMakerEdit));
}

bool known_command(const std::string& cmd) {
  static constexpr const char* kCommands[] = {"paint", "patch",   "brush", "erase",
                                              "frame", "cutline", "undo",  "patchall"};
  return std::any_of(std::begin(kCommands), std::end(kCommands),
                     [&](const char* name) { return cmd == name; });
}

// Finite, not negative (negative zero passes) and at most `limit`.
bool within(double v, double limit) {
  return std::isfinite(v) && v >= 0 && v <= limit;
}

// An absent value passes here; commands that need the field test its presence separately.
bool optional_within(const std::optional<double>& v, double limit) {
  return !v || within(*v, limit);
}

// x, y pairs: every x within 0 .. width, every y within 0 .. height.
bool points_within(const std::vector<double>& numbers, double width, double height) {
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (!within(numbers[i], i % 2 == 0 ? width : height)) return false;
  }
  return true;
}

bool is_one_of(const std::optional<std::string>& text, const char* a, const char* b) {
  return text && (*text == a || *text == b);
}

bool uses_colour(const std::string& cmd) {
  return cmd == "paint" || cmd == "brush" || cmd == "patch";
}

bool uses_seed(const std::string& cmd) {
  return cmd == "paint" || cmd == "erase" || cmd == "patch";
}

bool uses_polyline(const std::string& cmd) {
  return cmd == "brush" || cmd == "cutline";
}

// Push and pop must both measure with this function, or the stack's running byte total drifts from
// what it holds.
std::uint64_t label_bytes(const LabelMap& labels) {
  return static_cast<std::uint64_t>(labels.size()) * sizeof(std::int16_t);
}

// The snapshot's size must be the request picture's, and its labels
// width x height (guarded against a product that wraps).
bool matches_request(const MakerSnapshot& snapshot, const MakerRequest& request) {
  if (snapshot.width != request.image.width || snapshot.height != request.image.height) {
    return false;
  }
  // The height test also keeps the division from dividing by zero.
  if (snapshot.height != 0 &&
      snapshot.width > std::numeric_limits<std::uint64_t>::max() / snapshot.height) {
    return false;
  }
  return snapshot.labels.size() == snapshot.width * snapshot.height;
}

// The working labels of one replay, its history, and a spare buffer that
// holds the "before" copy of the next edit (reused while edits change
// nothing, so that a large picture is not allocated anew for each).
struct Replay {
  LabelMap labels;
  LabelMap spare;
  UndoStack undo;
};

// Reads, checks and runs one edit on the working labels.
Status replay_one(const json::Json& value, const MakerSnapshot& snapshot, Replay& replay,
                  const CancelFlag& cancel) {
  auto edit = read_maker_edit(value);
  if (!edit) return invalid_edit();
  // Has to precede the pixel work, which replaces missing fields with defaults: a "paint" without
  // `ci` would otherwise fill with colour 0.
  BRELVO_CHECK(check_maker_edit(*edit, snapshot.width, snapshot.height, snapshot.palette.size()));
  if (edit->cmd == "undo") {
    LabelMap newest;
    // With no step left, "undo" succeeds and changes nothing. The labels it replaces go to `spare`
    // only for their storage, as the next edit overwrites them; there is no redo.
    if (replay.undo.pop_into(newest)) {
      replay.spare = std::move(replay.labels);
      replay.labels = std::move(newest);
    }
    return {};
  }
  replay.spare.assign(replay.labels.begin(), replay.labels.end());
  const auto background = static_cast<std::int16_t>(snapshot.background);
  // A failure can leave the labels half painted; that is harmless because the replay ends and its
  // labels are dropped.
  BRELVO_CHECK(run_edit_operation(replay.labels, snapshot.width, snapshot.height, *edit, background,
                                  cancel));
  // Compares the whole map, so painting a region in the colour it already has adds no step for a
  // later "undo" to use up.
  if (replay.labels != replay.spare) {
    replay.undo.push(std::move(replay.spare));
    replay.spare = LabelMap();
  }
  return {};
}

}  // namespace

void UndoStack::push(LabelMap before) {
  // Measured before the move, which hands the labels over to the deque.
  bytes_ += label_bytes(before);
  copies_.push_back(std::move(before));
  // Two 3000 x 3000 maps take 18,000,000 bytes each, 36,000,000 together, over the limit, so the
  // older one goes. A single map over the limit stays, since the loop needs two.
  while (copies_.size() >= 2 && (copies_.size() > kMaxUndoCopies || bytes_ > kMaxUndoBytes)) {
    bytes_ -= label_bytes(copies_.front());
    copies_.pop_front();
  }
}

bool UndoStack::pop_into(LabelMap& labels) {
  if (copies_.empty()) return false;
  labels = std::move(copies_.back());
  copies_.pop_back();
  bytes_ -= label_bytes(labels);
  return true;
}

Status check_maker_edit(const Edit& edit, std::uint64_t width, std::uint64_t height,
                        std::size_t palette_size) {
  if (!known_command(edit.cmd)) return invalid_edit();
  const auto w = static_cast<double>(width);
  const auto h = static_cast<double>(height);
  const double side = std::max(w, h);
  // `x` and `y` are held to the larger side, not their own axis: in a 100 x 50 picture a seed with
  // `y` 80 passes, and the region commands then change nothing.
  if (!optional_within(edit.x, side) || !optional_within(edit.y, side) ||
      !optional_within(edit.rad, side) || !optional_within(edit.wpx, side)) {
    return invalid_edit();
  }
  if (uses_colour(edit.cmd) &&
      (!edit.ci || *edit.ci < 0 || static_cast<std::size_t>(*edit.ci) >= palette_size)) {
    return invalid_edit();
  }
  if (uses_polyline(edit.cmd)) {
    if (!edit.pts || edit.pts->size() % 2 != 0 || edit.pts->size() < kMinPolylineNumbers ||
        edit.pts->size() > kMaxPolylineNumbers || !points_within(*edit.pts, w, h)) {
      return invalid_edit();
    }
    // Zero must be refused here because the stroke code raises the half width to at least 0.5 and
    // would still paint.
    if (!edit.wpx || !(*edit.wpx > 0)) return invalid_edit();
  }
  if (edit.cmd == "frame") {
    // The corners may come in either order, as the frame code sorts them; a box under one pixel
    // wide or high passes but paints nothing.
    if (!edit.box || edit.box->size() != 4 || !points_within(*edit.box, w, h)) {
      return invalid_edit();
    }
    // The frame code treats every shape but "ellipse" as a rectangle and every mode but "keep" as
    // "remove", so a misspelt word has to be stopped here.
    if (!is_one_of(edit.shape, "ellipse", "rect") || !is_one_of(edit.mode, "remove", "keep")) {
      return invalid_edit();
    }
  }
  if (uses_seed(edit.cmd) && (!edit.x || !edit.y)) return invalid_edit();
  return {};
}

Expected<MakerSnapshot> apply_maker_edit(const MakerSnapshot& snapshot, const MakerRequest& request,
                                         const CancelFlag& cancel) {
  BRELVO_CHECK(check_maker_cancel(cancel));
  if (request.edits.size() > kMaxMakerEdits) {
    return unexpected(std::string(kTooManyMakerEdits));
  }
  if (!matches_request(snapshot, request)) return unexpected(std::string(kStaleMakerSnapshot));
  Replay replay;
  replay.labels = snapshot.labels;
  for (const json::Json& value : request.edits) {
    BRELVO_CHECK(check_maker_cancel(cancel));
    BRELVO_CHECK(replay_one(value, snapshot, replay, cancel));
  }
  LabelMap labels = std::move(replay.labels);

  // Resolved after the replay, so a bad edit is reported ahead of bad parameters.
  BRELVO_TRY(QuantizeParams params, resolve_quantize_params(request));
  MakerSnapshot edited;
  edited.width = snapshot.width;
  edited.height = snapshot.height;
  edited.palette = snapshot.palette;
  edited.background = snapshot.background;
  edited.transparent = snapshot.transparent;
  BRELVO_TRY(edited.outlines,
             trace_palette_outlines(labels, snapshot.width, snapshot.height,
                                    snapshot.palette.size(), params.eps, params.tension, cancel));
  // Moved only now, because the tracing above still reads the labels.
  edited.labels = std::move(labels);
  return edited;
}

}  // namespace brelvo::maker
