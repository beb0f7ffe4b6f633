// Small helpers shared by the record tests: JSON text to a value tree, a
// reading as "ok" or its failure text, and a record's compact JSON.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "common/json.h"
#include "common/records.h"

namespace brelvo::testing {

inline json::Json parsed(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value.has_value()) << text << ": " << (value ? "" : value.error());
  return value ? *value : json::Json();
}

template <class T>
std::string read_outcome(const json::RecordSpec<T>& spec, std::string_view text) {
  auto read = spec.read(parsed(text));
  return read ? std::string("ok") : read.error();
}

template <class T>
T read_ok(const json::RecordSpec<T>& spec, std::string_view text) {
  auto read = spec.read(parsed(text));
  EXPECT_TRUE(read.has_value()) << text << ": " << (read ? "" : read.error());
  return read ? *read : T{};
}

template <class T>
std::string written(const T& record) {
  std::string text;
  json::Writer out(text);
  write_record(out, record);
  return text;
}

struct FailureCase {
  const char* json;
  const char* outcome;  // "ok" or the failure text
};

template <class T, std::size_t N>
void expect_outcomes(const json::RecordSpec<T>& spec, const FailureCase (&cases)[N]) {
  for (const auto& c : cases) EXPECT_EQ(read_outcome(spec, c.json), c.outcome) << c.json;
}

}  // namespace brelvo::testing
