// Builds small font packs in memory for the reader's tests: synthetic
// member bytes behind a table written from the members, or behind any
// table text a test wants to try.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/json.h"

namespace brelvo::testing {

struct PackMember {
  std::string name;
  std::string bytes;
};

inline std::string pack_with_table(const std::string& table, const std::string& member_area) {
  std::string pack = "KVTFONT1";
  const auto length = static_cast<std::uint32_t>(table.size());
  for (int shift = 0; shift < 32; shift += 8) pack += static_cast<char>((length >> shift) & 0xFF);
  return pack + table + member_area;
}

inline std::string table_for(const std::vector<PackMember>& members) {
  json::Json table = json::Json::array();
  std::uint64_t offset = 0;
  for (const auto& m : members) {
    table.push_back({{"name", m.name}, {"offset", offset}, {"length", m.bytes.size()}});
    offset += m.bytes.size();
  }
  return json::dump(table);
}

inline std::string build_pack(const std::vector<PackMember>& members) {
  std::string area;
  for (const auto& m : members) area += m.bytes;
  return pack_with_table(table_for(members), area);
}

inline std::vector<std::uint8_t> as_bytes(const std::string& text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

}  // namespace brelvo::testing
