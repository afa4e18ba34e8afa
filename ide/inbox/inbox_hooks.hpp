#pragma once
// What answering and approving cards asks of the features above the inbox: running one of the
// agents' tools, cloning a repository a change card adds, and answering a card about a record
// folder. The composition root fills them once at start-up (`InboxStore::hooks`); a hook left empty
// answers that its part is not running.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/json/value.hpp"
#include "ide/inbox/inbox_commands.hpp"
#include "ide/inbox/stored_card.hpp"
#include "ide/projects/projects_context.hpp"

namespace morvik::ide {

struct InboxHooks {
  // Runs `tool` with `arguments` for the session that asked (an approved action of the IDE's own)
  // and answers the text the agent reads, or the refusal. Blocks while the tool runs.
  std::function<std::expected<std::string, std::string>(std::string_view session, std::string_view tool,
                                                        const json::Value& arguments)>
      run_tool;
  // Runs the registered action `action` (an extension's) for the session that asked, with the JSON
  // text `arguments`: none when no action of that id is registered any more, else what its own
  // runner answered. Blocks while it runs.
  std::function<std::optional<std::expected<std::string, std::string>>(
      std::string_view action, std::string_view session, std::string_view label, std::string_view arguments)>
      run_extension_action;
  // Clones `source` into `target` under `account`, remembering where clones go, and answers the
  // repository's top folder or the clone's sentence. Blocks while git runs.
  std::function<std::expected<std::filesystem::path, std::string>(
      std::string_view source, const std::filesystem::path& target, const AccountEnvChanges& account)>
      clone_repository;
  // Answers a card the structured route raised for one of its permission requests, through the
  // route (`pressed` "decline" says no with `words` as the reason): none when the card is no such
  // ask; else the card as the answer settled it, or the refusal.
  std::function<std::optional<std::expected<Stored, std::string>>(std::string_view card, std::string_view words,
                                                                  const std::optional<Pressed>& pressed)>
      answer_route_ask;
  // Answers a card about a record folder left holding uncommitted work.
  std::function<std::expected<Stored, std::string>(const Stored& card, std::string_view words,
                                                   const std::optional<Pressed>& pressed)>
      answer_stranded_record;
};

// The store's hooks; empty ones while start-up has not filled them.
const InboxHooks& inbox_hooks(const InboxStore& store);

}  // namespace morvik::ide
