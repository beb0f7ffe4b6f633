// Big-endian reads over a font file's bytes, for the reader's own sources.
// Every read is preceded by a range test (`has`); the accessors themselves
// do not test. Portable C++20.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace brelvo::fonts::detail {

struct ByteView {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;

  ByteView() = default;
  ByteView(const std::uint8_t* bytes, std::size_t length) : data(bytes), size(length) {}
  explicit ByteView(std::span<const std::uint8_t> bytes) : data(bytes.data()), size(bytes.size()) {}

  // Whether `length` bytes from `offset` lie inside the view (no overflow).
  bool has(std::size_t offset, std::size_t length) const {
    return offset <= size && length <= size - offset;
  }
  // The bytes from `offset` for `length`; empty when out of range.
  ByteView slice(std::size_t offset, std::size_t length) const {
    if (!has(offset, length)) return {};
    return {data + offset, length};
  }
  // The bytes from `offset` to the end; empty when out of range.
  ByteView tail(std::size_t offset) const {
    if (offset > size) return {};
    return {data + offset, size - offset};
  }

  std::uint8_t u8(std::size_t at) const { return data[at]; }
  std::uint16_t u16(std::size_t at) const {
    return static_cast<std::uint16_t>((data[at] << 8) | data[at + 1]);
  }
  std::int16_t i16(std::size_t at) const { return static_cast<std::int16_t>(u16(at)); }
  std::uint32_t u24(std::size_t at) const {
    return (static_cast<std::uint32_t>(data[at]) << 16) |
           (static_cast<std::uint32_t>(data[at + 1]) << 8) | data[at + 2];
  }
  std::uint32_t u32(std::size_t at) const {
    return (static_cast<std::uint32_t>(data[at]) << 24) |
           (static_cast<std::uint32_t>(data[at + 1]) << 16) |
           (static_cast<std::uint32_t>(data[at + 2]) << 8) | data[at + 3];
  }
  std::int32_t i32(std::size_t at) const { return static_cast<std::int32_t>(u32(at)); }
  // An unsigned offset of 1 to 4 bytes.
  std::uint32_t offset(std::size_t at, std::size_t width) const {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value = (value << 8) | data[at + i];
    return value;
  }
};

constexpr std::uint32_t tag(const char (&name)[5]) {
  return (static_cast<std::uint32_t>(static_cast<std::uint8_t>(name[0])) << 24) |
         (static_cast<std::uint32_t>(static_cast<std::uint8_t>(name[1])) << 16) |
         (static_cast<std::uint32_t>(static_cast<std::uint8_t>(name[2])) << 8) |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(name[3]));
}

}  // namespace brelvo::fonts::detail
