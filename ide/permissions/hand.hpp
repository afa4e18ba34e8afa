#pragma once
// The hand: the one function the rest of the program asks whether an agent may carry out one of the
// program's own actions in a project. Until start-up installs the permissions hand it answers from
// the action's catalogue gate alone.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace morvik::ide {

// What the hand answers: 0 agents go ahead, 1 ask the person, 2 agents never do it.
enum class HandAnswer : std::uint8_t { go = 0, ask = 1, never = 2 };

class Hand {
 public:
  using Function = std::function<HandAnswer(const std::optional<std::string>& project, std::string_view action_id)>;

  // Replaces the function; calls already under way finish with the one they took.
  void install(Function function);
  // The lock is held only to take the current function, which is called without it.
  HandAnswer ask(const std::optional<std::string>& project, std::string_view action_id) const;

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const Function> function_;
};

// The hand's answer, or the catalogue gate's alone without a hand.
HandAnswer ask_hand(const Hand* hand, const std::optional<std::string>& project, std::string_view action_id);

// The permissions hand bound to the data folder: reads the project's file on every call.
Hand::Function permissions_hand_for(std::filesystem::path data_folder);

}  // namespace morvik::ide
