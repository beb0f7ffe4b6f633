// The plate layout shared by the keycap and charm builders: the finished
// objects of a build placed in a grid on square print-bed plates of side
// `bed` (as many plates as needed, laid in rows 1.2 × bed apart), each on
// the bed and centred in its slot, then gathered into the
// `CharacterResult`. Portable C++20.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/cancel.h"
#include "common/expected.h"
#include "records/result_writers.h"

namespace brelvo::keycap {

inline constexpr std::string_view kKeycapCancelled = "Đã huỷ dựng Keycap.";
inline constexpr std::string_view kObjectTooLarge = "Ký tự vượt khổ bàn in.";

// The axis-aligned box of one object.
struct ObjectBounds {
  double min_x = 0;
  double min_y = 0;
  double min_z = 0;
  double max_x = 0;
  double max_y = 0;
  double max_z = 0;
};

// The box of every value of every part (index mod 3 gives the axis); NaN
// values are left out, and a box of nothing runs from +inf to -inf.
ObjectBounds bounds_of_parts(const std::vector<CharacterPart>& parts);

// The slots of one plate and how plates are laid.
struct PlateGrid {
  std::uint64_t columns = 1;
  std::uint64_t rows = 1;
  std::uint64_t slots = 1;           // per plate
  std::uint64_t plates = 0;          // for the objects given
  std::uint64_t plates_per_row = 0;  // G
};

// A non-negative count from a float: NaN and anything below 1 give 1,
// anything at or beyond 2^64 the largest count.
std::uint64_t count_at_least_one(double value);

// The grid for `objects` objects in cells of `cell_width` by `cell_depth`.
PlateGrid plate_grid(double cell_width, double cell_depth, double bed, double gap,
                     std::uint64_t objects);

// Places the objects and answers the result, or a failure text (an object
// too large for the bed, or the cancel flag seen before an object or after
// the last).
Expected<CharacterResult, std::string> place_glyphs_on_bed(std::vector<CharacterObject> objects,
                                                           const std::vector<ObjectBounds>& bounds,
                                                           double bed, double gap,
                                                           const CancelFlag& cancel,
                                                           std::vector<std::string> warnings);

}  // namespace brelvo::keycap
