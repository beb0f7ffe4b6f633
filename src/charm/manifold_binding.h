// The program's thin binding over planar regions and solids, in the shape
// the charm builder and the glyph-set loader call it: owning handles, one
// operation per facility, the caller's point contours in and out. The
// contract in full is docs/manifold-binding.md.
//
// Cross-sections: a region made of closed outlines in millimetres, kept on
// an integer grid of 10,000 units per millimetre and computed natively with
// Clipper 1. What comes back is a clean set of outer boundaries
// (counter-clockwise, positive signed area with y up) and holes
// (clockwise). Cross-section operations never fail.
//
// Solids: held by the "solid kernel", a long-lived Node.js side process
// running the Manifold library's WebAssembly build with a table of solids.
// A `SolidHandle` names one entry of that table. Operations that need no
// answer (extrude, transforms, booleans, hull, binding to a context, copy,
// drop) are queued and travel with the next query (`solid_status`,
// `export_mesh`, `solid_kernel_live_count`), one round trip per query.
// A failed evaluation is a solid whose status is not NoError; only the
// queries report failures, as `ManifoldError`.
//
// Ownership, everywhere: every operation that yields a cross-section or a
// solid returns a new handle and leaves its inputs unchanged; a handle is
// freed by its drop function (or when it goes out of scope), and dropping
// a cleared handle does nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/cancel.h"
#include "common/expected.h"
#include "records/character_records.h"

namespace brelvo::manifold {

// ---------------------------------------------------------------------------
// Contours, rules and bytes the callers pass.

// Closed outlines without a repeated closing point.
using Contour = Ring;
using ContourList = std::vector<Contour>;
using Point2 = GlyphPoint;

// Fill rules as the byte the callers pass; any other value is EvenOdd.
enum class FillRule : std::uint8_t { EvenOdd = 0, NonZero = 1, Positive = 2, Negative = 3 };
FillRule fill_rule_from_byte(std::uint8_t value);

// Corner joins of an offset; any other value is Square.
enum class JoinType : std::uint8_t { Square = 0, Round = 1, Miter = 2, Bevel = 3 };
JoinType join_type_from_byte(std::uint8_t value);

// Operations of a batch boolean; any other value is Union.
enum class BooleanOp : std::uint8_t { Union = 0, Difference = 1, Intersection = 2 };
BooleanOp boolean_op_from_byte(std::uint8_t value);

// Grid units per millimetre of the region arithmetic.
inline constexpr double kUnitsPerMillimetre = 10'000.0;

// ---------------------------------------------------------------------------
// Status codes and the failure value.

// The library's status codes 0..14.
enum class ManifoldStatus : std::int32_t {
  NoError = 0,
  NonFiniteVertex = 1,
  NotManifold = 2,
  VertexOutOfBounds = 3,
  PropertiesWrongLength = 4,
  MissingPositionProperties = 5,
  MergeVectorsDifferentLengths = 6,
  MergeIndexOutOfBounds = 7,
  TransformWrongLength = 8,
  RunIndexWrongLength = 9,
  FaceIdWrongLength = 10,
  InvalidConstruction = 11,
  ResultTooLarge = 12,
  InvalidTangents = 13,
  Cancelled = 14,
};

// Codes outside the library's range, for failures of the binding itself:
// the solid kernel could not start or was lost (the text is the geometry
// host's failure text), and a mesh over the caller's triangle limit.
inline constexpr std::int32_t kKernelFailureCode = -1;
inline constexpr std::int32_t kTriangleLimitCode = -2;

struct ManifoldError {
  std::int32_t code = 0;
  // "manifold3d status: " + the code's name for library codes; the host's
  // failure text for kKernelFailureCode; "mesh over the triangle limit: N
  // triangles" for kTriangleLimitCode.
  std::string text;
  // The mesh's triangle count when the code is kTriangleLimitCode.
  std::uint64_t triangles = 0;
};

// "NoError" .. "Cancelled" for 0..14 (10 is "FaceIdWrongLength"), else "".
std::string_view manifold_status_name(std::int32_t code);
// The code of a status name as the WebAssembly build writes it (it spells
// code 10 "FaceIDWrongLength"; both spellings are read); -1 when unknown.
std::int32_t manifold_status_from_name(std::string_view name);
// The failure value of a library status code.
ManifoldError manifold_error(std::int32_t code);

// ---------------------------------------------------------------------------
// Execution contexts.

// One per job, shared by its holders and freed when the last lets go. A
// cancel moves it to cancelled for good; solids bound to it with
// `solid_with_context` see the cancel when they are evaluated. May be
// cancelled from any thread while another evaluates.
struct ExecutionContextState;
using ManifoldExecutionContext = std::shared_ptr<ExecutionContextState>;

ManifoldExecutionContext execution_context_new();
// Sets the context's flag; the solid kernel hears of it with the next
// thing sent, and a query that is waiting on a solid bound to it is ended
// at once (the kernel process is stopped; the query answers Cancelled).
// Never blocks. An empty handle is ignored.
void execution_context_cancel(const ManifoldExecutionContext& context);
bool execution_context_cancelled(const ManifoldExecutionContext& context);
// The flag itself, for code that waits on other work under the same cancel.
CancelFlag execution_context_flag(const ManifoldExecutionContext& context);
// Lets go of this holder's share and clears the handle.
void drop_execution_context(ManifoldExecutionContext& context);

// ---------------------------------------------------------------------------
// Cross-sections.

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

// A width x height rectangle with its corner at the origin, or centred on
// it. A side that is not positive and finite gives the empty region.
CrossSectionHandle cross_section_square(double width, double height, bool centred);

// A regular polygon of `segments` corners on the circle of `radius` about
// the origin, the first corner on the positive x axis. A count below 3 is
// derived from the radius (10 degrees or 1 mm per step, a multiple of 4)
// under the process-wide lock. A radius that is not positive and finite
// gives the empty region.
CrossSectionHandle cross_section_circle(double radius, std::int32_t segments);

// Grows the region by `delta` millimetres (negative shrinks). Round joins
// take `segments` steps per full turn (derived from |delta| as for the
// circle when below 3); `miter_limit` bounds miter joins. Bevel joins are
// made as Clipper's square joins, the nearest it has.
CrossSectionHandle cross_section_offset(const CrossSectionHandle& section, double delta,
                                        std::uint8_t join_type, double miter_limit,
                                        std::int32_t segments);

// Drops corners that lie within `epsilon` millimetres of the line through
// their neighbours and merges the outlines under Positive.
CrossSectionHandle cross_section_simplify(const CrossSectionHandle& section, double epsilon);

// a ∩ b.
CrossSectionHandle cross_section_intersection(const CrossSectionHandle& a,
                                              const CrossSectionHandle& b);

// Turned about the origin, counter-clockwise for a positive angle. Whole
// multiples of 90 degrees are exact on the grid.
CrossSectionHandle cross_section_rotate(const CrossSectionHandle& section, double degrees);

// The convex hull of the points (rounded to the grid; non-finite points
// left out). Fewer than three points not on one line give the empty region.
CrossSectionHandle cross_section_hull(std::span<const Point2> points);

// Signed area in square millimetres (holes count negative).
double cross_section_area(const CrossSectionHandle& section);
// Outer boundaries and holes together.
std::uint64_t cross_section_contour_count(const CrossSectionHandle& section);
bool cross_section_is_empty(const CrossSectionHandle& section);
CrossSectionHandle copy_cross_section(const CrossSectionHandle& section);

// Frees the region and clears the handle.
void drop_cross_section(CrossSectionHandle& handle);

// ---------------------------------------------------------------------------
// The solid kernel.

class SolidKernel;

struct SolidKernelOptions {
  // The Node.js runtime; empty: the one beside the executable (or the one
  // found when the program was built).
  std::filesystem::path runtime;
};

// A kernel of its own (tests, benchmarks). Its process starts with the
// first operation that has to be sent and stays until the kernel is gone.
std::shared_ptr<SolidKernel> make_solid_kernel(SolidKernelOptions options = {});
// The kernel the builders share, made on first use.
std::shared_ptr<SolidKernel> process_solid_kernel();

// Counters of one kernel.
struct SolidKernelStats {
  std::uint64_t round_trips = 0;  // queries and queue flushes sent
  std::uint64_t starts = 0;       // processes started (successfully or not)
  std::uint64_t queued = 0;       // operations waiting for the next query
  double pipe_seconds = 0;        // waiting on the process, summed
  double kernel_seconds = 0;      // of that, the time the kernel reported working
};
SolidKernelStats solid_kernel_stats(SolidKernel& kernel);

// Stops the kernel's process now; its solids are lost (they report the
// kernel failure) and the next operation starts a new process.
void restart_solid_kernel(SolidKernel& kernel);

// The number of solids and contexts alive in the kernel's table (sends the
// queue first). 0 when no process runs and nothing is queued.
Expected<std::uint64_t, ManifoldError> solid_kernel_live_count(SolidKernel& kernel);

struct SolidRecord;

// Owns one solid of a kernel. Move-only; dropping it frees the solid.
class SolidHandle {
 public:
  SolidHandle();
  explicit SolidHandle(std::shared_ptr<SolidRecord> record);
  SolidHandle(SolidHandle&&) noexcept;
  SolidHandle& operator=(SolidHandle&&) noexcept;
  ~SolidHandle();

  bool empty_handle() const { return record_ == nullptr; }
  const std::shared_ptr<SolidRecord>& record() const { return record_; }

 private:
  friend void drop_solid(SolidHandle& handle);
  std::shared_ptr<SolidRecord> record_;
};

// The exported mesh: `numProp` values per vertex (x, y, z first), three
// vertex indices per triangle in the library's winding (counter-clockwise
// seen from outside).
struct ManifoldMesh {
  std::vector<double> vertProperties;
  std::uint64_t numProp = 3;
  std::vector<std::uint64_t> triVerts;
};

inline constexpr std::uint64_t kNoTriangleLimit = std::numeric_limits<std::uint64_t>::max();

// The section extruded from z = 0 to z = height (no divisions, no twist).
// Without a kernel argument the solid lives in the process kernel.
SolidHandle extrude_cross_section(const CrossSectionHandle& section, double height);
SolidHandle extrude_cross_section(const std::shared_ptr<SolidKernel>& kernel,
                                  const CrossSectionHandle& section, double height);

SolidHandle solid_translate(const SolidHandle& solid, double x, double y, double z);
// Turns by x, then y, then z degrees about the axes.
SolidHandle solid_rotate(const SolidHandle& solid, double x_degrees, double y_degrees,
                         double z_degrees);
// a − b.
SolidHandle solid_difference(const SolidHandle& a, const SolidHandle& b);

// One batch boolean over the solids (operation byte as above); an empty
// list gives the empty solid (in the process kernel, or in `kernel`). All
// solids of one call must belong to one kernel; otherwise the result is a
// solid with status InvalidConstruction.
SolidHandle solid_batch_boolean(std::span<const SolidHandle* const> solids, std::uint8_t op);
SolidHandle solid_batch_boolean(const std::shared_ptr<SolidKernel>& kernel,
                                std::span<const SolidHandle* const> solids, std::uint8_t op);
SolidHandle solid_batch_boolean(std::span<const SolidHandle> solids, std::uint8_t op);
SolidHandle solid_union_all(std::span<const SolidHandle> solids);
SolidHandle solid_union_all(std::initializer_list<const SolidHandle*> solids);
SolidHandle solid_union_all(const std::shared_ptr<SolidKernel>& kernel,
                            std::span<const SolidHandle> solids);

// A copy bound to the context: its evaluation (by a query or a hull of it)
// observes the context's cancel and then reports Cancelled.
SolidHandle solid_with_context(const SolidHandle& solid, const ManifoldExecutionContext& context);

// The convex hull of the evaluated solid; a solid whose evaluation failed
// gives an empty solid carrying the same status.
SolidHandle solid_hull(const SolidHandle& solid);

SolidHandle copy_solid(const SolidHandle& solid);
// Frees the solid and clears the handle.
void drop_solid(SolidHandle& handle);

// Evaluates the solid: success for NoError, else its status.
Expected<void, ManifoldError> solid_status(const SolidHandle& solid);

// Evaluates the solid and copies its mesh out. Over `triangle_limit`
// triangles the mesh is refused in the kernel, before it travels
// (kTriangleLimitCode with the count). A failed evaluation gives its
// status.
Expected<ManifoldMesh, ManifoldError> export_mesh(const SolidHandle& solid,
                                                  std::uint64_t triangle_limit = kNoTriangleLimit);

}  // namespace brelvo::manifold
