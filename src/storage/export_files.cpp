#include "storage/export_files.h"

#include <algorithm>
#include <array>
#include <optional>

#include "common/unicode.h"
#include "storage/atomic_writer.h"

namespace brelvo::storage {
namespace {

// The template apps save their designs as .kvtform and .kvtscad.
constexpr std::array<std::string_view, 13> kSupportedExtensions = {"stl",
                                                                   "3mf",
                                                                   "png",
                                                                   "zip",
                                                                   "svg",
                                                                   "json",
                                                                   "scad",
                                                                   "kvttext",
                                                                   "kvtquote",
                                                                   "kvtmaker",
                                                                   "kvtmanufacture",
                                                                   "kvtform",
                                                                   "kvtscad"};

bool is_refused_character(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == '/' || c == ':' || c == '\\';
}

// Text that is not well-formed UTF-8 is refused like a bad character.
bool has_acceptable_characters(std::string_view name) {
  std::size_t pos = 0;
  while (pos < name.size()) {
    auto c = unicode::next_code_point(name, pos);
    if (!c || is_refused_character(*c)) return false;
  }
  return true;
}

// The part after the last ".": none when there is no "." or the only one
// opens the name (".json"), empty when the name ends in ".".
std::optional<std::string_view> extension_of(std::string_view name) {
  if (name == "..") return std::nullopt;
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool is_supported_extension(std::string_view extension) {
  std::string lower = ascii_lower(extension);
  return std::find(kSupportedExtensions.begin(), kSupportedExtensions.end(), lower) !=
         kSupportedExtensions.end();
}

}  // namespace

Expected<std::string, CommandError> check_export_file_name(std::string_view name) {
  if (name.empty() || name.size() > kMaxExportNameBytes || !has_acceptable_characters(name)) {
    return unexpected(command_error("INVALID_INPUT", "Tên file xuất không hợp lệ."));
  }
  auto extension = extension_of(name);
  if (!extension || !is_supported_extension(*extension)) {
    return unexpected(command_error("INVALID_INPUT", "Định dạng file không được hỗ trợ."));
  }
  return std::string(name);
}

Expected<void, CommandError> write_export_file(const std::filesystem::path& target,
                                               std::span<const std::uint8_t> bytes,
                                               std::optional<mode_t> mode) {
  if (bytes.empty() || bytes.size() > kMaxExportBytes) {
    return unexpected(command_error("INVALID_INPUT", "File xuất vượt giới hạn hoặc trống."));
  }
  return write_file_atomically(target, bytes, mode);
}

Expected<void, CommandError> write_export_file(const std::filesystem::path& target,
                                               std::string_view bytes, std::optional<mode_t> mode) {
  return write_export_file(
      target, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), mode);
}

}  // namespace brelvo::storage
