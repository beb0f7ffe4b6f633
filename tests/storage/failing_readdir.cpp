/*
 * Defines readdir inside the program, where it is found before the C library's, and reaches the
 * library's own through dlsym with RTLD_NEXT. The guard fills and clears the thread-local `armed`,
 * which faulty_readdir consults and counts down on each call.
 */
#include "failing_readdir.h"

#include <dirent.h>
#include <dlfcn.h>

#include <cerrno>
#include <optional>
#include <string_view>
#include <utility>

namespace brelvo::testing {
namespace {

struct ArmedState {
  ReaddirFault fault;
  bool started = false;
};

thread_local std::optional<ArmedState> armed;

using Readdir = dirent* (*)(DIR*);

Readdir library_readdir() {
  static const Readdir real = reinterpret_cast<Readdir>(::dlsym(RTLD_NEXT, "readdir"));
  return real;
}

bool is_dot(const dirent* entry) {
  const std::string_view name = entry->d_name;
  return name == "." || name == "..";
}

dirent* failed_read() {
  // readdir also returns null at the end of a folder; errno is what tells a failure apart.
  errno = EIO;
  return nullptr;
}

dirent* faulty_readdir(DIR* dir) {
  if (!armed || !armed->started) {
    dirent* entry = library_readdir()(dir);
    if (armed && entry != nullptr && std::string_view(entry->d_name).ends_with(armed->fault.after))
      armed->started = true;
    return entry;
  }
  ReaddirFault& fault = armed->fault;
  if (fault.lost_entries > 0) {
    dirent* entry = library_readdir()(dir);
    // The end of the folder and the dot entries pass through without using up a lost entry.
    if (entry == nullptr || is_dot(entry)) return entry;
    --fault.lost_entries;
    return failed_read();
  }
  if (fault.stuck) return failed_read();
  return library_readdir()(dir);
}

}  // namespace

ArmedReaddirFault::ArmedReaddirFault(ReaddirFault fault) {
  armed = ArmedState{std::move(fault)};
}

ArmedReaddirFault::~ArmedReaddirFault() {
  armed.reset();
}

}  // namespace brelvo::testing

extern "C" dirent* readdir(DIR* dir) {
  return brelvo::testing::faulty_readdir(dir);
}
