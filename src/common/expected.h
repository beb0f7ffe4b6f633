// Expected<T, E>: a result or a failure value, for code that must not throw
// across its boundaries. A small stand-in for C++23 std::expected that also
// builds with the WebAssembly toolchain's standard library.
#pragma once

#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace brelvo {

// A type of its own for failures, so that a returned error is not mistaken for a value even when T
// and E are both std::string.
template <class E>
struct Unexpected {
  E error;
};

// Decay stores a plain copy: a string literal is held as const char* and becomes E's std::string
// only in Expected's constructor.
template <class E>
Unexpected<std::decay_t<E>> unexpected(E&& error) {
  return Unexpected<std::decay_t<E>>{std::forward<E>(error)};
}

template <class T, class E = std::string>
class [[nodiscard]] Expected {
 public:
  using value_type = T;
  using error_type = E;

  // A default-constructed Expected is a success holding T's default value. The alternatives are
  // chosen by index because T and E may be the same type.
  Expected()
    requires std::is_default_constructible_v<T>
      : state_(std::in_place_index<0>) {}
  Expected(const T& value) : state_(std::in_place_index<0>, value) {}
  Expected(T&& value) : state_(std::in_place_index<0>, std::move(value)) {}
  // Lets a function return something T can be built from. Expected itself is excluded so that
  // copies and moves keep their own constructors, and T so that the two overloads above take it.
  template <class U>
    requires(std::is_constructible_v<T, U &&> && !std::is_same_v<std::decay_t<U>, Expected> &&
             !std::is_same_v<std::decay_t<U>, T>)
  Expected(U&& value) : state_(std::in_place_index<0>, T(std::forward<U>(value))) {}
  template <class G>
  Expected(Unexpected<G> failure) : state_(std::in_place_index<1>, E(std::move(failure.error))) {}

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  // Asking for the alternative that is not held makes std::get throw std::bad_variant_access, so
  // has_value() must be tested first.
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  E& error() & { return std::get<1>(state_); }
  const E& error() const& { return std::get<1>(state_); }
  E&& error() && { return std::get<1>(std::move(state_)); }

  // Copies the held value; the fallback is converted to T only on failure.
  template <class U>
  T value_or(U&& fallback) const& {
    return has_value() ? value() : T(std::forward<U>(fallback));
  }

 private:
  std::variant<T, E> state_;
};

// With no value to store, a flag marks failure, and E must be default-constructible because error_
// exists on success too. "return {};" is therefore success.
template <class E>
class [[nodiscard]] Expected<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  Expected() = default;
  template <class G>
  Expected(Unexpected<G> failure) : error_(E(std::move(failure.error))), failed_(true) {}

  bool has_value() const { return !failed_; }
  explicit operator bool() const { return has_value(); }
  void value() const { assert(!failed_); }

  // Unlike the general template, this does not check the state: on success it gives the
  // default-made E.
  E& error() & { return error_; }
  const E& error() const& { return error_; }
  E&& error() && { return std::move(error_); }

 private:
  E error_{};
  bool failed_ = false;
};

using Status = Expected<void, std::string>;

}  // namespace brelvo

// Propagates a failure: BRELVO_TRY(x, expr) declares x from expr's value or
// returns expr's failure from the enclosing function.
#define BRELVO_CONCAT_INNER(a, b) a##b
// The extra step lets __LINE__ expand to its number before ## pastes it; pasted directly, the name
// would end in the word __LINE__.
#define BRELVO_CONCAT(a, b) BRELVO_CONCAT_INNER(a, b)
// Expands to several statements, so it needs a braced block around it, and the line number in the
// name lets one scope hold several uses on different lines.
#define BRELVO_TRY(decl, expr)                                         \
  auto BRELVO_CONCAT(brelvo_try_, __LINE__) = (expr);                  \
  if (!BRELVO_CONCAT(brelvo_try_, __LINE__))                           \
    return ::brelvo::unexpected(                                       \
        std::move(BRELVO_CONCAT(brelvo_try_, __LINE__)).error());      \
  decl = std::move(BRELVO_CONCAT(brelvo_try_, __LINE__)).value()
// The do/while makes this a single statement with its own scope. A success value is dropped, which
// suits Status.
#define BRELVO_CHECK(expr)                                             \
  do {                                                                 \
    auto brelvo_check_ = (expr);                                       \
    if (!brelvo_check_)                                                \
      return ::brelvo::unexpected(std::move(brelvo_check_).error());   \
  } while (0)
