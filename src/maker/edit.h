// The maker edit list: `apply_maker_edit` replays a request's `edits`, in
// order, on a private copy of a snapshot's labels and returns a new
// snapshot with those labels and every colour traced again; the given
// snapshot is never changed, so the cached one stays as built. Each edit is
// read only when its turn comes (`read_maker_edit`, maker_records.h) and
// checked by `check_maker_edit`; its pixel work is in edit_pixels.h.
// "undo" restores the labels from before the last changing edit, from an
// `UndoStack` of at most 20 copies and 24 MiB (the newest copy always
// stays); an edit that changes nothing leaves no undo step.
//
// Failures, the first one ending the replay: "Đã hủy dựng Maker.",
// "TOO_MANY_MAKER_EDITS" (more than 100 edits, counted before any is
// read), "STALE_MAKER_SNAPSHOT" (the snapshot's size or label count is not
// the request picture's), "INVALID_MAKER_EDIT" (an edit that cannot be
// read or breaks a check), the refusals of "patch", and the failures of
// `offset_mask`, `resolve_quantize_params` and the tracing, unchanged.
// Portable C++20.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "common/cancel.h"
#include "common/expected.h"
#include "maker/quantize.h"
#include "maker/snapshot.h"
#include "records/maker_records.h"

namespace brelvo::maker {

inline constexpr const char* kTooManyMakerEdits = "TOO_MANY_MAKER_EDITS";
inline constexpr const char* kInvalidMakerEdit = "INVALID_MAKER_EDIT";
inline constexpr const char* kStaleMakerSnapshot = "STALE_MAKER_SNAPSHOT";
inline constexpr std::size_t kMaxMakerEdits = 100;
inline constexpr std::size_t kMaxUndoCopies = 20;
inline constexpr std::uint64_t kMaxUndoBytes = 25'165'824;

// Earlier label maps of one replay, newest last.
class UndoStack {
 public:
  // Keeps `before` as the newest step, then drops the oldest steps while
  // more than one is held and there are more than 20 or they take more
  // than 24 MiB (2 bytes per label).
  void push(LabelMap before);
  // The newest step, taken off the stack; false when there is none.
  bool pop_into(LabelMap& labels);
  std::size_t size() const { return copies_.size(); }
  std::uint64_t bytes() const { return bytes_; }

 private:
  std::deque<LabelMap> copies_;
  std::uint64_t bytes_ = 0;
};

// The checks of one edit against the picture's size and palette, as the
// replay applies them: a known command; `x`, `y`, `rad` and `wpx`, where
// given, finite, not negative and at most the larger side; a palette
// colour for "paint", "brush" and "patch"; a polyline of 2 to 1,000 points
// within the picture and a positive `wpx` for "brush" and "cutline"; a box
// within the picture, a shape and a mode for "frame"; a seed point for
// "paint", "erase" and "patch". "INVALID_MAKER_EDIT" otherwise.
Status check_maker_edit(const Edit& edit, std::uint64_t width, std::uint64_t height,
                        std::size_t palette_size);

Expected<MakerSnapshot> apply_maker_edit(const MakerSnapshot& snapshot, const MakerRequest& request,
                                         const CancelFlag& cancel);

}  // namespace brelvo::maker
