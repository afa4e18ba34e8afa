// The connector tools: an agent reads and looks after its project's connectors. Connecting is the
// person's: connector_connect only proposes it, and the person's Approve runs
// connector_connect_approved.
#include <chrono>
#include <cstdio>

#include "common/clock.hpp"
#include "common/json/read.hpp"
#include "common/json/value.hpp"
#include "common/text/ascii.hpp"
#include "common/text/unicode.hpp"
#include "ide/connection_records/connections_files.hpp"
#include "ide/connections/connections_context.hpp"
#include "ide/connections/connector_operations.hpp"
#include "ide/extensions/connector_catalog.hpp"
#include "ide/extensions/library_start.hpp"
#include "ide/inbox/approval_card.hpp"
#include "ide/inbox/inbox_store.hpp"
#include "ide/mcp/tool_bodies.hpp"
#include "ide/projects/person.hpp"

namespace morvik::ide {
namespace {

using namespace tool_bodies;

// The connector tools' arguments, one record for all seven; each tool checks the ones it takes.
struct ConnectorToolArgs {
  std::optional<std::string> project;
  std::optional<std::string> scope;
  std::optional<std::string> mentioned;
  std::optional<std::string> state;
  // Holds either the id or the refusal text. A missing or unusable id does not fail the whole
  // record, so `connectors` and no_connectors work without one, and the tools that need it return
  // the stored text themselves.
  std::expected<std::string, std::string> connector;
  // Two layers: the outer one holds a refusal when the value is malformed, the inner one is empty
  // when the list is absent or null. An empty list is a value of its own and means no helper at
  // all.
  Checked<std::vector<HelperArgument>> helpers;  // none: one agent helper
};
// The texts given to refusal() are what `connector` and `helpers` hold after a bad value; tools
// hand them to the agent word for word.
const json::Record<ConnectorToolArgs>& json_codec(json::Tag<ConnectorToolArgs>) {
  using A = ConnectorToolArgs;
  static const auto codec =
      tool_arguments<A>("ConnectorToolArgs")
          .field("project", &A::project, json::lenient | json::optional)
          .field("scope", &A::scope, json::lenient | json::optional)
          .field("mentioned", &A::mentioned, json::lenient | json::optional)
          .field("state", &A::state, json::lenient | json::optional)
          .field("connector", &A::connector, k_text)
          .refusal("`connector` is required: its id, as `connectors` lists it.")
          .field("helpers", &A::helpers, json::defaulted)
          .refusal(R"(`helpers` is a list of { role: "orchestrator" or "agent", repository?: its path }.)");
  return codec;
}

// Turns the argument into helpers in three ways: a malformed value gives its refusal, an absent or
// null one gives a single agent helper with no repository, and a list is converted by helpers_of,
// so [] stays empty.
std::expected<std::vector<Helper>, std::string> helpers_asked(const ConnectorToolArgs& a) {
  if (!a.helpers) return std::unexpected(a.helpers.error());
  if (!*a.helpers) return std::vector<Helper>{Helper{HelperRole::agent, std::nullopt}};
  return helpers_of(**a.helpers);
}

// Formats seconds since the Unix epoch as a UTC date. Flooring to days drops the time of day:
// 1700000000 gives "2023-11-14".
std::string utc_date(std::uint64_t at) {
  using namespace std::chrono;
  const year_month_day date{floor<days>(sys_seconds{seconds(at)})};
  // A date with a four-digit year takes ten characters and the terminator; snprintf cuts off
  // anything beyond the array.
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()));
  return text;
}

// The form in which mentions are compared: " Figma boards " and "figma BOARDS" both become "figma
// boards". Only ASCII letters are folded, so words that differ in the case of an accented letter
// count as different.
std::string folded(std::string_view text) { return text::ascii_lower(text::trim_white_space(text)); }

// Handles the person's setting first and the mention second; either may come alone, and the answer
// joins one sentence for each.
Answer no_connectors_tool(const ConnectorToolArgs& a, const ToolCallContext& call, const std::string& project) {
  std::optional<NoConnectorsChange> scope;
  if (const auto& given = a.scope) {
    // The words are matched exactly, so "Project" with a capital is refused.
    if (*given == "project")
      scope = NoConnectorsChange::project;
    else if (*given == "all")
      scope = NoConnectorsChange::all;
    else if (*given == "off")
      scope = NoConnectorsChange::off;
    else
      return std::unexpected(std::string("`scope` is \"project\", \"all\" or \"off\", as the person said it."));
  }
  const auto& mentioned = a.mentioned;
  if (!scope && !mentioned)
    return std::unexpected(std::string(
        "Give `scope` (the person's no connectors: \"project\", \"all\" or \"off\"), `mentioned` (what you told them "
        "cannot be done here), or both."));
  std::vector<std::string> lines;
  if (scope) {
    // The context is dereferenced unchecked because connector_tool has already refused the call
    // when there is none; keep that check ahead of any new path to here.
    auto set =
        set_no_connectors(*call.state<ConnectionsContext>(), project, *scope, read_person(call.data_folder()).name);
    if (!set) return std::unexpected(std::move(set.error()));
    lines.push_back(std::move(*set));
  }
  if (mentioned) {
    const std::string words(text::trim_white_space(*mentioned));
    if (words.empty()) return std::unexpected(std::string("`mentioned` says what was mentioned, in a few words."));
    // Read after the scope has been set, so the record saved below is not older than that change.
    Connections record = read_project_connections(call.data_folder(), project);
    // A repeat is refused with the wording and date of the first mention, so the agent learns what
    // was said and when. Nothing is added in that case.
    for (const Mention& mention : record.mentioned)
      if (folded(mention.what) == folded(words))
        return std::unexpected("Already said once, on " + utc_date(mention.at) + ": \"" + mention.what +
                               "\". Don't say it again; keep guiding inside the IDE.");
    // The trimmed words keep their own case; folding is for comparison only. The time is in
    // seconds, as utc_date expects.
    record.mentioned.push_back(Mention{.what = words, .at = now_secs(), .by = call.caller.id});
    if (auto saved = save_project_connections(call.data_folder(), record); !saved)
      return std::unexpected(std::move(saved.error()));
    lines.push_back("Kept: \"" + words + "\" was said once in " + project + ". It will not be said again.");
  }
  std::string answer;
  for (const std::string& line : lines) answer += (answer.empty() ? "" : " ") + line;
  return answer;
}

// Connects nothing itself: it looks up the offer, words a question for the person and puts an
// approval card in the inbox. Every check comes before the card is added, so a refused proposal
// never reaches the person.
Answer connector_connect_tool(const ConnectorToolArgs& a, const ToolCallContext& call, const std::string& project) {
  const auto& connector = a.connector;
  if (!connector) return std::unexpected(connector.error());
  // Any setting that applies to the project ends the proposal here, before the library is
  // consulted; its scope only changes the wording.
  if (const auto setting = connections_for_project(call.data_folder(), project))
    return std::unexpected("The person said no connectors for " +
                           std::string(setting->scope == NoConnectorsScope::all ? "every project" : "this project") +
                           ". Suggest none; if they ask for one themselves, they turn that off in the Connections "
                           "panel, or say so and you call no_connectors with scope \"off\".");
  auto host = running_extension_host(call.state<ExtensionsStore>().get());
  if (!host) return std::unexpected(std::move(host.error()));
  std::optional<ConnectorOffer> offer;
  // The first offer with the id wins. The loop variable is a mutable reference so that the entry
  // can be moved out, and the loop ends right after the move.
  for (ConnectorOffer& entry : library_catalog_entries(**host)) {
    if (entry.id != *connector) continue;
    offer = std::move(entry);
    break;
  }
  if (!offer)
    return std::unexpected("The library offers no connector " + *connector + " now; `connectors` lists what it does.");
  auto helpers = helpers_asked(a);
  if (!helpers) return std::unexpected(std::move(helpers.error()));
  const std::string question =
      "Connect " + offer->name + " to " + project + ", for " + connector_reach_phrase(*helpers) + "? " + offer->says;
  // These arguments come back through this file's record when the person approves, so the keys
  // must match its field names. The project and helpers are written out as resolved now: a
  // proposal that named no helpers already carries the one agent, and the approval does what the
  // question said.
  const std::string arguments = "{\"project\":" + json::write_text(project) +
                                ",\"connector\":" + json::write_text(*connector) +
                                ",\"helpers\":" + connector_entries_values(*helpers) + "}";
  const auto inbox = call.state<InboxStore>();
  if (!inbox) return std::unexpected(std::string("the inbox is unavailable"));
  // The card names connector_connect_approved as the tool to run, which connector_tool below
  // handles; renaming it in one place only would leave the approval without a tool.
  auto card = add_approval_card(
      *inbox, call.caller,
      ActionOffer{"connector.connect", question, "connector_connect_approved", json::Raw{arguments}, "morvik"},
      now_secs());
  if (!card) return std::unexpected(std::move(card.error()));
  return "Proposed to the person (" + card->id + "): " + question +
         " Nothing is connected until they tap Approve; their answer arrives in your input beginning with [from the "
         "person].";
}

}  // namespace

namespace tool_bodies {
namespace {

// One body serves all seven tools and branches on the name of the call. The connections and the
// project are settled first because every branch needs them; after that, the order of the branches
// decides which arguments are checked.
Answer connector_tool(const ConnectorToolArgs& a, const ToolCallContext& call) {
  const auto connections = call.state<ConnectionsContext>();
  if (!connections) return std::unexpected(std::string("the connections are unavailable"));
  auto found = session_project(call.scope(), a.project);
  if (!found) return std::unexpected(std::move(found.error()));
  const std::string project = found->name;
  const std::string_view name = call.name;
  if (name == "connectors") {
    auto view = resolve_connector(*connections, project);
    if (!view) return std::unexpected(std::move(view.error()));
    return json::write_text(*view, json::Layout::pretty);
  }
  // These two come before the shared connector check: no_connectors takes no connector, and
  // connector_connect checks its own.
  if (name == "no_connectors") return no_connectors_tool(a, call, project);
  if (name == "connector_connect") return connector_connect_tool(a, call, project);
  const auto& connector = a.connector;
  if (name == "connector_signin") {
    const auto& state = a.state;
    // An absent state equals neither word and is refused too, so the dereference below has a
    // value.
    if (state != "signed-in" && state != "needs-sign-in")
      return std::unexpected(
          std::string("`state` is \"signed-in\" or \"needs-sign-in\", as the helper's /mcp shows it."));
    if (!connector) return std::unexpected(connector.error());
    return record_connector_sign_in(*connections, call.caller, project, *connector,
                                    *state == "signed-in" ? SignInState::signed_in : SignInState::needs_sign_in);
  }
  if (!connector) return std::unexpected(connector.error());
  // Removal returns before the helpers are read, so a malformed `helpers` does not stop it.
  if (name == "connector_remove") return disconnect_connector(*connections, project, *connector);
  // The remaining tools replace or set the helpers. Leaving them out of connector_helpers
  // therefore means one agent, not "keep what is there".
  auto helpers = helpers_asked(a);
  if (!helpers) return std::unexpected(std::move(helpers.error()));
  if (name == "connector_helpers") return set_connector_helpers(*connections, project, *connector, std::move(*helpers));
  // Reached through the person's Approve, so the connection is made under the person's name and
  // not the calling session's.
  if (name == "connector_connect_approved")
    return connect_connector(*connections, project, *connector, std::move(*helpers), person_name(call.data_folder()));
  // Answers a name that was routed here but matches none of the branches.
  return std::unexpected(unknown_tool_text(name));
}

}  // namespace

Answer connector_tool(const ToolCallContext& call) { return with_arguments(call, connector_tool); }

}  // namespace tool_bodies

}  // namespace morvik::ide
