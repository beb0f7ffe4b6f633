// The project document of the text keychain (schema version 1): one
// validator that every project crossing the native boundary goes through.
// It stops at the first broken rule with a `CommandError` and otherwise
// returns a rebuilt document holding exactly the known members, with the
// project name and the keychain text trimmed and in NFC.
#pragma once

#include <string>
#include <string_view>

#include "commands/command_error.h"
#include "common/expected.h"
#include "common/json.h"

namespace brelvo::storage {

// Any JSON value in; the rebuilt `ProjectDocument` out, or
// "UNSUPPORTED_SCHEMA" (schema version other than the integer 1) or
// "INVALID_PROJECT" with the message of the first failing rule. Pure.
Expected<json::Json, CommandError> validate_text_keychain_project(const json::Json& project);

// `text` in Unicode normalisation form C. Ill-formed UTF-8 cannot come
// from a JSON value; it is returned unchanged.
std::string collect_normalized_text(std::string_view text);

}  // namespace brelvo::storage
