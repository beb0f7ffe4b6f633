// Sine, cosine and arc cosine built from basic IEEE operations only, so
// that the native and the WebAssembly build of the maker core agree to the
// bit (the C libraries' versions differ in the last place). Accurate to
// about one unit in the last place for arguments up to a million radians;
// beyond that the result stays deterministic but loses accuracy. NaN and
// infinities give NaN. Portable C++20.
#pragma once

namespace brelvo::maker {

inline constexpr double kPi = 3.141592653589793;  // the double nearest pi

double portable_sin(double x);
double portable_cos(double x);

// Arc cosine in [0, pi] of a value in [-1, 1]; NaN outside that range.
double portable_acos(double x);

}  // namespace brelvo::maker
