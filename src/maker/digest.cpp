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

// Four words of the message schedule side by side (a vector of the
// compiler's, for SSE2 and WebAssembly SIMD alike): the schedule is worked
// out four words at a time before the rounds, so that the rounds keep
// only the eight working words in registers. Same words, modulo 2^32.
using Words4 = std::uint32_t __attribute__((vector_size(16)));
using Bytes16 = std::uint8_t __attribute__((vector_size(16)));

template <int kBits>
Words4 rotr4(Words4 x) {
  return (x >> kBits) | (x << (32 - kBits));
}

Words4 small_sigma0(Words4 x) {
  return rotr4<7>(x) ^ rotr4<18>(x) ^ (x >> 3);
}

Words4 small_sigma1(Words4 x) {
  return rotr4<17>(x) ^ rotr4<19>(x) ^ (x >> 10);
}

// Words 4i .. 4i + 3 of a block, read big-endian.
Words4 block_words(const std::uint8_t* block, int i) {
  Bytes16 bytes;
  std::memcpy(&bytes, block + 16 * i, 16);
  const Bytes16 swapped =
      __builtin_shufflevector(bytes, bytes, 3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
  Words4 words;
  std::memcpy(&words, &swapped, 16);
  return words;
}

// Words t .. t + 3 from the sixteen before them (w16 = words t - 16 ..
// t - 13, and so on). Words t and t + 1 need words t - 2 and t - 1;
// words t + 2 and t + 3 need words t and t + 1, found first.
Words4 next_words(Words4 w16, Words4 w12, Words4 w8, Words4 w4) {
  const Words4 w15 = __builtin_shufflevector(w16, w12, 1, 2, 3, 4);
  const Words4 w7 = __builtin_shufflevector(w8, w4, 1, 2, 3, 4);
  const Words4 partial = w16 + small_sigma0(w15) + w7;
  const Words4 low = partial + small_sigma1(__builtin_shufflevector(w4, w4, 2, 3, 2, 3));
  const Words4 high = partial + small_sigma1(__builtin_shufflevector(low, low, 0, 1, 0, 1));
  return __builtin_shufflevector(low, high, 0, 1, 6, 7);
}

// Every word of the block's schedule with its round constant added.
void schedule(const std::uint8_t* block, std::array<std::uint32_t, 64>& round_words) {
  const auto keep = [&round_words](int i, Words4 words) {
    Words4 constants;
    std::memcpy(&constants, kRound.data() + 4 * i, 16);
    const Words4 sum = words + constants;
    std::memcpy(round_words.data() + 4 * i, &sum, 16);
  };
  Words4 w0 = block_words(block, 0), w1 = block_words(block, 1);
  Words4 w2 = block_words(block, 2), w3 = block_words(block, 3);
  keep(0, w0);
  keep(1, w1);
  keep(2, w2);
  keep(3, w3);
  for (int i = 4; i < 16; i += 4) {
    w0 = next_words(w0, w1, w2, w3);
    keep(i, w0);
    w1 = next_words(w1, w2, w3, w0);
    keep(i + 1, w1);
    w2 = next_words(w2, w3, w0, w1);
    keep(i + 2, w2);
    w3 = next_words(w3, w0, w1, w2);
    keep(i + 3, w3);
  }
}

// Rounds i .. i + 7. Always inlined: otherwise the working words go
// through memory.
[[gnu::always_inline]] inline void eight_rounds(std::uint32_t& a, std::uint32_t& b,
                                                std::uint32_t& c, std::uint32_t& d,
                                                std::uint32_t& e, std::uint32_t& f,
                                                std::uint32_t& g, std::uint32_t& h,
                                                const std::array<std::uint32_t, 64>& k_w, int i) {
  sha256_round(a, b, c, d, e, f, g, h, k_w[i]);
  sha256_round(h, a, b, c, d, e, f, g, k_w[i + 1]);
  sha256_round(g, h, a, b, c, d, e, f, k_w[i + 2]);
  sha256_round(f, g, h, a, b, c, d, e, k_w[i + 3]);
  sha256_round(e, f, g, h, a, b, c, d, k_w[i + 4]);
  sha256_round(d, e, f, g, h, a, b, c, k_w[i + 5]);
  sha256_round(c, d, e, f, g, h, a, b, k_w[i + 6]);
  sha256_round(b, c, d, e, f, g, h, a, k_w[i + 7]);
}

}  // namespace

void Sha256::compress(const std::uint8_t* block) {
  std::array<std::uint32_t, 64> round_words;
  schedule(block, round_words);
  std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  std::uint32_t e = state_[4], f = state_[5], g = state_[6], h = state_[7];
  for (int i = 0; i < 64; i += 8) eight_rounds(a, b, c, d, e, f, g, h, round_words, i);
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
