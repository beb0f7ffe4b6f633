/*
 * Collects command handlers into slots and turns them into a lookup table that covers every
 * command. Adding a handler reports nothing to the caller: mistakes gather in problems_, and
 * build() refuses the table if there is one. Otherwise build() fills each empty slot with a
 * handler that answers "not available". Slots, entries and specs share the position given by
 * command_index, so a lookup resolves the name once and then indexes. The remaining functions
 * shape replies and failure values.
 */
#include "commands/command.h"

namespace brelvo {

namespace {

char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Folds only A to Z, independent of locale: "Content-Type" equals "content-type", while bytes
// outside ASCII must match exactly.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// Both BareText and None give the message alone; the spec's code is used only in the CommandError
// form.
CommandFailure failure_in_form(const CommandSpec& spec, std::string message) {
  if (spec.form == FailureForm::CommandError) {
    return command_error_with_message(spec.code, std::move(message));
  }
  return message;
}

NowHandler not_available_now(const CommandSpec& spec) {
  // Capturing by reference holds because build() passes specs from the static command table; a
  // temporary spec would dangle once the handler is stored.
  return [&spec](const CommandContext&, const CommandInput&) -> CommandOutcome {
    return unexpected(not_available_failure(spec));
  };
}

TaskHandler not_available_task(const CommandSpec& spec) {
  return [&spec](const CommandContext&, CommandInput) -> TaskStep {
    return unexpected(not_available_failure(spec));
  };
}

}  // namespace

const std::string* RawBody::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (equal_ignoring_ascii_case(key, name)) return &value;
  }
  return nullptr;
}

json::Arguments CommandInput::arguments() const {
  return json::Arguments(name, std::get_if<json::Json>(&body));
}

CommandReply CommandReply::json_text(std::string text) {
  CommandReply reply;
  reply.json = std::move(text);
  return reply;
}

CommandReply CommandReply::value(const json::Json& value) {
  return json_text(json::dump(value));
}

CommandReply CommandReply::raw(std::vector<std::uint8_t> bytes) {
  CommandReply reply;
  reply.form = Form::Bytes;
  // A new reply starts with the text "null", which must not remain beside the bytes.
  reply.json.clear();
  reply.bytes = std::move(bytes);
  return reply;
}

CommandRegistry::Slot* CommandRegistry::slot_for(std::string_view name, RunMode mode) {
  const CommandSpec* spec = find_command_spec(name);
  if (spec == nullptr) {
    problems_.push_back("no command " + std::string(name) + " in the command table");
    return nullptr;
  }
  if (spec->mode != mode) {
    problems_.push_back("command " + std::string(name) + " runs " +
                        std::string(run_mode_name(spec->mode)) + ", not " +
                        std::string(run_mode_name(mode)));
    return nullptr;
  }
  Slot& slot = slots_[command_index(*spec)];
  // Checking both members catches a repeat in either mode; the first handler stays in place.
  if (slot.now || slot.task) {
    problems_.push_back("command " + std::string(name) + " registered twice");
    return nullptr;
  }
  return &slot;
}

void CommandRegistry::make_states(ManagedStates& states) const {
  for (auto make : state_makers_) make(states);
}

void CommandRegistry::add_now(std::string_view name, NowHandler handler) {
  // An empty handler stored in a slot would look the same as no registration, and build() would
  // quietly answer "not available" instead of failing.
  if (!handler) {
    problems_.push_back("command " + std::string(name) + " registered without a handler");
    return;
  }
  if (Slot* slot = slot_for(name, RunMode::Now)) slot->now = std::move(handler);
}

void CommandRegistry::add_task(std::string_view name, TaskHandler handler) {
  if (!handler) {
    problems_.push_back("command " + std::string(name) + " registered without a handler");
    return;
  }
  if (Slot* slot = slot_for(name, RunMode::Task)) slot->task = std::move(handler);
}

// Moves the handlers out of the slots, hence callable only on an rvalue: the registry is used up
// afterwards.
Expected<CommandTable> CommandRegistry::build() && {
  if (!problems_.empty()) {
    std::string text;
    for (const auto& problem : problems_) {
      if (!text.empty()) text += '\n';
      text += problem;
    }
    return unexpected(std::move(text));
  }
  auto entries = std::make_shared<std::vector<CommandTable::Entry>>();
  entries->reserve(kCommandCount);
  const auto specs = command_specs();
  // Entries are pushed in table order, one for each spec, because CommandTable::find indexes them
  // by the spec's position.
  for (std::size_t i = 0; i < kCommandCount; ++i) {
    const CommandSpec& spec = specs[i];
    Slot& slot = slots_[i];
    CommandTable::Entry entry{&spec, {}, {}, true};
    if (spec.mode == RunMode::Now) {
      // Availability is read before the handler is moved, since a moved-from std::function may
      // hold anything.
      entry.available = static_cast<bool>(slot.now);
      entry.now = entry.available ? std::move(slot.now) : not_available_now(spec);
    } else {
      entry.available = static_cast<bool>(slot.task);
      entry.task = entry.available ? std::move(slot.task) : not_available_task(spec);
    }
    entries->push_back(std::move(entry));
  }
  return CommandTable(std::move(entries));
}

const CommandTable::Entry* CommandTable::find(std::string_view name) const {
  const CommandSpec* spec = find_command_spec(name);
  if (spec == nullptr) return nullptr;
  return &(*entries_)[command_index(*spec)];
}

CommandFailure not_available_failure(const CommandSpec& spec) {
  return failure_in_form(spec, "Lệnh " + std::string(spec.name) + " chưa có trong bản Brelvo này.");
}

// Without a spec the form is unknown, so the text is bare. A fixed message wins over the generic
// one: read_resource_cache answers its state message under WRITE_FAILED, while build_local_text
// answers a bare text containing its name.
CommandFailure interrupted_failure(const CommandSpec* spec) {
  if (spec == nullptr) return std::string("Lệnh bị gián đoạn.");
  if (!spec->interrupted.empty()) return failure_in_form(*spec, std::string(spec->interrupted));
  return failure_in_form(*spec, "Lệnh " + std::string(spec->name) + " bị gián đoạn.");
}

}  // namespace brelvo
