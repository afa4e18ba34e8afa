/*
 * Carries out what an inbox card proposes once the person approves it, then answers the card with
 * a sentence saying what was done. approve_card claims the card and picks a road by its payload:
 * no payload means a stored change, which apply_approved_change handles by its action word;
 * otherwise it is a tool action, an extension install or a kit adoption. The roads meet in
 * answer_approved, which is reached only when the work reports success, so a refusal returns
 * before the card is answered. answer_card_approved takes the same claim but does no work, for
 * callers that have already done it.
 */
#include "ide/inbox/approval.hpp"

#include <algorithm>

#include "common/clock.hpp"
#include "common/fs/paths.hpp"
#include "common/json/read.hpp"
#include "common/json/value.hpp"
#include "common/text/join.hpp"
#include "common/text/unicode.hpp"
#include "ide/accounts/account_commands.hpp"
#include "ide/accounts/accounts_store.hpp"
#include "ide/command/registry.hpp"
#include "ide/inbox/card_updates.hpp"
#include "ide/inbox/delivery.hpp"
#include "ide/inbox/inbox_hooks.hpp"
#include "ide/inbox/inbox_reach.hpp"
#include "ide/inbox/tool_shared.hpp"
#include "ide/projects/project_commands.hpp"
#include "ide/projects/project_edits.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/sessions/session_registry.hpp"
#include "ide/terminal/terminal_end.hpp"

namespace morvik::ide {
namespace {

std::expected<std::string, std::string> approve_add(const InboxReach& reach, const Stored& card,
                                                    const StoredChange& change, std::string_view into) {
  ProjectsContext& ctx = *reach.projects_context;
  std::string folder = change.path;
  // A change that carries an arrival is added from change.path as it stands, even when it has a
  // clone address; `into` is then ignored.
  if (change.clone_url && !change.arrival) {
    // Blank input counts as no choice: "   " trims to nothing, and the clone goes to change.path.
    const std::string target(text::trim_white_space(into));
    // A proposal that names no account passes an empty string to the hook, and with no hook set
    // the clone gets an empty set of environment changes.
    const AccountEnvChanges account = ctx.github_account_env
                                          ? ctx.github_account_env(change.project, change.account.value_or(""))
                                          : AccountEnvChanges{};
    const auto& clone = inbox_hooks(*reach.inbox).clone_repository;
    // The hook can be unset, and calling an empty std::function would throw, so this is tested
    // before the clone is tried.
    if (!clone) return std::unexpected(std::string("Cloning is not running, so nothing was added."));
    auto cloned = clone(*change.clone_url, target.empty() ? change.path : target, account);
    if (!cloned) return std::unexpected(std::move(cloned.error()));
    folder = cloned->string();
  }
  auto added =
      add_repository_to_project(ctx, change.project, folder, ChangeOrigin{.approved = true, .agent = card.from_label});
  if (!added) return std::unexpected(std::move(added.error()));
  std::string answer = "Approved: " + added->second.name + " is now part of " + change.project + ".";
  for (const auto& sentence : describe_arrival(added->second)) answer += " " + sentence;
  return answer;
}

// Replaces the whole `uses` list of one repository. The project is read afresh, because it may
// have changed since the card was raised.
std::expected<std::string, std::string> approve_uses(const InboxReach& reach, const StoredChange& change) {
  auto project = find_project(reach.projects.get(), change.project);
  if (!project) return std::unexpected(std::move(project.error()));
  // The repository is found by path, ignoring case, and not by name; change.name serves only the
  // sentences.
  const auto repository = std::ranges::find_if(
      project->repositories, [&](const Repository& r) { return fs::same_path_nocase(r.path, change.path); });
  if (repository == project->repositories.end())
    return std::unexpected(change.name + " is no longer part of " + change.project + ".");
  std::vector<std::string> uses = repository->uses;
  // Erasing before adding keeps a source from being listed twice. With uses {S, T}, linking S
  // gives {T, S} and unlinking S gives {T}; unlinking a source that is not listed leaves the list
  // as it was.
  std::erase(uses, change.source);
  if (change.action == "link") uses.push_back(change.source);
  auto stored = repository_uses(*reach.projects_context, change.project, repository->path, std::move(uses));
  if (!stored) return std::unexpected(std::move(stored.error()));
  // Runs only after the new list is stored, so a brief built from the project's stored data
  // includes the change. The hook is optional.
  if (reach.projects_context->refresh_orchestrator_brief)
    reach.projects_context->refresh_orchestrator_brief(change.project);
  return change.action == "link"
             ? "Approved: " + change.name + " uses " + change.source + " now; work lands " + change.source + " first."
             : "Approved: " + change.name + " no longer uses " + change.source + ".";
}

// Here the project is named by change.name; change.project is not looked at.
std::expected<std::string, std::string> approve_project_remove(const InboxReach& reach, const StoredChange& change) {
  auto project = find_project(reach.projects.get(), change.name);
  if (!project) return std::unexpected(std::move(project.error()));
  std::vector<std::string> working;
  // Live sessions are gathered across all repositories before deciding, so the refusal can name
  // every agent to be stopped at once. The check comes before project_remove, and a refusal leaves
  // the project in place.
  for (const Repository& r : project->repositories)
    for (auto& id : live_session_ids_in_folder(*reach.sessions, r.path)) working.push_back(std::move(id));
  if (!working.empty())
    return std::unexpected(change.name + " has agents working in it now (" + text::join(working, ", ") +
                           "); stop them first.");
  if (auto removed = project_remove(*reach.projects_context, change.name); !removed)
    return std::unexpected(std::move(removed.error()));
  return "Approved: the project \"" + change.name + "\" is removed. Its repositories and their work are untouched.";
}

std::expected<std::string, std::string> approve_account(const InboxReach& reach, const StoredChange& change) {
  if (!change.account) return std::unexpected(std::string("The account is missing from the proposal."));
  // The card holds only the account's id; the vendor that set_account_choice needs comes from the
  // account as it is now. A missing account store and a deleted account end in the same refusal.
  const auto account = reach.accounts ? reach.accounts->find_account(*change.account) : std::nullopt;
  if (!account) return std::unexpected("The account " + change.source + " is no longer there.");
  // An empty path means no single repository was named, so the choice is made with the project
  // alone.
  const std::optional<std::string> repository =
      change.path.empty() ? std::nullopt : std::optional<std::string>(change.path);
  if (auto set = set_account_choice(*reach.projects, change.project, repository, account->vendor, account->id); !set)
    return std::unexpected(std::move(set.error()));
  return "Approved: " + change.name + " uses " + change.source + " from now on; agents started after this act as it.";
}

// Runs the held request by one of two roads. An offer from "morvik" goes through the catalogue and
// the tool hook; one from elsewhere goes to the extension hook, with its arguments passed on as
// unparsed text.
std::expected<std::string, std::string> run_action(const InboxReach& reach, const Stored& card,
                                                   const ActionOffer& offer) {
  if (offer.from != "morvik") {
    const auto& run_extension_action = inbox_hooks(*reach.inbox).run_extension_action;
    // A missing hook and a hook that answers none are treated alike: both mean the extension's
    // action cannot be reached any more.
    auto ran = run_extension_action
                   ? run_extension_action(offer.action, card.from_session, card.from_label, offer.arguments.text)
                   : std::nullopt;
    if (!ran) return std::unexpected(offer.plain + " is no longer there: its extension was turned off or removed.");
    return std::move(*ran);
  }
  // Only the catalogue decides what an approved offer of the IDE's own runs; the stored `tool` is
  // never trusted, since the inbox file can be changed by hand.
  auto tool = tool_for_own_action(offer);
  if (!tool) return std::unexpected(std::move(tool.error()));
  // The arguments are stored as text and parsed only now. The parsed document stays in this local
  // because the tool is handed its root while it runs.
  auto arguments = json::parse(offer.arguments.text);
  if (!arguments)
    return std::unexpected("The request's arguments could not be read (" + arguments.error() +
                           "), so nothing was run.");
  const auto& run_tool = inbox_hooks(*reach.inbox).run_tool;
  if (!run_tool) return std::unexpected(std::string("The agents' tools are not running, so nothing was run."));
  // The tool runs for the session that asked, not for the person who approved.
  return run_tool(card.from_session, *tool, arguments->root());
}

// Answers the card with `answer` as the person's, in one change of the inbox, and tells the asking
// agent.
std::expected<Stored, std::string> answer_approved(const InboxReach& reach, const Stored& card,
                                                   const std::string& answer, bool tell_agent) {
  // The card is answered before the agent is told, so a failed answer sends no message.
  auto answered = answer_inbox_card(*reach.inbox, reach.events.get(), card.id, answer, now_secs(), mark_by_person);
  if (!answered) return answered;
  // The delivery result is dropped on purpose with the void cast: the work is done and the card
  // answered, so a message that does not get through must not turn the approval into a failure. A
  // card with no asking session has nobody to tell.
  if (tell_agent && !card.from_session.empty())
    (void)deliver_to_session(reach, card.from_session, k_from_person, answer);
  return answered;
}

// What the inbox_change_approve command takes. `into` may be left out, and approve then passes an
// empty string, which the add and switch changes read as no choice.
struct ApproveArgs {
  std::string id;
  std::optional<std::string> into;
};

const json::Record<ApproveArgs>& json_codec(json::Tag<ApproveArgs>) {
  static const auto codec = json::Record<ApproveArgs>("ApproveArgs")
                                .field("id", &ApproveArgs::id)
                                .field("into", &ApproveArgs::into, json::defaulted);
  return codec;
}

std::expected<PageCard, std::string> approve(const ApproveArgs& a, CommandContext& ctx) {
  auto reach = ctx.state<InboxReach>();
  // approve_card dereferences the inbox without a test of its own, so a missing state or inbox has
  // to be caught here.
  if (!reach || !reach->inbox) return std::unexpected(std::string("the program's state is unavailable"));
  auto card = approve_card(*reach, a.id, a.into.value_or(""));
  if (!card) return std::unexpected(std::move(card.error()));
  return PageCard{std::move(*card)};
}

// The offer an install card showed, as the installer takes it: the card keeps what was shown of a
// pack, never a library part, so it always names a pack kept aside.
extensions::ExtensionOffer extension_offer(const InstallOffer& shown) {
  extensions::ExtensionOffer offer;
  offer.manifest = shown.manifest;
  offer.content_hash = shown.content_hash;
  for (const auto& ask : shown.permissions) offer.asks.push_back({ask.permission, ask.scope, ask.why});
  offer.installed_version = shown.replaces;
  offer.changes_in_words = shown.changed;
  return offer;
}

}  // namespace

// What change.path and change.name hold depends on the action word: path is a repository folder
// for the add, remove and link changes but identifies a session for "stop" and "switch", and name
// is the project itself for "project" and "project-remove". A new word needs its own branch, or it
// falls through to the last refusal.
std::expected<std::string, std::string> apply_approved_change(const InboxReach& reach, const Stored& card,
                                                              std::string_view into) {
  if (!card.change) return std::unexpected(std::string("That is not a proposed change."));
  // Checked for every action word, even those that use only one of the two, because the branches
  // and helpers below dereference both without checking again.
  if (!reach.projects_context || !reach.terminals) return std::unexpected(std::string(k_project_list_unavailable));
  const StoredChange& change = *card.change;
  const std::string& act = change.action;
  if (act == "rewind")
    return std::unexpected(
        std::string("Going back is the person's own act: open Rewind and choose the checkpoint there."));
  if (act == "add") return approve_add(reach, card, change, into);
  if (act == "remove") {
    auto removed = remove_repository_from_project(*reach.projects_context, change.project, change.path,
                                                  ChangeOrigin{.approved = true, .agent = card.from_label});
    if (!removed) return std::unexpected(std::move(removed.error()));
    return "Approved: " + change.name + " is no longer part of " + change.project +
           ". The repository itself is untouched.";
  }
  if (act == "link" || act == "unlink") return approve_uses(reach, change);
  if (act == "stop") {
    if (auto stopped = stop_session_terminal(*reach.terminals, change.path); !stopped)
      return std::unexpected(std::move(stopped.error()));
    return "Approved: " + change.name + " is stopped. Its worktree and its work stay.";
  }
  if (act == "switch") {
    // An account chosen at approval wins over the one in the proposal. The refusal below makes
    // sure one of them exists before change.account is dereferenced.
    const std::string chosen(text::trim_white_space(into));
    if (chosen.empty() && !change.account) return std::unexpected(std::string("Choose the account to carry on as."));
    // Carrying an agent on as another account is refused by the sessions, each in its own words.
    const std::string account = chosen.empty() ? *change.account : chosen;
    if (!reach.roads.carry_on_as) return std::unexpected(std::string("the sessions are not running"));
    std::string refused = reach.roads.carry_on_as(change.path, account);
    return std::unexpected(refused.empty() ? std::string("That is not a change the IDE can carry out.")
                                           : std::move(refused));
  }
  if (act == "project") {
    if (auto made = add_project_to_list(*reach.projects_context, change.name); !made)
      return std::unexpected(std::move(made.error()));
    return "Approved: the project \"" + change.name + "\" exists now. Add repositories to it with add_repository.";
  }
  if (act == "project-remove") return approve_project_remove(reach, change);
  if (act == "account") return approve_account(reach, change);
  // A word the IDE does not know is never taken for one it does.
  return std::unexpected("“" + act + "” is not a change the IDE knows, so nothing was done.");
}

// The order is claim, work, answer. Each failed step returns its own sentence before
// answer_approved, so a card is never marked answered for work that was refused.
std::expected<Stored, std::string> approve_card(const InboxReach& reach, std::string_view id, std::string_view into) {
  auto claimed = claim_inbox_card(*reach.inbox, id);
  if (!claimed)
    return std::unexpected(
        claim_refusal_sentence(claimed.error(), id, "There is no proposal " + std::string(id) + "."));
  // This must stay a named variable: it lives until the function returns and so covers both the
  // work and the answer. An unnamed temporary would end on this line, before the work starts.
  const HeldCardClaim held{*reach.inbox, claimed->id};
  const Stored& card = *claimed;
  // A card with neither payload nor change also comes this way and is refused by
  // apply_approved_change.
  if (!card.payload) {
    auto answer = apply_approved_change(reach, card, into);
    if (!answer) return std::unexpected(std::move(answer.error()));
    return answer_approved(reach, card, *answer, true);
  }
  if (const auto* action = std::get_if<ActionOffer>(&*card.payload)) {
    auto result = run_action(reach, card, *action);
    if (!result) return std::unexpected(std::move(result.error()));
    // For an offer whose plain words are "Run the tests" and a result of "All passed", the answer
    // reads "Approved: Run the tests. All passed".
    return answer_approved(reach, card, "Approved: " + action->plain + ". " + *result, true);
  }
  if (const auto* install = std::get_if<InstallOffer>(&*card.payload)) {
    if (!reach.install_extension)
      return std::unexpected(std::string("The extension host is not running, so nothing was installed."));
    auto installed = reach.install_extension(extension_offer(*install));
    if (!installed) return std::unexpected(std::move(installed.error()));
    // What was installed is the person's to read; no agent is told.
    return answer_approved(reach, card, *installed, false);
  }
  // The remaining payload type is taken without a test. std::get throws on any other, so a new
  // payload type needs its own branch above this line.
  const auto& adopt = std::get<AdoptOffer>(*card.payload);
  if (!reach.start_adoption)
    return std::unexpected(std::string("The kit cannot be adopted from the inbox yet, so nothing was written."));
  std::optional<Stored> answered;
  // Adoption answers the card through this callback, so an answer that fails is reported back to
  // start_adoption while it is still at work. The lambda captures locals by reference and may be
  // called only until this function returns.
  auto started = reach.start_adoption(adopt, [&](const std::string& text) -> std::expected<void, std::string> {
    auto done = answer_approved(reach, card, text, true);
    if (!done) return std::unexpected(std::move(done.error()));
    answered = std::move(*done);
    return {};
  });
  if (!started) return std::unexpected(std::move(started.error()));
  // Adoption can report success without having called back; there is then no answered card to
  // return, and this refusal stands in for it.
  if (!answered) return std::unexpected("There is no proposal " + std::string(id) + ".");
  return std::move(*answered);
}

std::expected<Stored, std::string> answer_card_approved(const InboxReach& reach, std::string_view id,
                                                        const std::string& answer) {
  auto claimed = claim_inbox_card(*reach.inbox, id);
  if (!claimed)
    return std::unexpected(
        claim_refusal_sentence(claimed.error(), id, "There is no proposal " + std::string(id) + "."));
  // The same claim as in approve_card, held until the answer is stored, so this cannot overlap
  // with an approval of the same card.
  const HeldCardClaim held{*reach.inbox, claimed->id};
  return answer_approved(reach, *claimed, answer, true);
}

void register_approval_commands(CommandRegistry& commands) {
  // Marked as blocking work because one approval can clone a repository, run a tool or install an
  // extension before it returns.
  commands.add("inbox_change_approve", approve, {.work = Work::blocking, .stopped = "approving"});
}

}  // namespace morvik::ide
