#include "storage/connection.h"

#include <optional>

namespace brelvo::storage {
namespace {

using json::Json;

// Names the kind of a refused value without its content: the value may be
// the token itself, and failure texts reach logs and the page.
std::string value_kind(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_unsigned:
    case Json::value_t::number_integer:
      return "integer";
    case Json::value_t::number_float:
      return "floating point";
    case Json::value_t::string:
      return "string";
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "unknown value";
  }
}

std::string wrong_type(const Json& found, std::string_view expected) {
  return "invalid type: " + value_kind(found) + ", expected " + std::string(expected);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
  return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

}  // namespace

// The same rules and texts as the record reader of `Connection`, with
// values left out of the type failures.
Expected<Connection, std::string> visit_connection_map(const Json& object) {
  if (!object.is_object()) return unexpected(wrong_type(object, connection_spec().record_name()));
  std::optional<std::string> url;
  std::optional<std::string> token;
  // Members come in byte order of names, as the record reader visits them.
  for (auto it = object.begin(); it != object.end(); ++it) {
    std::optional<std::string>* slot = it.key() == "url"     ? &url
                                       : it.key() == "token" ? &token
                                                             : nullptr;
    if (!slot) {
      return unexpected("unknown field `" + it.key() + "`, expected " +
                        json::expected_member_names({"url", "token"}));
    }
    if (!it->is_string()) return unexpected(wrong_type(*it, "a string"));
    *slot = it->get<std::string>();
  }
  if (!url) return unexpected(std::string("missing field `url`"));
  if (!token) return unexpected(std::string("missing field `token`"));
  return Connection{std::move(*url), std::move(*token)};
}

Expected<Connection, std::string> visit_connection_seq(const Json& array) {
  if (!array.is_array()) return unexpected(wrong_type(array, connection_spec().record_name()));
  std::string members[2];
  for (std::size_t i = 0; i < 2; ++i) {
    if (i >= array.size()) return unexpected(invalid_length(i, connection_spec().array_name()));
    if (!array[i].is_string()) return unexpected(wrong_type(array[i], "a string"));
    members[i] = array[i].get<std::string>();
  }
  if (array.size() > 2) return unexpected(invalid_length(array.size(), "fewer elements in array"));
  return Connection{std::move(members[0]), std::move(members[1])};
}

Expected<Connection, std::string> parse_connection_argument(const json::Arguments& arguments) {
  auto value = arguments.required<json::Any>(kConnectionKey);
  if (!value) {
    // With named arguments the only way to fail here is an absent key,
    // which is answered with the shell's bare missing-argument text.
    if (arguments.is_raw_body()) return unexpected(std::move(value).error());
    return unexpected("command " + arguments.command() + " missing required key " +
                      std::string(kConnectionKey));
  }
  Expected<Connection, std::string> connection =
      value->is_object()  ? visit_connection_map(*value)
      : value->is_array() ? visit_connection_seq(*value)
                          : unexpected(wrong_type(*value, connection_spec().record_name()));
  if (!connection) {
    return unexpected("invalid args `" + std::string(kConnectionKey) + "` for command `" +
                      arguments.command() + "`: " + std::move(connection).error());
  }
  return connection;
}

}  // namespace brelvo::storage
