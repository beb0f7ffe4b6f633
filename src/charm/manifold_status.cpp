/*
 * Translates between numeric status codes and their names through one table indexed by code, and
 * builds an error from a code.
 */
#include <array>

#include "charm/manifold_binding.h"

namespace brelvo::manifold {

namespace {

// The position of a name is its code (NoError is 0, Cancelled is 14), so inserting or reordering
// names changes the codes.
constexpr std::array<std::string_view, 15> kStatusNames = {
    "NoError",
    "NonFiniteVertex",
    "NotManifold",
    "VertexOutOfBounds",
    "PropertiesWrongLength",
    "MissingPositionProperties",
    "MergeVectorsDifferentLengths",
    "MergeIndexOutOfBounds",
    "TransformWrongLength",
    "RunIndexWrongLength",
    "FaceIdWrongLength",
    "InvalidConstruction",
    "ResultTooLarge",
    "InvalidTangents",
    "Cancelled",
};

}  // namespace

std::string_view manifold_status_name(std::int32_t code) {
  if (code < 0 || code >= static_cast<std::int32_t>(kStatusNames.size())) return {};
  return kStatusNames[static_cast<std::size_t>(code)];
}

std::int32_t manifold_status_from_name(std::string_view name) {
  // The WebAssembly build spells this one with a capital D.
  if (name == "FaceIDWrongLength")
    return static_cast<std::int32_t>(ManifoldStatus::FaceIdWrongLength);
  for (std::size_t i = 0; i < kStatusNames.size(); ++i) {
    if (kStatusNames[i] == name) return static_cast<std::int32_t>(i);
  }
  // Negative marks an unknown name, since 0 is already NoError.
  return -1;
}

ManifoldError manifold_error(std::int32_t code) {
  ManifoldError error;
  error.code = code;
  // An out-of-range code such as 20 leaves the name empty, while error.code still carries 20.
  error.text = "manifold3d status: " + std::string(manifold_status_name(code));
  return error;
}

}  // namespace brelvo::manifold
