/*
 * Tears down the text builder's cached host, font pack and last build, and passes cancel requests
 * on to the job slot.
 */
#include "native_text/text_state.h"

#include <string.h>

#include "commands/command_error.h"

namespace brelvo {

TextCache::~TextCache() {
  empty_text_cache(*this);
}

void empty_text_cache(TextCache& cache) {
  // The host is closed while its optional still holds it. Members that are already empty are
  // skipped, so calling this again is allowed.
  if (cache.host) native_js::close_geometry_host(*cache.host);
  cache.host.reset();
  if (cache.font_pack) {
    // The pack's bytes are overwritten before the memory goes back.
    ::explicit_bzero(cache.font_pack->data(), cache.font_pack->size());
    cache.font_pack.reset();
  }
  cache.last_build.reset();
}

Status cancel_local_text(TextState& state, std::string_view job_id) {
  if (!state.job_slot->cancel_matching(job_id)) return fail_with_message(kTextUnavailable);
  return {};
}

}  // namespace brelvo
