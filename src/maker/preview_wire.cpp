#include "maker/preview_wire.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "common/base64.h"
#include "common/unicode.h"
#include "maker/digest.h"
#include "maker/preview.h"

namespace brelvo::maker {

namespace {

const std::string kInvalidPreview = "INVALID_MAKER_PREVIEW";

void append_u64_le(Sha256& hasher, std::uint64_t value) {
  std::uint8_t bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
  hasher.update(std::span<const std::uint8_t>(bytes, 8));
}

json::Json finite_or_null(double value) {
  return std::isfinite(value) ? json::Json(value) : json::Json(nullptr);
}

json::Json part_json(const Part& part) {
  json::Json object = json::Json::object();
  object["name"] = part.name;
  object["color"] = part.color;
  object["role"] = part.role ? json::Json(*part.role) : json::Json(nullptr);
  for (const auto& [key, value] : part.extras) object[key] = value;
  return object;
}

// A text of the value tree whose `size` printable ASCII characters are
// written into the container later, at `offset` from its start.
struct ReservedText {
  const std::string* slot;  // the tree's stand-in, found by address
  std::size_t size;
  std::size_t offset = 0;
};

// The written header: compact JSON text in which long printable ASCII
// texts (the preview's Base64 above all) are left as "" and kept aside as
// pieces, to be copied straight into the container at their places; a
// reserved text is a piece whose place is only kept.
struct HeaderText {
  struct Piece {
    std::size_t at;            // offset in `text` of the closing quote of its ""
    const std::string* value;  // null for a reserved text
    ReservedText* reserved = nullptr;
    std::size_t size() const { return value ? value->size() : reserved->size; }
  };
  std::string text;
  std::vector<Piece> pieces;
  std::span<ReservedText> reserved;

  std::size_t size() const {
    std::size_t total = text.size();
    for (const auto& piece : pieces) total += piece.size();
    return total;
  }
  ReservedText* reserved_for(const std::string& text_value) const {
    for (ReservedText& r : reserved) {
      if (r.slot == &text_value) return &r;
    }
    return nullptr;
  }
  // Writes the whole header at `out`, noting each reserved text's offset
  // from `start`.
  void copy_to(std::uint8_t* out, const std::uint8_t* start) const {
    std::size_t from = 0;
    const auto put = [&out](const char* bytes, std::size_t count) {
      if (count > 0) std::memcpy(out, bytes, count);
      out += count;
    };
    for (const auto& piece : pieces) {
      put(text.data() + from, piece.at - from);
      if (piece.value) {
        put(piece.value->data(), piece.value->size());
      } else {
        piece.reserved->offset = static_cast<std::size_t>(out - start);
        out += piece.reserved->size;
      }
      from = piece.at;
    }
    put(text.data() + from, text.size() - from);
  }
};

bool is_plain_ascii(const std::string& text) {
  return json::plain_text_end(text) == text.size();
}

constexpr std::size_t kPieceMinBytes = 1024;

// Writes a value tree compactly with object members in byte order of their
// names, as json::dump does; false when a text is not well-formed UTF-8,
// which a JSON header cannot carry. Printable ASCII needs no escaping, so
// a piece written later reads exactly as if it had been written here.
bool write_header_value(json::Writer& writer, HeaderText& out, const json::Json& value) {
  switch (value.type()) {
    case json::Json::value_t::object:
      writer.begin_object();
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (!unicode::is_valid_utf8(it.key())) return false;
        writer.key(it.key());
        if (!write_header_value(writer, out, *it)) return false;
      }
      writer.end_object();
      return true;
    case json::Json::value_t::array:
      writer.begin_array();
      for (const auto& item : value) {
        if (!write_header_value(writer, out, item)) return false;
      }
      writer.end_array();
      return true;
    case json::Json::value_t::string: {
      const auto& text = value.get_ref<const std::string&>();
      if (ReservedText* reserved = out.reserved_for(text)) {
        writer.string("");
        out.pieces.push_back({out.text.size() - 1, nullptr, reserved});
        return true;
      }
      if (text.size() >= kPieceMinBytes && is_plain_ascii(text)) {
        writer.string("");
        out.pieces.push_back({out.text.size() - 1, &text});
        return true;
      }
      if (!unicode::is_valid_utf8(text)) return false;
      writer.string(text);
      return true;
    }
    default:
      writer.value(value);
      return true;
  }
}

bool is_held(std::span<const std::optional<std::uint64_t>> held, std::size_t index) {
  return index < held.size() && held[index].has_value();
}

std::vector<std::uint8_t> write_container(const HeaderText& header, std::span<const Part> parts,
                                          std::span<const std::optional<std::uint64_t>> held = {}) {
  std::size_t floats = 0;
  for (std::size_t p = 0; p < parts.size(); ++p) {
    if (!is_held(held, p)) floats += parts[p].triangles.size();
  }
  const std::size_t length = header.size();
  const std::size_t padded = (8 + length + 3) / 4 * 4;
  // Allocated once at the final size and filled front to back.
  std::vector<std::uint8_t> out(padded + 4 * floats, 0);
  std::memcpy(out.data(), "KVTM", 4);
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<std::uint8_t>(length >> (8 * i));
  header.copy_to(out.data() + 8, out.data());
  std::uint8_t* at = out.data() + padded;
  for (std::size_t p = 0; p < parts.size(); ++p) {
    if (is_held(held, p)) continue;
    const std::vector<float>& triangles = parts[p].triangles;
    if constexpr (std::endian::native == std::endian::little) {
      // The floats' own bytes are already in the container's order.
      std::memcpy(at, triangles.data(), 4 * triangles.size());
      at += 4 * triangles.size();
    } else {
      for (float v : triangles) {
        const auto bits = std::bit_cast<std::uint32_t>(v);
        for (int i = 0; i < 4; ++i) *at++ = static_cast<std::uint8_t>(bits >> (8 * i));
      }
    }
  }
  return out;
}

Expected<std::size_t> checked_float_count(std::span<const Part> parts) {
  std::size_t total = 0;
  for (const auto& part : parts) {
    total += part.triangles.size();
    if (total > kMaxPreviewFloats) return unexpected(kInvalidPreview);
  }
  for (const auto& part : parts) {
    if (part.triangles.empty() || part.triangles.size() % 9 != 0) {
      return unexpected(kInvalidPreview);
    }
    for (float v : part.triangles) {
      if (!std::isfinite(v)) return unexpected(kInvalidPreview);
    }
  }
  return total;
}

// encode_preview with texts of the header reserved for the caller to
// write into the container; the parts' members are added to `header`.
Expected<std::vector<std::uint8_t>> encode_preview_reserving(
    std::span<const Part> parts, std::span<const std::string> warnings,
    const Measurements& measurements, json::Json& header,
    std::span<const std::optional<std::uint64_t>> held, std::span<ReservedText> reserved) {
  if (!header.is_object()) return unexpected(kInvalidPreview);
  BRELVO_CHECK(checked_float_count(parts));
  json::Json part_list = json::Json::array();
  json::Json counts = json::Json::array();
  for (std::size_t p = 0; p < parts.size(); ++p) {
    json::Json entry = part_json(parts[p]);
    std::uint64_t count = parts[p].triangles.size();
    if (is_held(held, p)) {
      entry["heldPart"] = *held[p];
      count = 0;
    }
    part_list.push_back(std::move(entry));
    counts.push_back(count);
  }
  json::Json warning_list = json::Json::array();
  for (const auto& warning : warnings) warning_list.push_back(warning);
  header["parts"] = std::move(part_list);
  header["triangleCounts"] = std::move(counts);
  header["measurements"] = write_measurements(measurements);
  header["warnings"] = std::move(warning_list);
  HeaderText text;
  text.reserved = reserved;
  json::Writer writer(text.text);
  if (!write_header_value(writer, text, header)) return unexpected(kInvalidPreview);
  if (text.size() > kMaxPreviewHeaderBytes) return unexpected(std::string("MAKER_PREVIEW_LIMIT"));
  return write_container(text, parts, held);
}

}  // namespace

std::string preview_hash(std::uint64_t width, std::uint64_t height, std::string_view rgba) {
  Sha256 hasher;
  append_u64_le(hasher, width);
  append_u64_le(hasher, height);
  hasher.update(rgba);
  return to_lower_hex(hasher.finish());
}

json::Json build_preview_header(std::uint64_t width, std::uint64_t height, std::string rgba,
                                std::optional<std::string_view> known_preview) {
  json::Json header = json::Json::object();
  const std::string hash = preview_hash(width, height, rgba);
  if (!known_preview || *known_preview != hash) {
    header["preview"] = {{"height", height}, {"rgba", std::move(rgba)}, {"width", width}};
  }
  header["previewHash"] = hash;
  return header;
}

json::Json write_measurements(const Measurements& measurements) {
  json::Json object = json::Json::object();
  object["rong"] = finite_or_null(measurements.rong);
  object["cao"] = finite_or_null(measurements.cao);
  object["day"] = finite_or_null(measurements.day);
  return object;
}

json::Json palette_json(const std::vector<PaletteEntry>& palette) {
  json::Json list = json::Json::array();
  for (const PaletteEntry& entry : palette) {
    list.push_back(
        {{"b", entry.b}, {"g", entry.g}, {"hex", entry.hex}, {"n", entry.count}, {"r", entry.r}});
  }
  return list;
}

std::vector<std::uint8_t> assemble_preview_container(std::string_view header,
                                                     std::span<const Part> parts) {
  HeaderText text;
  text.text = header;
  return write_container(text, parts);
}

Expected<std::vector<std::uint8_t>> encode_preview(
    std::span<const Part> parts, std::span<const std::string> warnings,
    const Measurements& measurements, json::Json header,
    std::span<const std::optional<std::uint64_t>> held) {
  return encode_preview_reserving(parts, warnings, measurements, header, held, {});
}

// The preview's Base64 is drawn straight into its place in the container
// and digested there, so that its megabytes are written once and never
// copied; the digest, of fixed length, is written into its place after.
// Only when the front end turns out to hold the picture already is the
// container written again, without it.
Expected<std::vector<std::uint8_t>> encode_snapshot_reply(
    const MakerSnapshot& snapshot, std::span<const Part> parts,
    std::span<const std::string> warnings, const Measurements& measurements,
    std::optional<std::string_view> known_preview, const CancelFlag& cancel) {
  BRELVO_CHECK(check_snapshot_drawable(snapshot, cancel));
  constexpr std::size_t kHashDigits = 64;
  json::Json header = json::Json::object();
  header["preview"] = {{"height", snapshot.height}, {"rgba", ""}, {"width", snapshot.width}};
  header["previewHash"] = "";
  header["palette"] = palette_json(snapshot.palette);
  header["assembly"] = nullptr;
  header["check"] = nullptr;
  std::array<ReservedText, 2> reserved = {
      ReservedText{&header["preview"]["rgba"].get_ref<const std::string&>(),
                   base64::encoded_size(snapshot.labels.size() * 4)},
      ReservedText{&header["previewHash"].get_ref<const std::string&>(), kHashDigits}};
  BRELVO_TRY(std::vector<std::uint8_t> out,
             encode_preview_reserving(parts, warnings, measurements, header, {}, reserved));
  char* picture = reinterpret_cast<char*>(out.data() + reserved[0].offset);
  BRELVO_CHECK(draw_snapshot_preview_base64(snapshot, cancel, picture));
  const std::string hash =
      preview_hash(snapshot.width, snapshot.height, std::string_view(picture, reserved[0].size));
  if (known_preview && *known_preview == hash) {
    header.erase("preview");
    header["previewHash"] = hash;
    return encode_preview_reserving(parts, warnings, measurements, header, {}, {});
  }
  std::memcpy(out.data() + reserved[1].offset, hash.data(), kHashDigits);
  return out;
}

Expected<std::vector<std::uint8_t>> encode_picture_only_reply(
    const MakerSnapshot& snapshot, std::optional<std::string_view> known_preview,
    const CancelFlag& cancel) {
  return encode_snapshot_reply(snapshot, {}, {}, Measurements{}, known_preview, cancel);
}

}  // namespace brelvo::maker
