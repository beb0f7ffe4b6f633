// The program's thin binding over planar regions and solids, in the shape
// the charm builder and the glyph-set loader call it: owning handles, one
// operation per facility, the caller's point contours in and out.
//
// Cross-sections (this file so far): a region made of closed outlines in
// millimetres, kept on an integer grid of 10,000 units per millimetre and
// computed with Clipper 1. A cross-section made from contours is already
// filled by its rule, so what comes back is a clean set of outer boundaries
// (counter-clockwise, positive signed area with y up) and holes (clockwise).
// Every operation returns a new handle and leaves its inputs unchanged; a
// handle is freed by `drop_cross_section` (or when it goes out of scope),
// and dropping a cleared handle does nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "records/character_records.h"

namespace brelvo::manifold {

// Closed outlines without a repeated closing point.
using Contour = Ring;
using ContourList = std::vector<Contour>;

// Fill rules as the byte the callers pass; any other value is EvenOdd.
enum class FillRule : std::uint8_t { EvenOdd = 0, NonZero = 1, Positive = 2, Negative = 3 };
FillRule fill_rule_from_byte(std::uint8_t value);

// Grid units per millimetre of the region arithmetic.
inline constexpr double kUnitsPerMillimetre = 10'000.0;

struct CrossSectionData;

class CrossSectionHandle {
 public:
  CrossSectionHandle();
  explicit CrossSectionHandle(std::unique_ptr<CrossSectionData> data);
  CrossSectionHandle(CrossSectionHandle&&) noexcept;
  CrossSectionHandle& operator=(CrossSectionHandle&&) noexcept;
  ~CrossSectionHandle();

  bool empty_handle() const { return data_ == nullptr; }
  const CrossSectionData* data() const { return data_.get(); }

 private:
  friend void drop_cross_section(CrossSectionHandle& handle);
  std::unique_ptr<CrossSectionData> data_;
};

// The region of `contours` filled with `fill_rule` (a byte as above). An
// empty list gives the empty region. Points are rounded to the grid;
// non-finite points are left out, and contours with fewer than three
// points enclose nothing.
CrossSectionHandle cross_section_from_polygons(const ContourList& contours, std::uint8_t fill_rule);

// The region's boundary, contour by contour, in millimetres.
ContourList cross_section_to_polygons(const CrossSectionHandle& section);

// Signed area in square millimetres (holes count negative).
double cross_section_area(const CrossSectionHandle& section);
// Outer boundaries and holes together.
std::uint64_t cross_section_contour_count(const CrossSectionHandle& section);
bool cross_section_is_empty(const CrossSectionHandle& section);
CrossSectionHandle copy_cross_section(const CrossSectionHandle& section);

// Frees the region and clears the handle.
void drop_cross_section(CrossSectionHandle& handle);

}  // namespace brelvo::manifold
