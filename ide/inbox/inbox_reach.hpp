#pragma once
// What the inbox's answers, approvals, deliveries and forwards reach besides the inbox itself: the
// data folder, the stores and registries they read or change, and the roads into the sessions'
// words, held set and resumes. Start-up registers one, which the commands take from the registry;
// code that still holds the main state makes one over it (main_state_reaches.hpp). A store left
// null is treated as the program treats a store that failed to load; a road left empty answers as
// a session that has none of it.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/sync/poisonable.hpp"
#include "extensions-model/install/offer.hpp"
#include "ide/accounts/account_env.hpp"
#include "ide/agents/session_record.hpp"
#include "ide/sessions/session_registry.hpp"
#include "ide/terminal/input_box.hpp"
#include "ide/terminal/typing.hpp"

namespace morvik::ide {

class AccountsStore;
class EventLog;
class ProjectsStore;
struct AdoptOffer;
struct InboxStore;
struct ProjectsContext;
struct ScreensContext;
struct SessionTables;
struct SetAsideState;
struct TerminalRegistry;
struct TranscriptState;

// The sessions' side of delivering words, which start-up fills from the sessions' own tables.
struct SessionRoads {
  // Types the sender's words into the session's terminal, confirmed as far as it can be; fails with
  // the typist's sentence. Blocks while it types.
  std::function<std::expected<SendOutcome, std::string>(std::string_view session, std::string_view from,
                                                        std::string_view words)>
      type;
  // Keeps one message for the session; answers the number now kept (0 when nothing could be kept).
  std::function<std::size_t(std::string_view session, std::string_view from, std::string_view words)> keep;
  // The number of messages kept for the session.
  std::function<std::size_t(std::string_view session)> kept;
  // Whether the session is held back (by the conduct command or its team's pause).
  std::function<bool(std::string_view session)> held;
  // What stands in the session's input box, with who typed it; none when nothing does.
  std::function<std::optional<InputBox>(std::string_view session)> input_box;
  // Starts an ended agent session again in a terminal of `cols` × `rows`, acting as `accounts`;
  // fails with the resume's sentence. Blocks while it starts.
  std::function<std::expected<Session, std::string>(std::string_view session, std::uint16_t cols, std::uint16_t rows,
                                                    const AccountEnv& accounts)>
      resume;
  // Waits (on the calling thread, for at most two minutes) until the session's chat is ready, then
  // calls `tell`; gives up silently when the session ends or the time runs out.
  std::function<void(const std::string& session, const std::function<void()>& tell)> when_chat_ready;
  // Asks the session to carry on as `account`; answers the sentence that says why it cannot.
  std::function<std::string(std::string_view session, std::string_view account)> carry_on_as;
};

struct InboxReach {
  std::filesystem::path data_folder;  // who the person is, the step-away record, the compile slot
  std::shared_ptr<InboxStore> inbox;
  std::shared_ptr<EventLog> events;  // null: nothing is recorded
  std::shared_ptr<SessionRegistry> sessions;
  std::shared_ptr<TerminalRegistry> terminals;
  std::shared_ptr<ProjectsStore> projects;
  std::shared_ptr<AccountsStore> accounts;
  std::shared_ptr<SetAsideState> set_aside;
  // The project edits an approved change makes, with their hooks.
  std::shared_ptr<ProjectsContext> projects_context;
  std::shared_ptr<SessionTables> session_tables;  // what the person said to each session
  std::shared_ptr<TranscriptState> transcripts;   // the stuck check's holds
  // What the screen readers reach, for typing a chosen option into an agent's menu.
  std::shared_ptr<ScreensContext> screens;
  SessionRoads roads;
  // Installs an approved extension offer and answers the sentence for the person; none while the
  // extension host is not running.
  std::function<std::expected<std::string, std::string>(const extensions::ExtensionOffer&)> install_extension;
  // Discards what an install card kept aside (by its content hash) once the card is declined.
  std::function<void(const std::string& content_hash)> discard_install;
  // Starts adopting the kit that an adoption card offers: refuses before anything starts, or calls
  // `answer` with the sentence that answers the card (its refusal ends it there) and starts the run.
  // Unset while adoption is not running.
  std::function<std::expected<void, std::string>(
      const AdoptOffer& offer, const std::function<std::expected<void, std::string>(const std::string&)>& answer)>
      start_adoption;
  // What else follows once the inbox has started an ended session again, after the cards of a
  // person who stepped away are passed on: start-up fills it with the tiers' restart recovery,
  // which the first main orchestrator of the process starts. Unset, nothing follows.
  std::function<void(const Session& session)> after_restart;
};

}  // namespace morvik::ide
