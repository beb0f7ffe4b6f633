// The body of release_local_maker: drops every cache entry of one project,
// one slot at a time, so that it never waits for two locks at once.
#include "commands/command_error.h"
#include "native_maker/maker_work.h"

namespace brelvo {

namespace {

// The owner key alone, or the owner key followed by ":" and more.
bool belongs_to(std::string_view key, std::string_view owner_key) {
  if (key == owner_key) return true;
  return key.size() > owner_key.size() && key.starts_with(owner_key) &&
         key[owner_key.size()] == ':';
}

bool starts_with_owner(std::string_view key, std::string_view owner_key) {
  return key.size() > owner_key.size() && key.starts_with(owner_key) &&
         key[owner_key.size()] == ':';
}

}  // namespace

Status run_maker_release(MakerReleaseWork work) {
  if (auto locked = work.builds->lock()) {
    auto& record = (*locked)->record;
    if (record && record->owner_key == work.owner_key) record.reset();
  }
  {
    auto locked = work.snapshots->lock();
    if (!locked) return fail_with_message(kMakerCacheUnavailable);
    auto& entry = (*locked)->entry;
    if (entry && entry->owner_key == work.owner_key) entry.reset();
    auto& picture = (*locked)->picture;
    if (picture && picture->owner_key == work.owner_key) picture.reset();
  }
  if (auto locked = work.host->lock()) {
    auto& entry = (*locked)->entry;
    // Dropping the entry closes the host while the lock is held.
    if (entry && belongs_to(entry->key, work.owner_key)) entry.reset();
  }
  if (auto locked = work.fonts->lock()) {
    auto& entry = (*locked)->entry;
    if (entry && starts_with_owner(entry->key, work.owner_key)) entry.reset();
  }
  if (auto locked = work.kept_models->lock()) {
    auto& entry = (*locked)->entry;
    if (entry && entry->owner_key == work.owner_key) entry.reset();
  }
  return {};
}

}  // namespace brelvo
