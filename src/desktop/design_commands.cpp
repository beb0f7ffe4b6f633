/*
 * Connects the design and resource-cache commands to the storage and resource functions. Each
 * handler runs in two parts: it first checks its arguments and fetches NativeState, where a
 * failure answers at once, and then returns a blocking step that does the file work. The step runs
 * after the handler has returned, so it owns its arguments and holds NativeState by plain pointer;
 * that state must outlive the step.
 */
#include "desktop/design_commands.h"

#include "desktop/file_command_support.h"
#include "resources/resource_cache.h"
#include "storage/designs.h"

namespace brelvo {

namespace {

using desktop::kInvalidInput;

// Bytes above 0x7f fail whether `char` is signed or not: as negative values they are below 0x20,
// as positive ones above 0x7e. DEL (0x7f) fails too, and an empty text passes.
bool printable_ascii_or_tab(std::string_view text) {
  for (char c : text) {
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
  }
  return true;
}

// The blocking step's failure when it does not complete, as the table
// gives it for the command.
CommandFailure interrupted(std::string_view command) {
  return interrupted_failure(find_command_spec(command));
}

// With `pictureFrom`, the record keeps the picture of the stored revision
// of that number (see storage::with_stored_picture).
TaskStep checkpoint_design(const CommandContext& context, CommandInput input) {
  auto args = input.arguments();
  BRELVO_TRY(json::Json record, args.required<json::Any>("record"));
  BRELVO_TRY(std::optional<std::uint64_t> picture_from, args.optional<json::U64>("pictureFrom"));
  BRELVO_TRY(NativeState * native, desktop::native_state(context));
  return TaskStep::blocking(
      interrupted("checkpoint_design"),
      [native, record = std::move(record), picture_from]() mutable -> CommandOutcome {
        // Taken before the stored picture is read, so that no other writer holding this lock can
        // replace the record between that read and the save. The guard lives until the lambda
        // returns.
        BRELVO_TRY(auto written, desktop::take_write_lock(*native));
        if (picture_from) {
          // The record is moved out and the merged one assigned back to the same variable, which
          // is why the lambda is mutable. If the merge fails, the step ends here and nothing is
          // saved.
          BRELVO_TRY(record, storage::with_stored_picture(native->data_dir, std::move(record),
                                                          *picture_from));
        }
        BRELVO_CHECK(storage::save_design_record(native->data_dir, record));
        return CommandReply::null();
      });
}

TaskStep list_designs(const CommandContext& context, CommandInput) {
  BRELVO_TRY(NativeState * native, desktop::native_state(context));
  return TaskStep::blocking(interrupted("list_designs"), [native]() -> CommandOutcome {
    BRELVO_TRY(auto summaries, storage::list_design_summaries(native->data_dir));
    std::string reply;
    json::Writer out(reply);
    out.begin_array();
    for (const auto& summary : summaries) storage::write_record(out, summary);
    // The brackets are written outside the loop, so with no designs the reply is still a valid
    // array, `[]`.
    out.end_array();
    return CommandReply::json_text(std::move(reply));
  });
}

TaskStep load_design(const CommandContext& context, CommandInput input) {
  auto args = input.arguments();
  BRELVO_TRY(std::string kind, args.required<json::Text>("kind"));
  BRELVO_TRY(std::string id, args.required<json::Text>("id"));
  BRELVO_TRY(NativeState * native, desktop::native_state(context));
  return TaskStep::blocking(
      interrupted("load_design"),
      [native, kind = std::move(kind), id = std::move(id)]() -> CommandOutcome {
        BRELVO_TRY(json::Json record, storage::load_design_record(native->data_dir, kind, id));
        return CommandReply::value(record);
      });
}

TaskStep read_resource_cache(const CommandContext& context, CommandInput input) {
  BRELVO_TRY(std::string hash, input.arguments().required<json::Text>("hash"));
  BRELVO_TRY(NativeState * native, desktop::native_state(context));
  return TaskStep::blocking(
      interrupted("read_resource_cache"), [native, hash = std::move(hash)]() -> CommandOutcome {
        BRELVO_TRY(auto pack, resources::read_resource_pack(native->data_dir, hash));
        // A pack that is not in the cache is no failure: the page gets a raw reply of zero bytes
        // and has to treat that as a miss.
        if (!pack) return CommandReply::raw({});
        return CommandReply::raw(std::move(*pack));
      });
}

TaskStep write_resource_cache(const CommandContext& context, CommandInput input) {
  RawBody* body = std::get_if<RawBody>(&input.body);
  // A body that is not raw, a missing header and a hash with other characters all end in the same
  // answer. The null test must come first, since the character check dereferences `hash`.
  const std::string* hash = body ? body->header(kResourceHashHeader) : nullptr;
  if (hash == nullptr || !printable_ascii_or_tab(*hash)) {
    return unexpected(command_error(kInvalidInput, kResourceHashMissing));
  }
  // A body of exactly kMaxPackBytes is still accepted. The check comes before the step is made, so
  // an oversized body never waits for the write lock.
  if (body->bytes.size() > resources::kMaxPackBytes) {
    return unexpected(command_error(kInvalidInput, kResourceBodyInvalid));
  }
  BRELVO_TRY(NativeState * native, desktop::native_state(context));
  return TaskStep::blocking(
      interrupted("write_resource_cache"),
      [native, hash = *hash, bytes = std::move(body->bytes)]() -> CommandOutcome {
        BRELVO_TRY(auto written, desktop::take_write_lock(*native));
        BRELVO_CHECK(resources::write_resource_pack(native->data_dir, hash, bytes));
        return CommandReply::null();
      });
}

}  // namespace

void register_design_commands(CommandRegistry& registry) {
  registry.add_task("checkpoint_design", checkpoint_design);
  registry.add_task("list_designs", list_designs);
  registry.add_task("load_design", load_design);
  registry.add_task("read_resource_cache", read_resource_cache);
  registry.add_task("write_resource_cache", write_resource_cache);
}

}  // namespace brelvo
