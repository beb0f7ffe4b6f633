// ManagedStates: the states registered once by the setup step and looked
// up by type by every command (the builders' states and NativeState). A
// state type names itself with `static constexpr std::string_view
// kStateName`. The registry is filled before the first call and only read
// afterwards, so lookups need no lock; each state guards its own parts.
#pragma once

#include <concepts>
#include <memory>
#include <string_view>
#include <vector>

namespace brelvo {

template <class T>
concept ManagedState = requires {
  { T::kStateName } -> std::convertible_to<std::string_view>;
};

class ManagedStates {
 public:
  // False (and nothing changes) when a state of this type is registered.
  template <ManagedState T>
  bool manage(std::shared_ptr<T> state) {
    if (find<T>() != nullptr || state == nullptr) return false;
    entries_.push_back(Entry{key<T>(), T::kStateName, std::move(state)});
    return true;
  }

  template <ManagedState T>
  T* find() const {
    for (const Entry& entry : entries_) {
      if (entry.key == key<T>()) return static_cast<T*>(entry.state.get());
    }
    return nullptr;
  }

  // For background work that must keep a state alive on its own.
  template <ManagedState T>
  std::shared_ptr<T> find_shared() const {
    for (const Entry& entry : entries_) {
      if (entry.key == key<T>()) return std::static_pointer_cast<T>(entry.state);
    }
    return nullptr;
  }

  // The registered states' names, in registration order.
  std::vector<std::string_view> names() const {
    std::vector<std::string_view> out;
    for (const Entry& entry : entries_) out.push_back(entry.name);
    return out;
  }

 private:
  template <class T>
  static const void* key() {
    static constexpr char tag = 0;
    return &tag;
  }

  struct Entry {
    const void* key;
    std::string_view name;
    std::shared_ptr<void> state;
  };
  std::vector<Entry> entries_;
};

}  // namespace brelvo
