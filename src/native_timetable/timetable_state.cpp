#include "native_timetable/timetable_state.h"

#include <openssl/crypto.h>

#include "commands/command_error.h"

namespace brelvo {

void TimetableCache::reset() {
  if (host) native_js::close_geometry_host(*host);
  host.reset();
  if (font_pack) OPENSSL_cleanse(font_pack->data(), font_pack->size());
  font_pack.reset();
  last_build.reset();
}

Status cancel_local_timetable(TimetableState& state, std::string_view job_id) {
  if (!state.job_slot->cancel_matching(job_id)) return fail_with_message(kTimetableUnavailable);
  return {};
}

}  // namespace brelvo
