// Two small outline builders shared by the glyph-set loader and the maker
// text, portable so that both builds agree to the bit:
// - `ExtentOutline` measures how high an outline reaches, the extremes of
//   its curves included (the loader measures the capital H with it);
// - `PolylineOutline` flattens an outline into closed rings of points in the
//   caller's output units (y turned downward), within a tolerance.
#pragma once

#include <vector>

#include "fonts/font_file.h"
#include "records/character_records.h"

namespace brelvo::fonts {

// Only y values count; `current` and `top` are set by the caller first.
class ExtentOutline final : public OutlineBuilder {
 public:
  ExtentOutline(double current, double top) : current(current), top(top) {}

  void move_to(float x, float y) override;
  void line_to(float x, float y) override;
  void quad_to(float x1, float y1, float x, float y) override;
  void curve_to(float x1, float y1, float x2, float y2, float x, float y) override;
  void close() override {}

  double current = 0;  // y of the current point
  double top = 0;      // the greatest y reached (NaN values never count)

 private:
  void reach(double y);
};

// Rings under T(x, y) = (offset_x + scale·x, offset_y − scale·y). Curves are
// cut into 1 to 64 pieces so that the polyline stays within `tolerance`
// (at least 0.0001). Rings never repeat their first point at the end and
// have at least 3 points; shorter ones are dropped.
class PolylineOutline final : public OutlineBuilder {
 public:
  PolylineOutline(double scale, double offset_x, double offset_y, double tolerance)
      : scale(scale), offset_x(offset_x), offset_y(offset_y), tolerance(tolerance) {}

  void move_to(float x, float y) override;
  void line_to(float x, float y) override;
  void quad_to(float x1, float y1, float x, float y) override;
  void curve_to(float x1, float y1, float x2, float y2, float x, float y) override;
  void close() override;

  // Finishes the ring being drawn; called once after the outline call.
  void drop_closing_duplicates();

  std::vector<Ring> rings;
  Ring ring;
  GlyphPoint current;
  double scale = 1;
  double offset_x = 0;
  double offset_y = 0;
  double tolerance = 0;
  bool last_was_line = false;

 private:
  GlyphPoint transform(float x, float y) const;
  void finish_ring();
  bool drop_trailing_starts();  // false when the ring collapsed and was emptied
  void keep_or_empty();
};

}  // namespace brelvo::fonts
