// The proposal tools: an agent asks for a change to the person's projects, repositories or
// accounts, and the change is put to the person as an approval card. Nothing changes here; the
// inbox carries the change out when the person approves it.
#include "common/clock.hpp"
#include "common/fs/paths.hpp"
#include "common/json/value.hpp"
#include "common/text/ascii.hpp"
#include "common/text/unicode.hpp"
#include "ide/accounts/accounts_store.hpp"
#include "ide/inbox/agent_question.hpp"
#include "ide/inbox/inbox_store.hpp"
#include "ide/inbox/session_cards.hpp"
#include "ide/inbox/tool_shared.hpp"
#include "ide/mcp/tool_bodies.hpp"
#include "ide/projects/arrival.hpp"
#include "ide/projects/projects_context.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/sessions/session_clear.hpp"
#include "ide/sessions/session_registry.hpp"
#include "ide/sessions/session_scope.hpp"
#include "ide/sessions/sessions_context.hpp"
#include "ide/sources/source_read.hpp"

namespace morvik::ide {
namespace {

// Begins with a space because it is joined directly to the end of a finished sentence.
constexpr std::string_view k_nothing_proposed = " Nothing was proposed.";

// Only ASCII letters are folded: "Shop" equals "SHOP", but accented letters that differ in case
// stay different.
bool same_folded(std::string_view a, std::string_view b) { return text::ascii_lower(a) == text::ascii_lower(b); }

// Puts the change to the person; gives the card.
std::expected<Stored, std::string> propose_change(const ToolCallContext& call, StoredChange change) {
  // The inbox is looked up on each call, and without it the tools can propose nothing, so its
  // absence is a refusal.
  const auto inbox = call.state<InboxStore>();
  if (!inbox) return std::unexpected(std::string(k_inbox_unavailable));
  return ask_person_about_act(*inbox, call.caller, std::move(change), now_secs());
}

// The question is quoted from the stored card, so the agent reads the same wording that the card
// holds.
std::string proposed(const Stored& card) {
  return "Proposed to the person (" + card.id + "): \"" + card.question + "\"";
}

// One source: checked, proposed, and the answer with what the person would get.
std::expected<std::string, std::string> add_one_repository(const ToolCallContext& call,
                                                           const std::optional<std::string>& named,
                                                           std::string_view source) {
  // The card is made only after the project, the store and the source have all passed, so each
  // early return before propose_change leaves the person's inbox as it was.
  auto project = session_project(call.scope(), named);
  if (!project) return std::unexpected(std::move(project.error()));
  const auto projects = call.state<ProjectsContext>();
  if (!projects || !projects->store) return std::unexpected(std::string("the project list is unavailable"));
  // A source can fail in two ways: the read itself gives an error, which is passed on as it is, or
  // the read succeeds and reports a problem with what it found, which is told with the note that
  // nothing was proposed.
  auto read = read_source(*projects, project->name, source);
  if (!read) return std::unexpected(std::move(read.error()));
  if (read->problem) return std::unexpected(*read->problem + std::string(k_nothing_proposed));
  // The count before the change serves both the card and the last line of the answer: with 2
  // repositories the reach goes from 2 to 3, told as "3 repositories instead of 2".
  const std::uint64_t n = project->repositories.size();
  StoredChange change{.action = "add",
                      .project = project->name,
                      .source = std::string(text::trim_white_space(source)),
                      .path = read->path,
                      .name = read->name,
                      .web = read->web,
                      .arrival = read->arrival,
                      .reach_before = n,
                      .reach_after = n + 1};
  // The clone address is put on the change only for a remote source; for any other kind the field
  // stays unset.
  if (read->kind == "remote") change.clone_url = read->clone_url;
  auto card = propose_change(call, change);
  if (!card) return std::unexpected(std::move(card.error()));
  std::string answer = proposed(*card) +
                       " Nothing changes until they tap Approve; their answer arrives in your input beginning with "
                       "[from the person].";
  // Without an arrival the answer tells of a download, naming the web address if there is one and
  // the clone address otherwise. With an arrival it describes that instead, one line for each
  // thing describe_arrival reports.
  if (!read->arrival) {
    const std::string address = read->web ? *read->web : read->clone_url.value_or("");
    answer += "\n- It will be downloaded from " + address + " into " + read->path +
              " with the person's own git sign-in; they can choose another place.";
  } else {
    if (read->already_here) answer += "\nIt is already on this computer, so nothing will be downloaded.";
    for (const std::string& line : describe_arrival(*read->arrival)) answer += "\n- " + line;
  }
  answer += "\n- Agents in \"" + project->name + "\" could then work in " + std::to_string(n + 1) +
            " repositories instead of " + std::to_string(n) + ".";
  return answer;
}

}  // namespace

namespace tool_bodies {
namespace {

// The tool takes either a list or a single source. The list wins when it holds at least one text,
// and `source` is then not looked at.
struct AddRepositoryArgs {
  std::vector<Readable<std::string>> sources;  // its texts; anything else in it is passed over
  // Held as an expected so that a missing `source` does not refuse the call while the arguments
  // are read; add_repository turns to its error only when the list gave nothing.
  std::expected<std::string, std::string> source;
  std::optional<std::string> project;
};
const json::Record<AddRepositoryArgs>& json_codec(json::Tag<AddRepositoryArgs>) {
  using A = AddRepositoryArgs;
  // Built once, on the first call, and kept for the life of the program, which is why a reference
  // to it can be returned. The other codecs here work the same way.
  static const auto codec = tool_arguments<A>("AddRepositoryArgs")
                                .field("sources", &A::sources, json::lenient | json::defaulted)
                                .field("source", &A::source, k_text)
                                .field("project", &A::project, k_text | json::optional);
  return codec;
}

// A plain string cannot say that it was missing, so unlike AddRepositoryArgs::source the handler
// has no absent case to deal with.
struct CreateProjectArgs {
  std::string name;
};
const json::Record<CreateProjectArgs>& json_codec(json::Tag<CreateProjectArgs>) {
  static const auto codec =
      tool_arguments<CreateProjectArgs>("CreateProjectArgs").field("name", &CreateProjectArgs::name, k_text);
  return codec;
}

// The project is not optional here, as it is in the other tools that act on a project, so a
// removal has to name what it removes.
struct RemoveProjectArgs {
  std::string project;
};
const json::Record<RemoveProjectArgs>& json_codec(json::Tag<RemoveProjectArgs>) {
  static const auto codec =
      tool_arguments<RemoveProjectArgs>("RemoveProjectArgs").field("project", &RemoveProjectArgs::project, k_text);
  return codec;
}

// The direction matters: `repository` is the one that depends, and `uses` is the provider it
// depends on.
struct LinkArgs {
  std::string repository;
  std::string uses;
  // Leaving it out asks for a link; false asks for an existing link to be taken away.
  bool linked = true;
  std::optional<std::string> project;
};
const json::Record<LinkArgs>& json_codec(json::Tag<LinkArgs>) {
  static const auto codec = tool_arguments<LinkArgs>("LinkArgs")
                                .field("repository", &LinkArgs::repository, k_text)
                                .field("uses", &LinkArgs::uses, k_text)
                                .field("linked", &LinkArgs::linked, json::lenient | json::defaulted)
                                .field("project", &LinkArgs::project, k_text | json::optional);
  return codec;
}

// Without a repository the choice is for the whole project; with one it is for that repository
// alone.
struct ChooseAccountArgs {
  std::string account;
  std::optional<std::string> project;
  std::optional<std::string> repository;
};
const json::Record<ChooseAccountArgs>& json_codec(json::Tag<ChooseAccountArgs>) {
  using A = ChooseAccountArgs;
  static const auto codec = tool_arguments<A>("ChooseAccountArgs")
                                .field("account", &A::account, k_text)
                                .field("project", &A::project, k_text | json::optional)
                                .field("repository", &A::repository, k_text | json::optional);
  return codec;
}

// No vendor is asked for, since switch_account takes it from the agent that the session runs.
struct SwitchAccountArgs {
  std::string session;
  std::string account;
};
const json::Record<SwitchAccountArgs>& json_codec(json::Tag<SwitchAccountArgs>) {
  static const auto codec = tool_arguments<SwitchAccountArgs>("SwitchAccountArgs")
                                .field("session", &SwitchAccountArgs::session, k_text)
                                .field("account", &SwitchAccountArgs::account, k_text);
  return codec;
}

// Every source in turn, each told in its part of the one answer; a refused source is also kept as
// a refusal of the answer, which the router keeps beside the approvals of the others.
ToolResult add_repository(const AddRepositoryArgs& a, const ToolCallContext& call) {
  std::vector<std::string> sources;
  // Items that are not text are dropped without a word: a list of one text, the number 7 and
  // another text leaves two sources.
  for (const auto& item : a.sources)
    if (item.value) sources.push_back(*item.value);
  // In this branch a refusal becomes the error of the whole call, because there is no other source
  // whose card would have to be reported beside it.
  if (sources.empty()) {
    if (!a.source) return std::unexpected(a.source.error());
    auto one = add_one_repository(call, a.project, *a.source);
    if (!one) return std::unexpected(std::move(one.error()));
    return text_result(std::move(*one));
  }
  ContentItem answer = text_content_item("");
  for (const std::string& source : sources) {
    // Proposing does not alter the project, so each card counts from its size as it stands: two
    // sources for a project of 2 are both told as 3 instead of 2.
    auto one = add_one_repository(call, a.project, source);
    // The blank line goes only between parts, since the text is still empty before the first one.
    if (!answer.text.empty()) answer.text += "\n\n";
    if (one) {
      answer.text += *one;
    } else {
      // The loop goes on after a refusal, because cards already put to the person for earlier
      // sources must still be told. The source is named in front so that the reader knows which
      // one failed.
      answer.text += source + ": " + one.error();
      answer.refusals.push_back(source + ": " + one.error());
    }
  }
  // With a list the call itself succeeds even if each source was refused; the refusals travel
  // inside the item.
  return std::vector<ContentItem>{std::move(answer)};
}

Answer create_project(const CreateProjectArgs& a, const ToolCallContext& call) {
  const auto store = call.state<ProjectsStore>();
  // A missing store is turned into the same kind of error as a list that cannot be read, so the
  // one check below covers both.
  auto projects = store ? store->projects_snapshot() : std::unexpected(std::string(k_project_list_unavailable));
  if (!projects) return std::unexpected(std::move(projects.error()));
  // The name is compared with the whole list and not just the caller's scope, so a project the
  // session does not work in also blocks it. Case is ignored: "shop" is refused when "Shop"
  // exists.
  for (const Project& project : *projects)
    if (same_folded(project.name, a.name))
      return std::unexpected("There is already a project called \"" + a.name + "\"." + std::string(k_nothing_proposed));
  // The project does not exist yet, so the wanted name is all there is to put in each of the three
  // fields.
  auto card =
      propose_change(call, StoredChange{.action = "project", .project = a.name, .source = a.name, .name = a.name});
  if (!card) return std::unexpected(std::move(card.error()));
  return proposed(*card) + " Nothing changes until they tap Approve.";
}

Answer remove_project(const RemoveProjectArgs& a, const ToolCallContext& call) {
  auto project = session_project(call.scope(), a.project);
  if (!project) return std::unexpected(std::move(project.error()));
  std::vector<std::string> working;
  // The search goes by folder, and the project's name plays no part in it, so a session in a
  // repository shared with another project also holds up the removal. All the ids are gathered
  // before refusing, so that the agent hears of them together.
  for (const Repository& repository : project->repositories)
    for (std::string& id : live_session_ids_in_folder(*call.sessions().sessions, repository.path))
      working.push_back(std::move(id));
  if (!working.empty()) {
    std::string ids;
    for (const std::string& id : working) ids += (ids.empty() ? "" : ", ") + id;
    return std::unexpected(project->name + " has agents working in it (" + ids +
                           "); it cannot be removed until they stop." + std::string(k_nothing_proposed));
  }
  // Only reach_before is set, with the number of repositories the project holds now; the change
  // has no path because it concerns no single repository.
  auto card = propose_change(call, StoredChange{.action = "project-remove",
                                                .project = project->name,
                                                .source = project->name,
                                                .name = project->name,
                                                .reach_before = project->repositories.size()});
  if (!card) return std::unexpected(std::move(card.error()));
  return proposed(*card) +
         " Nothing changes until they tap Approve. The repositories themselves are untouched either way.";
}

Answer link_repositories(const LinkArgs& args, const ToolCallContext& call) {
  const bool linked = args.linked;
  auto project = session_project(call.scope(), args.project);
  if (!project) return std::unexpected(std::move(project.error()));
  // Both names are looked up in the same project, so a link cannot cross from one project to
  // another.
  auto a = find_repository_in_project(*project, args.repository);
  if (!a) return std::unexpected(std::move(a.error()));
  auto b = find_repository_in_project(*project, args.uses);
  if (!b) return std::unexpected(std::move(b.error()));
  // Compared by path after the lookup, so the check holds even when the two arguments spell the
  // same repository differently.
  if (fs::same_path_nocase(a->path, b->path))
    return std::unexpected("A repository does not use itself." + std::string(k_nothing_proposed));
  // The list holds names and is matched exactly, which is why the callers pass the name found in
  // the project and not the text the agent typed.
  const auto holds = [](const Repository& r, const std::string& name) {
    return std::ranges::find(r.uses, name) != r.uses.end();
  };
  std::string action;
  // A request that would change nothing is refused in both directions, so a card is made only when
  // its approval would alter the list.
  if (holds(*a, b->name)) {
    if (linked) return std::unexpected(a->name + " uses " + b->name + " already." + std::string(k_nothing_proposed));
    action = "unlink";
  } else {
    if (!linked)
      return std::unexpected(a->name + " does not use " + b->name + " already." + std::string(k_nothing_proposed));
    // Checked only when linking, so it cannot stand in the way of an unlink. If shop uses lib,
    // asking for lib to use shop is refused: each would have to land before the other.
    if (holds(*b, a->name))
      return std::unexpected(b->name + " already uses " + a->name + ", so " + a->name +
                             " cannot use it back: work lands provider first." + std::string(k_nothing_proposed));
    action = "link";
  }
  // The dependent repository gives the name and path, and the provider is the source: for shop to
  // use lib, name is shop and source is lib.
  auto card = propose_change(
      call,
      StoredChange{.action = action, .project = project->name, .source = b->name, .path = a->path, .name = a->name});
  if (!card) return std::unexpected(std::move(card.error()));
  return proposed(*card) + " It is recorded when they tap Approve.";
}

Answer choose_account(const ChooseAccountArgs& a, const ToolCallContext& call) {
  auto project = session_project(call.scope(), a.project);
  if (!project) return std::unexpected(std::move(project.error()));
  const auto accounts = call.state<AccountsStore>();
  // A missing accounts store gives the same refusal as an unknown account.
  const auto account = accounts ? accounts->find_account(a.account) : std::nullopt;
  if (!account) return std::unexpected("There is no account " + a.account + "; list_accounts names them.");
  // Filled in for the whole project first; the path stays unset unless a repository is named
  // below.
  StoredChange change{.action = "account",
                      .project = project->name,
                      .source = std::string(vendor_name(account->vendor)) + " \u00b7 " + account->label,
                      .name = project->name,
                      .account = account->id};
  if (const auto& named = a.repository) {
    // The agent may give a repository's name or its path, and the case of either is ignored.
    const auto found = std::ranges::find_if(project->repositories, [&](const Repository& r) {
      return same_folded(r.name, *named) || fs::same_path_nocase(r.path, *named);
    });
    if (found == project->repositories.end())
      return std::unexpected("There is no repository called \"" + *named + "\" in \"" + project->name + "\".");
    // The path ties the change to one repository, and the name is widened to match, such as "lib
    // in Shop".
    change.path = found->path;
    change.name = found->name + " in " + project->name;
  }
  auto card = propose_change(call, change);
  if (!card) return std::unexpected(std::move(card.error()));
  return proposed(*card) + " Agents started after their tap act as it; nothing running changes.";
}

// Each way through ends in a refusal and no card is made. The checks settle which reason the agent
// hears, and account_change_refusal answers once the session and the account have both been found
// fit.
Answer switch_account(const SwitchAccountArgs& a, const ToolCallContext& call) {
  SessionsContext& sessions = call.sessions();
  const auto session = find_session(*sessions.sessions, a.session);
  if (!session) return std::unexpected("There is no session " + a.session + ".");
  // Done before anything that quotes the session's label, so a session of another project is
  // answered with only the id the agent gave.
  if (!sessions_share_scope(sessions, call.caller, *session))
    return std::unexpected("Session " + a.session + " belongs to another project.");
  // Leaves just the two kinds that the choice of vendor below tells apart; a further kind let
  // through here would be taken for codex there.
  if (session->agent != AgentKind::claude && session->agent != AgentKind::codex)
    return std::unexpected(session->label + " runs no vendor's agent.");
  const auto accounts = call.state<AccountsStore>();
  if (!accounts) return std::unexpected("There is no account " + a.account + ".");
  const Vendor vendor = session->agent == AgentKind::claude ? Vendor::claude : Vendor::codex;
  // The account is looked for among that vendor's only, and just the failure is used: the account
  // found is not needed afterwards.
  if (auto account = accounts->find_account_of_vendor(a.account, vendor); !account)
    return std::unexpected(std::move(account.error()));
  return std::unexpected(account_change_refusal(*session));
}

}  // namespace

// Reads its arguments itself because its handler gives a ToolResult, which can carry refusals
// beside the text, where the tools below give an Answer through with_arguments.
ToolResult add_repository(const ToolCallContext& call) {
  auto args = json::read_args(json_codec(json::Tag<AddRepositoryArgs>{}), call.arguments, call.name);
  if (!args) return std::unexpected(std::move(args.error()));
  return add_repository(*args, call);
}
// Each name below stands for two functions; with_arguments is given the one that takes parsed
// arguments, and the type of those arguments selects the codec.
Answer create_project(const ToolCallContext& call) { return with_arguments(call, create_project); }
Answer remove_project(const ToolCallContext& call) { return with_arguments(call, remove_project); }
Answer link_repositories(const ToolCallContext& call) { return with_arguments(call, link_repositories); }
Answer choose_account(const ToolCallContext& call) { return with_arguments(call, choose_account); }
Answer switch_account(const ToolCallContext& call) { return with_arguments(call, switch_account); }

}  // namespace tool_bodies
}  // namespace morvik::ide
