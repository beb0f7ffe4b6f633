#include "native_maker/maker_core_steps.h"

#include "commands/command_error.h"
#include "maker/cancel.h"

namespace brelvo::maker_steps {

namespace {

// The core does not apply edit lists yet: a request with edits fails with
// this text rather than being built without them.
inline constexpr std::string_view kEditsUnavailable =
    "Bản dựng này chưa áp dụng được chỉnh sửa ảnh Maker.";

}  // namespace

Expected<maker::MakerSnapshot> apply_edits(const maker::MakerSnapshot& snapshot,
                                           const MakerRequest& request, const CancelFlag& cancel) {
  BRELVO_CHECK(maker::check_maker_cancel(cancel));
  if (!request.edits.empty()) return fail_with_message<maker::MakerSnapshot>(kEditsUnavailable);
  return snapshot;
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
