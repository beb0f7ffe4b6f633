// Fuzz entry for the maker edit list: the input is the `edits` of a maker
// request (a JSON array, or one edit), replayed on the snapshot of a real
// picture (tests/fuzz/data/edit_picture.json, a small icon of the system's
// theme), which is built once. Each edit is also checked on its own.
// A failure is one of the edit list's texts; a replay that succeeds keeps
// the picture's size and every label inside the palette.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "common/cancel.h"
#include "common/json.h"
#include "maker/edit.h"
#include "maker/snapshot.h"
#include "records/maker_records.h"

namespace {

using namespace brelvo;

struct Picture {
  MakerRequest request;
  maker::MakerSnapshot snapshot;
};

const Picture& picture() {
  static const Picture loaded = [] {
    std::ifstream file(BRELVO_SOURCE_DIR "/tests/fuzz/data/edit_picture.json");
    std::stringstream text;
    text << file.rdbuf();
    auto tree = json::parse(text.str());
    if (!tree) std::abort();
    auto request = maker_request_spec().read(*tree);
    if (!request) std::abort();
    auto snapshot = maker::build_maker_snapshot(*request, CancelFlag());
    if (!snapshot) std::abort();
    return Picture{std::move(request).value(), std::move(snapshot).value()};
  }();
  return loaded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto edits = json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!edits) return 0;
  const Picture& base = picture();
  MakerRequest request = base.request;
  request.edits.clear();
  if (edits->is_array()) {
    for (auto& edit : *edits) request.edits.push_back(edit);
  } else {
    request.edits.push_back(*edits);
  }
  for (const auto& value : request.edits) {
    auto edit = read_maker_edit(value);
    if (edit) {
      (void)maker::check_maker_edit(*edit, base.snapshot.width, base.snapshot.height,
                                    base.snapshot.palette.size());
    }
  }
  auto edited = maker::apply_maker_edit(base.snapshot, request, CancelFlag());
  if (!edited) {
    if (edited.error().empty()) std::abort();
    return 0;
  }
  if (edited->width != base.snapshot.width || edited->height != base.snapshot.height ||
      edited->labels.size() != base.snapshot.labels.size() ||
      edited->outlines.size() != edited->palette.size()) {
    std::abort();
  }
  for (std::int16_t label : edited->labels) {
    if (label < -1 || label >= static_cast<std::int64_t>(edited->palette.size())) std::abort();
  }
  return 0;
}
