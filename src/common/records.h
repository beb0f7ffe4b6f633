// Typed records read from JSON value trees, with one set of rules and
// failure texts for every record of the program:
//  - object form (members by name, visited in byte order of names) and
//    array form (members by position);
//  - members required, optional (absent is its own state; null means
//    absent) or defaulted (a default stands only for an absent member);
//  - unknown names refused, ignored, kept as extra members, or handed on
//    to an embedded record;
//  - failure texts such as "missing field `x`" and
//    "invalid type: null, expected a sequence".
// Command arguments are read through `Arguments`, which wraps failures as
// "invalid args `key` for command `name`: reason".
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.h"
#include "common/json.h"

namespace brelvo::json {

using JsonMap = std::map<std::string, Json>;

std::string invalid_type(const Json& found, std::string_view expected);
std::string invalid_value(const Json& found, std::string_view expected);

// ---- member kinds: each reads one JSON value into a C++ value ----------

struct Text {
  using type = std::string;
  Expected<type> operator()(const Json& v) const;
};
struct F64 {
  using type = double;
  Expected<type> operator()(const Json& v) const;
};
struct F32 {
  using type = float;
  Expected<type> operator()(const Json& v) const;
};
struct Usize {
  using type = std::uint64_t;
  Expected<type> operator()(const Json& v) const;
};
struct U64 {
  using type = std::uint64_t;
  Expected<type> operator()(const Json& v) const;
};
struct U32 {
  using type = std::uint32_t;
  Expected<type> operator()(const Json& v) const;
};
struct U8 {
  using type = std::uint8_t;
  Expected<type> operator()(const Json& v) const;
};
struct I16 {
  using type = std::int16_t;
  Expected<type> operator()(const Json& v) const;
};
struct I32 {
  using type = std::int32_t;
  Expected<type> operator()(const Json& v) const;
};
struct Bool {
  using type = bool;
  Expected<type> operator()(const Json& v) const;
};
struct Map {
  using type = JsonMap;
  Expected<type> operator()(const Json& v) const;
};
struct Any {
  using type = Json;
  Expected<type> operator()(const Json& v) const { return v; }
};

template <class Kind>
struct ListOf {
  using type = std::vector<typename Kind::type>;
  Kind element{};
  Expected<type> operator()(const Json& v) const {
    if (!v.is_array()) return unexpected(invalid_type(v, "a sequence"));
    type out;
    out.reserve(v.size());
    for (const auto& item : v) {
      auto read = element(item);
      if (!read) return unexpected(std::move(read).error());
      out.push_back(std::move(read).value());
    }
    return out;
  }
};

// ---- record declarations -------------------------------------------------

enum class UnknownNames { Refuse, Ignore };

template <class T>
class RecordSpec;

// A nested record as a member kind.
template <class T>
struct RecordKind {
  using type = T;
  const RecordSpec<T>* spec;
  Expected<type> operator()(const Json& v) const { return spec->read(v); }
};

template <class T>
class RecordSpec {
 public:
  explicit RecordSpec(std::string name, UnknownNames unknown = UnknownNames::Refuse)
      : name_(std::move(name)), unknown_(unknown) {}

  template <class Kind>
  RecordSpec& required(std::string name, typename Kind::type T::*field, Kind kind = {}) {
    add(std::move(name), Presence::Required, reader(field, kind), {});
    return *this;
  }

  template <class Kind>
  RecordSpec& optional(std::string name, std::optional<typename Kind::type> T::*field,
                       Kind kind = {}) {
    add(std::move(name), Presence::Optional,
        [field, kind](const Json& v, T& out) -> Status {
          auto read = kind(v);
          if (!read) return unexpected(std::move(read).error());
          out.*field = std::move(read).value();
          return {};
        },
        {});
    return *this;
  }

  template <class Kind, class D>
  RecordSpec& defaulted(std::string name, typename Kind::type T::*field, Kind kind, D fallback) {
    typename Kind::type value(std::move(fallback));
    add(std::move(name), Presence::Defaulted, reader(field, kind),
        [field, value](T& out) { out.*field = value; });
    return *this;
  }

  // Names that are no members are kept, in byte order, in `field`.
  RecordSpec& keep_unknown(JsonMap T::*field) {
    extras_ = field;
    return *this;
  }

  // Names that are no members are offered to an embedded record read from
  // the same object; what it does not take is dropped, or kept when
  // keep_unknown is also given.
  template <class E>
  RecordSpec& embed(E T::*field, const RecordSpec<E>* spec) {
    embedded_ = [field, spec](const Json& rest, T& out, Json& leftover) -> Status {
      auto read = spec->read_taking(rest, leftover);
      if (!read) return unexpected(std::move(read).error());
      out.*field = std::move(read).value();
      return {};
    };
    return *this;
  }

  const std::string& name() const { return name_; }
  std::string record_name() const { return "struct " + name_; }
  std::string array_name() const {
    return "struct " + name_ + " with " + std::to_string(members_.size()) + " elements";
  }
  bool has_array_form() const { return !extras_ && !embedded_; }
  bool is_member(std::string_view name) const { return index_of(name) >= 0; }

  Expected<T> read(const Json& v) const {
    if (v.is_object()) return read_object(v, nullptr);
    if (v.is_array() && has_array_form()) return read_array(v);
    return unexpected(invalid_type(v, record_name()));
  }

  // Reads the members of this record from `v`; names that are not members
  // are moved into `leftover` (an object).
  Expected<T> read_taking(const Json& v, Json& leftover) const { return read_object(v, &leftover); }

 private:
  enum class Presence { Required, Optional, Defaulted };
  struct Member {
    std::string name;
    Presence presence;
    std::function<Status(const Json&, T&)> read;
    std::function<void(T&)> apply_default;
  };

  template <class Kind>
  static std::function<Status(const Json&, T&)> reader(typename Kind::type T::*field, Kind kind) {
    return [field, kind](const Json& v, T& out) -> Status {
      auto read = kind(v);
      if (!read) return unexpected(std::move(read).error());
      out.*field = std::move(read).value();
      return {};
    };
  }

  void add(std::string name, Presence presence, std::function<Status(const Json&, T&)> read,
           std::function<void(T&)> apply_default) {
    members_.push_back({std::move(name), presence, std::move(read), std::move(apply_default)});
  }

  int index_of(std::string_view name) const {
    for (std::size_t i = 0; i < members_.size(); ++i) {
      if (members_[i].name == name) return static_cast<int>(i);
    }
    return -1;
  }

  std::string expected_names() const;

  Expected<T> read_object(const Json& v, Json* leftover) const {
    T out{};
    std::vector<bool> seen(members_.size(), false);
    Json rest = Json::object();
    for (auto it = v.begin(); it != v.end(); ++it) {
      int index = index_of(it.key());
      if (index < 0) {
        if (leftover) {
          (*leftover)[it.key()] = *it;
        } else if (extras_ || embedded_) {
          rest[it.key()] = *it;
        } else if (unknown_ == UnknownNames::Refuse) {
          return unexpected("unknown field `" + it.key() + "`, expected " + expected_names());
        }
        continue;
      }
      const Member& member = members_[index];
      seen[index] = true;
      if (member.presence == Presence::Optional && it->is_null()) continue;
      auto status = member.read(*it, out);
      if (!status) return unexpected(std::move(status).error());
    }
    for (std::size_t i = 0; i < members_.size(); ++i) {
      if (seen[i]) continue;
      if (members_[i].presence == Presence::Required) {
        return unexpected("missing field `" + members_[i].name + "`");
      }
      if (members_[i].presence == Presence::Defaulted) members_[i].apply_default(out);
    }
    Json kept = Json::object();
    if (embedded_) {
      auto status = embedded_(rest, out, kept);
      if (!status) return unexpected(std::move(status).error());
    } else {
      kept = std::move(rest);
    }
    if (extras_) {
      for (auto it = kept.begin(); it != kept.end(); ++it) (out.*extras_)[it.key()] = *it;
    }
    return out;
  }

  Expected<T> read_array(const Json& v) const {
    T out{};
    for (std::size_t i = 0; i < members_.size(); ++i) {
      const Member& member = members_[i];
      if (i >= v.size()) {
        if (member.presence == Presence::Defaulted) {
          member.apply_default(out);
          continue;
        }
        return unexpected("invalid length " + std::to_string(i) + ", expected " + array_name());
      }
      const Json& element = v[i];
      if (member.presence == Presence::Optional && element.is_null()) continue;
      auto status = member.read(element, out);
      if (!status) return unexpected(std::move(status).error());
    }
    if (v.size() > members_.size()) {
      return unexpected("invalid length " + std::to_string(v.size()) +
                        ", expected fewer elements in array");
    }
    return out;
  }

  std::string name_;
  UnknownNames unknown_;
  std::vector<Member> members_;
  JsonMap T::*extras_ = nullptr;
  std::function<Status(const Json&, T&, Json&)> embedded_;
};

std::string expected_member_names(const std::vector<std::string>& names);

template <class T>
std::string RecordSpec<T>::expected_names() const {
  std::vector<std::string> names;
  for (const auto& m : members_) names.push_back(m.name);
  return expected_member_names(names);
}

// Reads a record straight from JSON text, refusing repeated member names;
// every failure ends with " at line L column C".
template <class T>
Expected<T> read_record_text(const RecordSpec<T>& spec, std::string_view text) {
  auto tree = parse(text, ParseOptions{kMaxDepth, true});
  if (!tree) return unexpected(std::move(tree).error());
  auto record = spec.read(*tree);
  if (!record) {
    // Reading stops once the whole text has been taken in.
    std::size_t line = 1, column = 0;
    for (char c : text) {
      if (c == '\n') {
        ++line;
        column = 0;
      } else {
        ++column;
      }
    }
    return unexpected(std::move(record).error() + " at line " + std::to_string(line) +
                      " column " + std::to_string(column));
  }
  return record;
}

// ---- command arguments -----------------------------------------------------

// The named arguments of one command call: a JSON object, or nothing when
// the call carried a raw byte body.
class Arguments {
 public:
  Arguments(std::string command, const Json* object)
      : command_(std::move(command)), object_(object) {}

  const std::string& command() const { return command_; }
  bool is_raw_body() const { return object_ == nullptr; }

  template <class Kind>
  Expected<typename Kind::type> required(std::string_view key, Kind kind = {}) const {
    auto value = lookup(key);
    if (!value) return unexpected(wrap(key, std::move(value).error()));
    if (*value == nullptr) {
      return unexpected(wrap(key, "command " + command_ + " missing required key " + std::string(key)));
    }
    auto read = kind(**value);
    if (!read) return unexpected(wrap(key, std::move(read).error()));
    return read;
  }

  template <class Kind>
  Expected<std::optional<typename Kind::type>> optional(std::string_view key, Kind kind = {}) const {
    using Out = std::optional<typename Kind::type>;
    auto value = lookup(key);
    if (!value) return unexpected(wrap(key, std::move(value).error()));
    if (*value == nullptr || (*value)->is_null()) return Out{};
    auto read = kind(**value);
    if (!read) return unexpected(wrap(key, std::move(read).error()));
    return Out{std::move(read).value()};
  }

  template <class T>
  Expected<T> required(std::string_view key, const RecordSpec<T>& spec) const {
    return required(key, RecordKind<T>{&spec});
  }

 private:
  // The value under `key`, nullptr when the key is absent.
  Expected<const Json*> lookup(std::string_view key) const;
  std::string wrap(std::string_view key, std::string reason) const;

  std::string command_;
  const Json* object_;
};

}  // namespace brelvo::json
