// Fuzz entry for the JSON reader and the request and result records read
// from it. The input is one JSON text, parsed the ways the program parses
// outside JSON (plain, as command arguments with duplicates refused, with
// the byte arrays of program replies held as binary); the value is then
// read as every record, and every record that reads is written back and
// must read again to the same bytes: what a reader accepts, its writer
// must be able to hand on.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "commands/call.h"
#include "common/json.h"
#include "records/character_records.h"
#include "records/maker_records.h"
#include "records/product_records.h"
#include "records/result_records.h"

namespace {

using namespace brelvo;

template <class T>
void round_trip(const json::RecordSpec<T>& spec, const json::Json& value) {
  auto first = spec.read(value);
  if (!first) {
    if (first.error().empty()) std::abort();
    return;
  }
  std::string written;
  {
    json::Writer out(written);
    write_record(out, *first);
  }
  auto reparsed = json::parse(written);
  if (!reparsed) std::abort();
  auto second = spec.read(*reparsed);
  if (!second) std::abort();
  std::string again;
  {
    json::Writer out(again);
    write_record(out, *second);
  }
  if (again != written) std::abort();
}

void read_every_record(const json::Json& value) {
  round_trip(maker_request_spec(), value);
  round_trip(image_spec(), value);
  round_trip(edit_spec(), value);
  round_trip(connection_spec(), value);
  round_trip(text_request_spec(), value);
  round_trip(timetable_request_spec(), value);
  round_trip(character_request_spec(), value);
  round_trip(charm_input_spec(), value);
  round_trip(keycap_input_spec(), value);
  round_trip(shape_spec(), value);
  round_trip(output_spec(), value);
  round_trip(part_spec(), value);
  round_trip(measurements_spec(), value);
  round_trip(preview_spec(), value);
  round_trip(maker_host_result_spec(), value);
  (void)read_maker_edit(value);
  (void)read_number_list(value);
  (void)deserialize_edit_cut(value);
  (void)read_point(value);
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      (void)read_maker_edit(it.value());
      round_trip(edit_spec(), it.value());
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto plain = json::parse(text);
  auto arguments = parse_call_arguments(text);
  auto binary = json::parse(text, json::ParseOptions{json::kMaxDepth, false, true});
  // Refusing duplicates can only refuse more.
  if (arguments && !plain) std::abort();
  if (plain) {
    // The compact form reads back as the same value.
    auto again = json::parse(json::dump(*plain));
    if (!again || !json::equal_by_kind(*again, *plain)) std::abort();
    (void)json::describe(*plain);
    read_every_record(*plain);
  }
  if (binary && !plain) std::abort();
  return 0;
}
