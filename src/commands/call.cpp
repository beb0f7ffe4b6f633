/*
 * Parses call arguments and delivers one answer per sink: a channel that is destroyed or
 * overwritten while still pending first answers its call as interrupted.
 */
#include "commands/call.h"

namespace brelvo {

Expected<json::Json> parse_call_arguments(std::string_view text) {
  return json::parse(text, json::ParseOptions{json::kMaxDepth, true});
}

ReplyChannel& ReplyChannel::operator=(ReplyChannel&& other) noexcept {
  if (this != &other) {
    answer_interrupted();
    sink_ = std::move(other.sink_);
    command_ = other.command_;
  }
  return *this;
}

ReplyChannel::~ReplyChannel() {
  answer_interrupted();
}

void ReplyChannel::answer(CommandOutcome outcome) {
  if (!sink_) return;
  // Emptying sink_ before the call makes a second answer, even one made from inside the sink, stop
  // at the check above.
  Sink sink = std::move(sink_);
  sink_ = Sink();
  sink(std::move(outcome));
}

void ReplyChannel::answer_interrupted() noexcept {
  if (!sink_) return;
  try {
    answer(unexpected(interrupted_failure(command_)));
  } catch (...) {
    // Nothing is left to tell: the sink itself failed.
  }
}

}  // namespace brelvo
