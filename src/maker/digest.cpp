#include "maker/digest.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace brelvo::maker {

namespace {

constexpr std::array<std::uint32_t, 64> kRound = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr std::array<std::uint32_t, 8> kInitial = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

std::uint32_t load_big_endian(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

}  // namespace

Sha256::Sha256() : state_(kInitial) {}

namespace {

// One round. The caller rotates the names of the eight working words
// instead of moving their values, so only d and h change.
inline void sha256_round(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t& d,
                         std::uint32_t e, std::uint32_t f, std::uint32_t g, std::uint32_t& h,
                         std::uint32_t round_and_word) {
  const std::uint32_t s1 = std::rotr(e, 6) ^ std::rotr(e, 11) ^ std::rotr(e, 25);
  const std::uint32_t choice = g ^ (e & (f ^ g));          // (e & f) ^ (~e & g)
  const std::uint32_t majority = ((a | b) & c) | (a & b);  // (a & b) ^ (a & c) ^ (b & c)
  const std::uint32_t s0 = std::rotr(a, 2) ^ std::rotr(a, 13) ^ std::rotr(a, 22);
  const std::uint32_t t1 = h + s1 + choice + round_and_word;
  d += t1;
  h = t1 + s0 + majority;
}

// The message schedule as a ring of 16 words: word i (i >= 16) replaces
// word i - 16 just before round i reads it. Same words as the 64-word
// table, without its stores and loads.
[[gnu::always_inline]] inline std::uint32_t next_word(std::array<std::uint32_t, 16>& w, int i) {
  const std::uint32_t w15 = w[(i - 15) & 15];
  const std::uint32_t w2 = w[(i - 2) & 15];
  const std::uint32_t s0 = std::rotr(w15, 7) ^ std::rotr(w15, 18) ^ (w15 >> 3);
  const std::uint32_t s1 = std::rotr(w2, 17) ^ std::rotr(w2, 19) ^ (w2 >> 10);
  return w[i & 15] += s0 + w[(i - 7) & 15] + s1;
}

// Rounds i .. i + 7, the words expanded first when i >= 16. Always
// inlined: otherwise the ring and the working words go through memory.
template <bool kExpand>
[[gnu::always_inline]] inline void eight_rounds(std::uint32_t& a, std::uint32_t& b,
                                                std::uint32_t& c, std::uint32_t& d,
                                                std::uint32_t& e, std::uint32_t& f,
                                                std::uint32_t& g, std::uint32_t& h,
                                                std::array<std::uint32_t, 16>& w, int i) {
  const auto word = [&w](int j) { return kExpand ? next_word(w, j) : w[j & 15]; };
  sha256_round(a, b, c, d, e, f, g, h, kRound[i] + word(i));
  sha256_round(h, a, b, c, d, e, f, g, kRound[i + 1] + word(i + 1));
  sha256_round(g, h, a, b, c, d, e, f, kRound[i + 2] + word(i + 2));
  sha256_round(f, g, h, a, b, c, d, e, kRound[i + 3] + word(i + 3));
  sha256_round(e, f, g, h, a, b, c, d, kRound[i + 4] + word(i + 4));
  sha256_round(d, e, f, g, h, a, b, c, kRound[i + 5] + word(i + 5));
  sha256_round(c, d, e, f, g, h, a, b, kRound[i + 6] + word(i + 6));
  sha256_round(b, c, d, e, f, g, h, a, kRound[i + 7] + word(i + 7));
}

}  // namespace

void Sha256::compress(const std::uint8_t* block) {
  std::array<std::uint32_t, 16> w;
  for (int i = 0; i < 16; ++i) w[i] = load_big_endian(block + 4 * i);
  std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  std::uint32_t e = state_[4], f = state_[5], g = state_[6], h = state_[7];
  // Written out round group by round group, so that every index into the
  // ring of words is a constant and the ring lives in registers.
  eight_rounds<false>(a, b, c, d, e, f, g, h, w, 0);
  eight_rounds<false>(a, b, c, d, e, f, g, h, w, 8);
  eight_rounds<true>(a, b, c, d, e, f, g, h, w, 16);
  eight_rounds<true>(a, b, c, d, e, f, g, h, w, 24);
  eight_rounds<true>(a, b, c, d, e, f, g, h, w, 32);
  eight_rounds<true>(a, b, c, d, e, f, g, h, w, 40);
  eight_rounds<true>(a, b, c, d, e, f, g, h, w, 48);
  eight_rounds<true>(a, b, c, d, e, f, g, h, w, 56);
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
  state_[4] += e;
  state_[5] += f;
  state_[6] += g;
  state_[7] += h;
}

void Sha256::update(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;  // an empty span may carry no pointer at all
  length_ += bytes.size();
  std::size_t at = 0;
  if (buffered_ > 0) {
    const std::size_t take = std::min(bytes.size(), buffer_.size() - buffered_);
    std::memcpy(buffer_.data() + buffered_, bytes.data(), take);
    buffered_ += take;
    at = take;
    if (buffered_ < buffer_.size()) return;
    compress(buffer_.data());
    buffered_ = 0;
  }
  for (; at + 64 <= bytes.size(); at += 64) compress(bytes.data() + at);
  std::memcpy(buffer_.data(), bytes.data() + at, bytes.size() - at);
  buffered_ = bytes.size() - at;
}

void Sha256::update(std::string_view bytes) {
  update(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::array<std::uint8_t, 32> Sha256::finish() {
  const std::uint64_t bit_length = length_ * 8;
  std::array<std::uint8_t, 72> tail{};
  tail[0] = 0x80;
  const std::size_t pad = (buffered_ < 56 ? 56 : 120) - buffered_;
  for (int i = 0; i < 8; ++i) tail[pad + i] = static_cast<std::uint8_t>(bit_length >> (56 - 8 * i));
  update(std::span<const std::uint8_t>(tail.data(), pad + 8));
  std::array<std::uint8_t, 32> digest;
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 4; ++j)
      digest[4 * i + j] = static_cast<std::uint8_t>(state_[i] >> (24 - 8 * j));
  }
  return digest;
}

std::string to_lower_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  return hex;
}

}  // namespace brelvo::maker
