#include "native_maker/maker_core_steps.h"

#include "commands/command_error.h"
#include "maker/cancel.h"
#include "maker/edit.h"

namespace brelvo::maker_steps {

Expected<maker::MakerSnapshot> apply_edits(const maker::MakerSnapshot& snapshot,
                                           const MakerRequest& request, const CancelFlag& cancel) {
  // Without edits the replay would trace the same labels with the same
  // settings again and give an equal snapshot; a copy skips that work,
  // which is most of a cached picture-only build.
  if (request.edits.empty()) {
    BRELVO_CHECK(maker::check_maker_cancel(cancel));
    return snapshot;
  }
  return maker::apply_maker_edit(snapshot, request, cancel);
}

bool supported_natively(const MakerRequest&) {
  // No product is built natively yet; every full build goes to the maker
  // geometry program.
  return false;
}

Expected<Output> assemble(const MakerRequest&, const maker::MakerSnapshot&,
                          std::optional<std::span<const std::uint8_t>>, const CancelFlag& cancel) {
  BRELVO_CHECK(maker::check_maker_cancel(cancel));
  return fail_with_message<Output>("MAKER_FEATURE_NOT_PORTED");
}

}  // namespace brelvo::maker_steps
