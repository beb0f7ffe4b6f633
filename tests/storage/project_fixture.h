// A valid text-keychain project document for the storage tests.
#pragma once

#include <cstdint>
#include <string>

#include "common/json.h"

namespace brelvo::testing {

// Builds a complete project document as JSON, taking the id, revision and update time as arguments
// because tests vary these, while the other fields stay fixed and can be edited in the returned
// value.
inline json::Json valid_project(const std::string& id = "123e4567-e89b-12d3-a456-426614174000",
                                std::uint64_t revision = 1,
                                const std::string& updated_at = "2025-03-01T08:30:00Z") {
  json::Json parameters = {
      {"text", "Minh Anh"},
      {"widthMm", 60},
      {"baseThicknessMm", 3.0},
      {"textHeightMm", 1.5},
      {"fontId", "be-vietnam-pro-bold"},
      {"baseColor", "#FFaa00"},
      {"textColor", "#000000"},
  };
  // The name holds letters beyond ASCII, so the document carries multi-byte UTF-8 text.
  return json::Json{
      {"schemaVersion", 1},   {"id", id},
      {"revision", revision}, {"updatedAt", updated_at},
      {"unit", "mm"},         {"product", "text-keychain"},
      {"name", "Móc khóa"},   {"parameters", parameters},
  };
}

}  // namespace brelvo::testing
