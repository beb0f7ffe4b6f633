#include "native_maker/maker_core_steps.h"

#include "maker/cancel.h"
#include "maker/edit.h"
#include "maker/products.h"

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

bool supported_natively(const MakerRequest& request) {
  return maker::maker_request_supported_natively(request);
}

Expected<Output> assemble(const MakerRequest& request, const maker::MakerSnapshot& edited,
                          std::optional<std::span<const std::uint8_t>> font,
                          const CancelFlag& cancel) {
  return maker::assemble_product(request, edited, font, cancel);
}

}  // namespace brelvo::maker_steps
