// The "connection" argument that every builder command carries: the user's
// service address and token, given as {"url":..,"token":..} or as the
// array [url, token]. `parse_connection_argument` is the one reader all
// those commands share; what a builder then asks of the address or token
// is its own rule. Failure texts name the kind of a refused value, never
// its content, so a token cannot leak through them.
#pragma once

#include <string>
#include <string_view>

#include "common/expected.h"
#include "common/json.h"
#include "common/records.h"
#include "records/product_records.h"

namespace brelvo::storage {

inline constexpr std::string_view kConnectionKey = "connection";

// The command's "connection" argument as a `Connection`. Failures:
// "command <name> missing required key connection" when it is absent, else
// "invalid args `connection` for command `<name>`: " and the reason
// ("missing field `token`", "unknown field `x`, expected `url` or `token`",
// "invalid type: integer, expected a string", "invalid length 1, expected
// struct Connection with 2 elements", "invalid type: null, expected struct
// Connection", ...). A member given twice cannot be seen in a value tree;
// it is refused where the call's JSON text is parsed (duplicates refused).
Expected<Connection, std::string> parse_connection_argument(const json::Arguments& arguments);

// The object form: "url" and "token", both texts, nothing else.
Expected<Connection, std::string> visit_connection_map(const json::Json& object);
// The array form: exactly two texts, url first.
Expected<Connection, std::string> visit_connection_seq(const json::Json& array);

}  // namespace brelvo::storage

namespace brelvo {
using storage::parse_connection_argument;
}  // namespace brelvo
