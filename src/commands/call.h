// One command call as the shell hands it to the command gate: the name,
// the named arguments or raw body, the label of the calling web view and
// the reply channel. Nothing here knows how the call travelled (web view,
// brelvo-cli, tests).
#pragma once

#include <string>

#include "commands/command.h"
#include "runtime/unique_function.h"

namespace brelvo {

// Answers a call exactly once. The first answer is delivered to the sink;
// later ones are ignored. A channel destroyed before it answered delivers
// the interrupted failure of its command, so no call is ever left hanging.
// The sink may be called on any thread (the delivering thread for "now"
// commands, a runtime thread for tasks).
class ReplyChannel {
 public:
  using Sink = runtime::UniqueFunction<void(CommandOutcome)>;

  ReplyChannel() = default;  // answers nowhere
  explicit ReplyChannel(Sink sink) : sink_(std::move(sink)) {}
  ReplyChannel(ReplyChannel&& other) noexcept
      : sink_(std::move(other.sink_)), command_(other.command_) {}
  ReplyChannel& operator=(ReplyChannel&& other) noexcept;
  ReplyChannel(const ReplyChannel&) = delete;
  ReplyChannel& operator=(const ReplyChannel&) = delete;
  ~ReplyChannel();

  void answer(CommandOutcome outcome);

  // True until the channel has answered (or was moved from).
  bool pending() const { return static_cast<bool>(sink_); }

  // The command being answered; it chooses the form of the interrupted
  // failure.
  void set_command(const CommandSpec* spec) { command_ = spec; }

 private:
  void answer_interrupted() noexcept;

  Sink sink_;
  const CommandSpec* command_ = nullptr;
};

// The named arguments of a call from their JSON text, as every transport
// (the window's ipc channel, brelvo-cli) reads them: nesting bounded, and a
// member given twice refused, because the value tree keeps only one of
// them and a command would then act on a value the caller did not mean
// (two "token"s in a connection). Failure texts name the position, never
// the content.
Expected<json::Json> parse_call_arguments(std::string_view text);

struct Call {
  std::string name;
  CallBody body = json::Json::object();
  std::string label;  // the calling web view's label, never taken from the request
  ReplyChannel reply;
  // Handed to the command as CommandInput::cancel; a fresh flag unless the
  // caller keeps a copy to stop the call's job with.
  CancelFlag cancel{};
};

}  // namespace brelvo
