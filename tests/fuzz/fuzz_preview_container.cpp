// Fuzz entry for the readers of the build containers that the service
// reads back from the builders: the maker "KVTM" and timetable "KVTT"
// containers and the JSON parts answer of the text and character builds.
// The first byte picks the reader. What reads must give mesh JSON that
// parses, with one 8-byte STL value for every triangle coordinate.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "common/json.h"
#include "service/build_mesh.h"

namespace {

using namespace brelvo;

void check(const Expected<service::BuiltMesh>& built) {
  if (!built) {
    if (built.error().empty()) std::abort();
    return;
  }
  auto mesh = json::parse(built->mesh_json);
  if (!mesh || !mesh->is_object() || !mesh->contains("parts")) std::abort();
  std::size_t values = 0;
  for (const auto& part : (*mesh)["parts"]) {
    if (!part.contains("triangles") || !part["triangles"].is_array()) std::abort();
    values += part["triangles"].size();
  }
  if (built->stl_body.size() != 8 * values || values % 9 != 0) std::abort();
  if (!built->warnings.is_array()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // An exact copy, so that a read past the end is caught.
  const std::vector<std::uint8_t> bytes(data + 1, data + size);
  switch (data[0] % 3) {
    case 0:
      check(service::read_maker_container(bytes));
      break;
    case 1:
      check(service::read_timetable_container(bytes));
      break;
    default: {
      auto value =
          json::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
      if (value) check(service::read_parts_reply(*value));
      break;
    }
  }
  return 0;
}
