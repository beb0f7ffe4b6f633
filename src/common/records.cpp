#include "common/records.h"

#include <cmath>
#include <limits>

namespace brelvo::json {
namespace {

// Integers of any sign as a signed 128-bit-free pair: the value and whether
// it is negative, or nothing for a non-integer.
struct Integer {
  bool negative;
  std::uint64_t magnitude;  // for negatives, the two's complement value
  std::int64_t as_signed;
};

std::optional<Integer> integer_of(const Json& v) {
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    return Integer{false, u, static_cast<std::int64_t>(u)};
  }
  if (v.is_number_integer()) {
    auto s = v.get<std::int64_t>();
    return Integer{s < 0, static_cast<std::uint64_t>(s), s};
  }
  return std::nullopt;
}

template <class Out>
Expected<Out> read_unsigned(const Json& v, std::string_view expected, std::uint64_t max) {
  auto n = integer_of(v);
  if (!n) return unexpected(invalid_type(v, expected));
  if (n->negative || n->magnitude > max) return unexpected(invalid_value(v, expected));
  return static_cast<Out>(n->magnitude);
}

template <class Out>
Expected<Out> read_signed(const Json& v, std::string_view expected, std::int64_t min,
                          std::int64_t max) {
  auto n = integer_of(v);
  if (!n) return unexpected(invalid_type(v, expected));
  if (!n->negative && n->magnitude > static_cast<std::uint64_t>(max)) {
    return unexpected(invalid_value(v, expected));
  }
  if (n->negative && n->as_signed < min) return unexpected(invalid_value(v, expected));
  return static_cast<Out>(n->as_signed);
}

}  // namespace

std::string invalid_type(const Json& found, std::string_view expected) {
  return "invalid type: " + describe(found) + ", expected " + std::string(expected);
}

std::string invalid_value(const Json& found, std::string_view expected) {
  return "invalid value: " + describe(found) + ", expected " + std::string(expected);
}

std::string expected_member_names(const std::vector<std::string>& names) {
  auto quoted = [](const std::string& n) { return "`" + n + "`"; };
  if (names.empty()) return "no fields";
  if (names.size() == 1) return quoted(names[0]);
  if (names.size() == 2) return quoted(names[0]) + " or " + quoted(names[1]);
  std::string out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += quoted(names[i]);
  }
  return out;
}

Expected<std::string> Text::operator()(const Json& v) const {
  if (!v.is_string()) return unexpected(invalid_type(v, "a string"));
  return v.get<std::string>();
}

Expected<double> F64::operator()(const Json& v) const {
  if (!v.is_number()) return unexpected(invalid_type(v, "f64"));
  return v.get<double>();
}

Expected<float> F32::operator()(const Json& v) const {
  if (!v.is_number()) return unexpected(invalid_type(v, "f32"));
  if (v.is_number_unsigned()) return static_cast<float>(v.get<std::uint64_t>());
  if (v.is_number_integer()) return static_cast<float>(v.get<std::int64_t>());
  // IEEE rounding to nearest: past the half-way point between the largest
  // float and 2^128 a magnitude becomes infinity, below it the largest float.
  // (A plain cast would be undefined for these.)
  double d = v.get<double>();
  double magnitude = std::fabs(d);
  constexpr double kHalfwayPastMax = 340282356779733661637539395458142568448.0;
  constexpr double kMax = std::numeric_limits<float>::max();
  if (magnitude >= kHalfwayPastMax) {
    return std::copysign(std::numeric_limits<float>::infinity(), static_cast<float>(std::copysign(1.0, d)));
  }
  if (magnitude > kMax) return static_cast<float>(std::copysign(kMax, d));
  return static_cast<float>(d);
}

Expected<std::uint64_t> Usize::operator()(const Json& v) const {
  return read_unsigned<std::uint64_t>(v, "usize", std::numeric_limits<std::uint64_t>::max());
}

Expected<std::uint64_t> U64::operator()(const Json& v) const {
  return read_unsigned<std::uint64_t>(v, "u64", std::numeric_limits<std::uint64_t>::max());
}

Expected<std::uint32_t> U32::operator()(const Json& v) const {
  return read_unsigned<std::uint32_t>(v, "u32", std::numeric_limits<std::uint32_t>::max());
}

Expected<std::uint8_t> U8::operator()(const Json& v) const {
  return read_unsigned<std::uint8_t>(v, "u8", 255);
}

Expected<std::int16_t> I16::operator()(const Json& v) const {
  return read_signed<std::int16_t>(v, "i16", -32768, 32767);
}

Expected<std::int32_t> I32::operator()(const Json& v) const {
  return read_signed<std::int32_t>(v, "i32", std::numeric_limits<std::int32_t>::min(),
                                   std::numeric_limits<std::int32_t>::max());
}

Expected<bool> Bool::operator()(const Json& v) const {
  if (!v.is_boolean()) return unexpected(invalid_type(v, "a boolean"));
  return v.get<bool>();
}

Expected<JsonMap> Map::operator()(const Json& v) const {
  if (!v.is_object()) return unexpected(invalid_type(v, "a map"));
  JsonMap out;
  for (auto it = v.begin(); it != v.end(); ++it) out.emplace(it.key(), *it);
  return out;
}

Expected<const Json*> Arguments::lookup(std::string_view key) const {
  if (object_ == nullptr) {
    return unexpected("command " + command_ + " expected a value for key " + std::string(key) +
                      " but the IPC call used a bytes payload");
  }
  if (!object_->is_object()) return static_cast<const Json*>(nullptr);
  auto it = object_->find(std::string(key));
  if (it == object_->end()) return static_cast<const Json*>(nullptr);
  return &*it;
}

std::string Arguments::wrap(std::string_view key, std::string reason) const {
  return "invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + reason;
}

}  // namespace brelvo::json
