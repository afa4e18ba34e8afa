#pragma once
// The one answer of one interface call.

#include <functional>
#include <memory>
#include <string>

namespace morvik::ide::shell {

// Carries the answer of one call back to the page. Copies share one state: only the first answer
// is delivered, later ones are dropped. Safe from any thread; the sink decides how the answer
// travels (the GTK shell hops to the main thread). A call whose every copy is destroyed without an
// answer is answered with "the command <name> ended without an answer", so no page promise hangs.
class Responder {
 public:
  // `ok` true: `text` is the result as JSON text. `ok` false: `text` is the error sentence.
  using Sink = std::function<void(bool ok, std::string text)>;

  Responder() = default;
  Responder(std::string command, Sink sink);

  void resolve_json(std::string json_text) const;
  void reject(std::string sentence) const;
  bool answered() const;
  explicit operator bool() const { return state_ != nullptr; }

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace morvik::ide::shell
