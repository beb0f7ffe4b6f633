// UUID texts: the form checks used for project, design and job ids, parsing
// into the 16 bytes, the canonical lower-case text, and random version-4
// UUIDs (the generator lives in uuid_random.cpp as it needs the OS random
// source; everything else is portable).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/expected.h"

namespace brelvo::uuid {

struct Uuid {
  std::array<std::uint8_t, 16> bytes{};
  bool operator==(const Uuid&) const = default;
};

// The hyphenated 8-4-4-4-12 form of exactly 36 characters, hexadecimal
// digits of either case, any version and variant. Stored ids (projects,
// designs) must have this form.
bool is_hyphenated(std::string_view text);

// Any of the standard text forms: 32 hexadecimal digits, the hyphenated
// form, the hyphenated form in braces, or the hyphenated form behind the
// "urn:uuid:" prefix (prefix in any letter case). Digits of either case;
// version and variant are not tested. Job ids are checked with this.
bool is_uuid_text(std::string_view text);

// Parses any of the forms that `is_uuid_text` accepts.
Expected<Uuid, std::string> parse(std::string_view text);

// Lower-case hyphenated text (36 characters).
std::string to_string(const Uuid& uuid);

// A random version-4 UUID from the system's cryptographic random source.
Expected<Uuid, std::string> random_v4();

// `random_v4` in its lower-case hyphenated text form.
Expected<std::string, std::string> random_v4_text();

}  // namespace brelvo::uuid
