/*
 * Keeps one shared state per call, whose atomic flag lets a single answer through and whose
 * destructor answers for a call that got none.
 */
#include "ide/shell/responder.hpp"

#include <atomic>

namespace morvik::ide::shell {

struct Responder::State {
  std::string command;
  Sink sink;
  std::atomic<bool> answered{false};

  void answer(bool ok, std::string text) {
    // `exchange` sets the flag and returns its old value in one step, so of two racing threads
    // just one reaches the sink.
    if (answered.exchange(true)) return;
    if (sink) sink(ok, std::move(text));
  }
  ~State() {
    if (!answered.load()) answer(false, "the command " + command + " ended without an answer");
  }
};

Responder::Responder(std::string command, Sink sink)
    : state_(std::make_shared<State>(std::move(command), std::move(sink))) {}

void Responder::resolve_json(std::string json_text) const {
  if (state_) state_->answer(true, std::move(json_text));
}
void Responder::reject(std::string sentence) const {
  if (state_) state_->answer(false, std::move(sentence));
}
bool Responder::answered() const { return state_ && state_->answered.load(); }

}  // namespace morvik::ide::shell
