/*
 * Turns the public solid operations into JSON requests for the kernel and its replies back into
 * statuses and meshes. The building functions gather their inputs' records and ids and end in
 * SolidKernel::make, which returns a handle before the solid's own result is known, so errors
 * surface in solid_status or export_mesh, the two functions that query. A handle without a record
 * counts as the empty solid: queries answer it locally, while building functions replace it by a
 * union of nothing or leave it out. Inputs of one operation must share a kernel.
 */
#include <cmath>
#include <cstring>

#include "charm/solid_kernel_state.h"

namespace brelvo::manifold {

namespace {

// JSON has no NaN or infinity: those travel as the texts the kernel reads
// back with Number().
json::Json number(double value) {
  if (std::isfinite(value)) return value;
  // NaN needs its own test, since it is not greater than 0 and would otherwise travel as
  // -Infinity.
  if (std::isnan(value)) return "NaN";
  return value > 0 ? "Infinity" : "-Infinity";
}

json::Json vector3(double x, double y, double z) {
  return json::Json::array({number(x), number(y), number(z)});
}

ManifoldError invalid_reply() {
  ManifoldError error;
  error.code = kKernelFailureCode;
  error.text = native_js::geometry_output_invalid();
  return error;
}

// A solid made from one input of the same kernel.
SolidHandle derived(const SolidHandle& input, json::Json op,
                    const std::shared_ptr<ExecutionContextState>& bound = nullptr) {
  const SolidRecord* record = input.record().get();
  if (record == nullptr) {
    // A cleared handle stands for the empty solid of the process kernel.
    SolidHandle empty = solid_union_all(std::span<const SolidHandle>{});
    // A union of nothing still gets a record, so this recursion ends after one step. The temporary
    // solid is released after the derived operation is queued, so its drop follows the operation
    // that names its id.
    return derived(empty, std::move(op), bound);
  }
  const SolidRecord* inputs[] = {record};
  op["of"] = record->id;
  return record->kernel->make(std::move(op), inputs, bound);
}

const std::shared_ptr<SolidKernel>& kernel_of(std::span<const SolidHandle* const> solids) {
  // The first handle with a record decides; a solid of another kernel further on is refused by
  // make. The reference points into that record, so the handle has to outlive its use.
  for (const SolidHandle* solid : solids) {
    if (solid && solid->record()) return solid->record()->kernel;
  }
  static const std::shared_ptr<SolidKernel> kNone;
  return kNone;
}

Expected<std::string, ManifoldError> status_text_of(const json::Json& answer) {
  if (!answer.is_object()) return unexpected(invalid_reply());
  auto status = answer.find("status");
  if (status == answer.end() || !status->is_string()) return unexpected(invalid_reply());
  return status->get<std::string>();
}

// Success for NoError, the status as the failure otherwise.
Expected<void, ManifoldError> status_of(const json::Json& answer) {
  BRELVO_TRY(std::string name, status_text_of(answer));
  const std::int32_t code = manifold_status_from_name(name);
  if (code == 0) return {};
  // An unknown name such as Foo is kept in the text; manifold_error(-1) would lose it.
  if (code < 0) {
    ManifoldError error;
    error.code = kKernelFailureCode;
    error.text = "manifold3d status: " + name;
    return unexpected(std::move(error));
  }
  return unexpected(manifold_error(code));
}

std::uint64_t unsigned_member(const json::Json& answer, const char* name) {
  auto it = answer.find(name);
  return it != answer.end() && it->is_number_unsigned() ? it->get<std::uint64_t>() : 0;
}

// The mesh bytes: 32-bit floats of the vertex properties, then 32-bit
// indices, both little-endian as the kernel's typed arrays.
Expected<ManifoldMesh, ManifoldError> mesh_of(const json::Json& answer) {
  const std::uint64_t triangles = unsigned_member(answer, "triangles");
  const std::uint64_t vertices = unsigned_member(answer, "vertices");
  const std::uint64_t num_prop = unsigned_member(answer, "numProp");
  auto bytes = answer.find("bytes");
  // Comes before the check of the bytes, so an empty solid needs none in the reply.
  if (triangles == 0) return ManifoldMesh{};
  if (bytes == answer.end() || !bytes->is_binary() || num_prop < 3 || num_prop > 64) {
    return unexpected(invalid_reply());
  }
  const auto& held = bytes->get_binary();
  const std::uint64_t prop_count = vertices * num_prop;
  const std::uint64_t index_count = triangles * 3;
  // The counts are bounded by the byte length first, so that the products cannot wrap and match by
  // accident. A tetrahedron with 4 vertices, 3 properties and 4 triangles has 12 floats and 12
  // indices, or 96 bytes.
  if (vertices > held.size() || triangles > held.size() ||
      held.size() != (prop_count + index_count) * 4) {
    return unexpected(invalid_reply());
  }
  ManifoldMesh mesh;
  mesh.numProp = num_prop;
  mesh.vertProperties.resize(prop_count);
  mesh.triVerts.resize(index_count);
  const std::uint8_t* at = held.data();
  for (std::uint64_t i = 0; i < prop_count; ++i, at += 4) {
    float value;
    // memcpy reads without regard to alignment, and takes the bytes in the machine's own order,
    // which has to be little-endian.
    std::memcpy(&value, at, 4);
    mesh.vertProperties[i] = value;
  }
  for (std::uint64_t i = 0; i < index_count; ++i, at += 4) {
    std::uint32_t index;
    std::memcpy(&index, at, 4);
    // An index past the last vertex would send users of the mesh beyond vertProperties.
    if (index >= vertices) return unexpected(invalid_reply());
    mesh.triVerts[i] = index;
  }
  return mesh;
}

// Contours as flat coordinate lists, one list per contour.
json::Json polygons_of(const CrossSectionHandle& section) {
  json::Json polygons = json::Json::array();
  for (const Contour& contour : cross_section_to_polygons(section)) {
    // The points (0,0), (2,0), (2,1) become 0, 0, 2, 0, 2, 1; make counts these six numbers for
    // the queue's weight.
    json::Json flat = json::Json::array();
    for (const Point2& p : contour) {
      flat.push_back(p.x);
      flat.push_back(p.y);
    }
    polygons.push_back(std::move(flat));
  }
  return polygons;
}

}  // namespace

SolidHandle::SolidHandle() = default;
SolidHandle::SolidHandle(std::shared_ptr<SolidRecord> record) : record_(std::move(record)) {}
// A moved-from handle has no record left and from then on counts as the empty solid.
SolidHandle::SolidHandle(SolidHandle&&) noexcept = default;
SolidHandle& SolidHandle::operator=(SolidHandle&&) noexcept = default;
SolidHandle::~SolidHandle() = default;

SolidHandle extrude_cross_section(const CrossSectionHandle& section, double height) {
  return extrude_cross_section(process_solid_kernel(), section, height);
}

SolidHandle extrude_cross_section(const std::shared_ptr<SolidKernel>& kernel,
                                  const CrossSectionHandle& section, double height) {
  json::Json op{{"op", "extrude"}, {"polygons", polygons_of(section)}, {"height", number(height)}};
  return kernel->make(std::move(op), {});
}

SolidHandle solid_translate(const SolidHandle& solid, double x, double y, double z) {
  return derived(solid, json::Json{{"op", "translate"}, {"v", vector3(x, y, z)}});
}

SolidHandle solid_rotate(const SolidHandle& solid, double x_degrees, double y_degrees,
                         double z_degrees) {
  return derived(solid,
                 json::Json{{"op", "rotate"}, {"v", vector3(x_degrees, y_degrees, z_degrees)}});
}

SolidHandle solid_difference(const SolidHandle& a, const SolidHandle& b) {
  const SolidHandle* both[] = {&a, &b};
  const std::shared_ptr<SolidKernel>& kernel = kernel_of(both);
  const std::shared_ptr<SolidKernel>& target = kernel ? kernel : process_solid_kernel();
  // Cleared handles stand for the empty solid.
  SolidHandle empty_a, empty_b;
  // The empty solids are made in target, not in the process kernel, because make refuses inputs of
  // another kernel. They live until the function returns, so their drops are queued after the
  // difference.
  if (!a.record()) empty_a = solid_union_all(target, {});
  if (!b.record()) empty_b = solid_union_all(target, {});
  const SolidRecord* inputs[] = {a.record() ? a.record().get() : empty_a.record().get(),
                                 b.record() ? b.record().get() : empty_b.record().get()};
  // Ids are read without the kernel's lock; make checks under it that neither record's generation
  // has ended.
  json::Json op{{"op", "difference"}, {"a", inputs[0]->id}, {"b", inputs[1]->id}};
  return target->make(std::move(op), inputs);
}

SolidHandle solid_batch_boolean(std::span<const SolidHandle* const> solids, std::uint8_t op) {
  const std::shared_ptr<SolidKernel>& kernel = kernel_of(solids);
  return solid_batch_boolean(kernel ? kernel : process_solid_kernel(), solids, op);
}

SolidHandle solid_batch_boolean(const std::shared_ptr<SolidKernel>& kernel,
                                std::span<const SolidHandle* const> solids, std::uint8_t op) {
  std::vector<const SolidRecord*> inputs;
  json::Json ids = json::Json::array();
  for (const SolidHandle* solid : solids) {
    // A cleared handle is the empty solid: nothing to add to the batch.
    if (solid == nullptr || !solid->record()) continue;
    inputs.push_back(solid->record().get());
    ids.push_back(solid->record()->id);
  }
  // An empty list is sent too; that is how the empty solid comes about.
  json::Json request{{"op", "batch"},
                     {"of", std::move(ids)},
                     {"kind", static_cast<int>(boolean_op_from_byte(op))}};
  return kernel->make(std::move(request), inputs);
}

SolidHandle solid_batch_boolean(std::span<const SolidHandle> solids, std::uint8_t op) {
  std::vector<const SolidHandle*> pointers;
  pointers.reserve(solids.size());
  for (const SolidHandle& solid : solids) pointers.push_back(&solid);
  return solid_batch_boolean(std::span<const SolidHandle* const>(pointers), op);
}

SolidHandle solid_union_all(std::span<const SolidHandle> solids) {
  return solid_batch_boolean(solids, 0);
}

SolidHandle solid_union_all(std::initializer_list<const SolidHandle*> solids) {
  return solid_batch_boolean(std::span<const SolidHandle* const>(solids.begin(), solids.size()), 0);
}

// Unlike the overloads above, this keeps the result in the given kernel even when no solid has a
// record to tell it.
SolidHandle solid_union_all(const std::shared_ptr<SolidKernel>& kernel,
                            std::span<const SolidHandle> solids) {
  std::vector<const SolidHandle*> pointers;
  for (const SolidHandle& solid : solids) pointers.push_back(&solid);
  return solid_batch_boolean(kernel, pointers, 0);
}

SolidHandle solid_with_context(const SolidHandle& solid, const ManifoldExecutionContext& context) {
  if (!context) return copy_solid(solid);
  // This is the one operation here that sets a context on the record; a solid derived from the
  // result has none on its own record.
  return derived(solid, json::Json{{"op", "bind"}}, context);
}

SolidHandle solid_hull(const SolidHandle& solid) {
  // If the input has a context, make notes it, so that a cancel can end the request that carries
  // the hull.
  return derived(solid, json::Json{{"op", "hull"}});
}

SolidHandle copy_solid(const SolidHandle& solid) {
  return derived(solid, json::Json{{"op", "copy"}});
}

void drop_solid(SolidHandle& handle) {
  // If this was the last owner, the record's destructor queues the drop; an already cleared handle
  // stays as it is.
  handle.record_.reset();
}

Expected<void, ManifoldError> solid_status(const SolidHandle& solid) {
  // The empty solid has no failure, and answering here starts no process.
  if (!solid.record()) return {};
  const SolidRecord& record = *solid.record();
  BRELVO_TRY(json::Json answer,
             record.kernel->query(&record, json::Json{{"q", "status"}, {"id", record.id}}));
  return status_of(answer);
}

Expected<ManifoldMesh, ManifoldError> export_mesh(const SolidHandle& solid,
                                                  std::uint64_t triangle_limit) {
  if (!solid.record()) return ManifoldMesh{};
  const SolidRecord& record = *solid.record();
  // The limit travels as a number the kernel compares exactly.
  const double limit = triangle_limit >= (std::uint64_t{1} << 53)
                           ? 9007199254740992.0
                           : static_cast<double>(triangle_limit);
  BRELVO_TRY(json::Json answer,
             record.kernel->query(&record,
                                  json::Json{{"q", "mesh"}, {"id", record.id}, {"limit", limit}}));
  BRELVO_CHECK(status_of(answer));
  // Only the presence of refused is tested, not its value; the count in triangles then goes into
  // the error.
  if (answer.contains("refused")) {
    ManifoldError error;
    error.code = kTriangleLimitCode;
    error.triangles = unsigned_member(answer, "triangles");
    error.text = "mesh over the triangle limit: " + std::to_string(error.triangles) + " triangles";
    return unexpected(std::move(error));
  }
  return mesh_of(answer);
}

}  // namespace brelvo::manifold
