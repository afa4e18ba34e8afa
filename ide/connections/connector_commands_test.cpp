/*
 * Drives the connector commands through a Rig and checks the JSON views and sentences they answer,
 * along with the files, events and inbox cards they leave behind. Most tests mix rig.call, which
 * covers argument reading and the rebuilt view, with direct calls on rig.connections, whose
 * success sentences the commands drop. The steps within a test build on one another, so their
 * order matters.
 */
#include "ide/connections/connector_commands.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/json/read.hpp"
#include "common/json/value.hpp"
#include "ide/connection_records/connections_files.hpp"
#include "ide/connections/connections_test_support.hpp"
#include "ide/connections/connector_operations.hpp"
#include "ide/inbox/connector_asks.hpp"

namespace morvik::ide {
namespace {

using Json = nlohmann::ordered_json;
using connections_testing::Rig;

// Parses a successful answer. The error is read only when the expectation fails, and the null Json
// returned then lets the helper end without throwing on a missing value.
Json view_of(const std::expected<std::string, std::string>& answer) {
  EXPECT_TRUE(answer) << answer.error();
  return answer ? Json::parse(*answer) : Json();
}

TEST(ConnectorCommands, TheViewListsTheLibraryTheConnectionsAndTheSettingInForce) {
  Rig rig;
  // Saved as the setting for every project before the view is asked for; Shop has none of its own,
  // so this one must show, with its author and time unchanged.
  ASSERT_TRUE(save_shared_no_connectors(rig.data, NoConnectors{NoConnectorsScope::all, "Ana", 7}));
  const Json view = view_of(rig.call("connectors_view", R"({"project": "Shop"})"));
  EXPECT_EQ(view["project"], "Shop");
  ASSERT_EQ(view["library"].size(), 2u);
  // The dump is compared as text, so the order of the keys is checked too. reads and drafts are 0
  // and live is empty although board has one tool in each list: the view takes these from the
  // offer, where offered() sets none.
  EXPECT_EQ(
      view["library"][0].dump(),
      R"({"id":"board","name":"Board","publisher":"Makers","docs":"","serverName":"morvik-board","signIn":"oauth",)"
      R"("url":"https://board.example/mcp","alternatives":[],"reads":0,"drafts":0,"live":[],"unlistedAsks":true,)"
      R"("status":"current","reviewed":"","note":"","verification":"verified","says":"Board · official server by Makers"})");
  EXPECT_TRUE(view["libraryProblem"].is_null());
  EXPECT_EQ(view["connections"].dump(), "[]");
  EXPECT_EQ(view["noConnectors"].dump(), R"({"scope":"all","by":"Ana","at":7})");
  EXPECT_EQ(view["mentioned"].dump(), "[]");

  // An unknown project is an error, unlike a library that isn't running, which still yields a
  // view.
  EXPECT_EQ(rig.call("connectors_view", R"({"project": "Nope"})").error(), "There is no project called \"Nope\".");

  // With no extension host set, the stored start-up error becomes part of libraryProblem and the
  // library list is empty.
  Rig stopped(false);
  stopped.extensions->extension_host_error.set("The library's key is not a minisign public key.");
  const Json without = view_of(stopped.call("connectors_view", R"({"project": "Shop"})"));
  EXPECT_EQ(without["library"].dump(), "[]");
  EXPECT_EQ(
      without["libraryProblem"],
      "Extensions aren't running: The library's key is not a minisign public key. See Settings \u203a Extensions.");
}

TEST(ConnectorCommands, ConnectingTakesTheLibrarysEntryAndAnsweredTheNewView) {
  Rig rig;
  // The two helpers use the two accepted forms, an array and an object. The null repository of the
  // second is left out when the view writes it back.
  const Json view = view_of(rig.call(
      "connector_connect",
      R"({"project": "Shop", "connector": "board", "helpers": [["agent"], {"role": "orchestrator", "repository": null}]})"));
  ASSERT_EQ(view["connections"].size(), 1u);
  // Just the start is compared because the text goes on with addedAt, which changes from run to
  // run.
  EXPECT_PRED2(
      [](const std::string& text, const std::string& start) { return text.starts_with(start); },
      view["connections"][0].dump(),
      std::string(R"({"connector":"board","config":{"serverName":"morvik-board","mcpServer":{"type":"http",)") +
          R"("url":"https://board.example/mcp"},"read":["mcp__morvik-board__list_cards"],)" +
          R"("draft":["mcp__morvik-board__draft_note"],"live":["mcp__morvik-board__publish"],"unlistedIsLive":true},)" +
          R"("signInKind":"oauth","helpers":[{"role":"agent"},{"role":"orchestrator"}],"signIn":{"state":"unknown"},)" +
          R"("addedBy":"Ana","addedAt":)");

  // Connected already: nothing changes, the helpers given are not applied.
  const Json again =
      view_of(rig.call("connector_connect", R"({"project": "Shop", "connector": "board", "helpers": []})"));
  EXPECT_EQ(again["connections"], view["connections"]);
  // Comparing an expected with a text holds only when it has a value, so connecting twice is a
  // success. That is why the command above answered a view and not an error.
  EXPECT_EQ(connect_connector(*rig.connections, "Shop", "board", {}, "Ana"), "Board is already connected to Shop.");

  struct Refusal {
    std::string_view args;
    std::string sentence;
  };
  // These arguments are well formed; the operation itself refuses them and its sentence arrives
  // unchanged.
  for (const auto& r : std::vector<Refusal>{
           {R"({"project": "Shop", "connector": "nope", "helpers": []})", "The library offers no connector nope now."},
           {R"({"project": "Nope", "connector": "board", "helpers": []})", "There is no project called \"Nope\"."},
       }) {
    EXPECT_EQ(rig.call("connector_connect", r.args).error(), r.sentence) << r.args;
  }
  // These fail while the arguments are read, before any change runs: an entry with no role, one
  // with a third element, and a role that doesn't exist. The test fixes the start of the message
  // and leaves the reader's details open.
  for (std::string_view bad : {R"({"project": "Shop", "connector": "board", "helpers": [[]]})",
                               R"({"project": "Shop", "connector": "board", "helpers": [["agent", null, 1]]})",
                               R"({"project": "Shop", "connector": "board", "helpers": [{"role": "person"}]})"}) {
    const auto refused = rig.call("connector_connect", bad);
    ASSERT_FALSE(refused) << bad;
    EXPECT_TRUE(refused.error().starts_with("invalid args `helpers` for command `connector_connect`"))
        << refused.error();
  }

  // notes needs no sign-in, so the sentence ends here; board, connected to Lab further down, adds
  // how to sign in.
  EXPECT_EQ(*connect_connector(*rig.connections, "Shop", "notes", {}, "Ana"),
            "Notes is connected to Shop: Notes · official server by Makers. Helpers started from now on have it.");
  // An empty repository takes in the role throughout the project, "the orchestrators", while a
  // given one narrows it to "the agents in /src/shop".
  EXPECT_EQ(*set_connector_helpers(*rig.connections, "Shop", "board",
                                   {{HelperRole::orchestrator, {}}, {HelperRole::agent, "/src/shop"}}),
            "board in Shop is now for the orchestrators and the agents in /src/shop; each has it from its next start.");
  EXPECT_EQ(set_connector_helpers(*rig.connections, "Shop", "zzz", {}).error(), "zzz is not connected to Shop.");
  const Session helper = rig.helper("s-help");
  EXPECT_EQ(*record_connector_sign_in(*rig.connections, helper, "Shop", "notes", SignInState::signed_in),
            "notes is signed in, as Helper: shop saw it.");
  EXPECT_EQ(*record_connector_sign_in(*rig.connections, helper, "Shop", "notes", SignInState::needs_sign_in),
            "notes needs signing in: in a helper that has it, type /mcp, choose morvik-notes, Authenticate.");
  // notes was connected after board and so stands at index 1. The record keeps the session's id,
  // s-help, while the sentence shows a readable name.
  EXPECT_EQ(read_project_connections(rig.data, "Shop").connections[1].sign_in.by, "s-help");
  EXPECT_EQ(
      *connect_connector(*rig.connections, "Lab", "board", {}, "Ana"),
      "Board is connected to Lab: Board · official server by Makers. Helpers started from now on have it. Each "
      "helper signs in with Board's own page the first time: in it, type /mcp, choose morvik-board, Authenticate.");

  const Json removed = view_of(rig.call("connector_remove", R"({"project": "Shop", "connector": "board"})"));
  ASSERT_EQ(removed["connections"].size(), 1u);
  EXPECT_EQ(removed["connections"][0]["connector"], "notes");
  // Removing twice is an error, whereas connecting twice is not.
  EXPECT_EQ(rig.call("connector_remove", R"({"project": "Shop", "connector": "board"})").error(),
            "board is not connected to Shop.");
}

TEST(ConnectorCommands, AConnectorTheLibraryWithdrewIsMarkedRevokedOnceAndReplacedWhenConnectedAgain) {
  Rig rig;
  // notes is connected first here, so it is at 0 among the connections although it is at 1 in the
  // library's index.
  ASSERT_TRUE(connect_connector(*rig.connections, "Shop", "notes", {}, "Ana"));
  ASSERT_TRUE(connect_connector(*rig.connections, "Shop", "board", {}, "Ana"));
  // Changes the offer in place; the connection learns of it when the next view is built.
  rig.library->connector_index->connectors[1].offer.status = "withdrawn";

  const Json view = view_of(rig.call("connectors_view", R"({"project": "Shop"})"));
  // The connection stays in the list with its mark and reason, while the offer itself is gone from
  // the library list, which shrinks to one.
  EXPECT_EQ(view["connections"][0]["revoked"]["why"], "Notes was withdrawn by the library, so it is not offered.");
  EXPECT_FALSE(view["connections"][1].contains("revoked"));
  EXPECT_EQ(view["library"].size(), 1u);
  (void)rig.call("connectors_view", R"({"project": "Shop"})");
  // Two views were built since the withdrawal, and the event must come from the first alone.
  std::size_t revoked_events = 0;
  for (const Event& e : rig.events->recent()) {
    if (e.kind != "connector-revoked") continue;
    ++revoked_events;
    EXPECT_EQ(e.summary,
              "notes was taken out of Shop: Notes was withdrawn by the library, so it is not offered. Helpers started "
              "from now on do not have it; any running keep it until they next start.");
    EXPECT_EQ(e.project, "Shop");
    EXPECT_EQ(e.payload, R"({"connector":"notes"})");
  }
  EXPECT_EQ(revoked_events, 1u) << "a mark is set once";

  // Offering the connector again does not lift the mark by itself in this test; connecting again
  // is what replaces the entry.
  rig.library->connector_index->connectors[1].offer.status = "current";
  const Json again =
      view_of(rig.call("connector_connect", R"({"project": "Shop", "connector": "notes", "helpers": []})"));
  ASSERT_EQ(again["connections"].size(), 2u);
  // The revoked entry is dropped and the new one goes to the end, so notes moves from 0 to 1. A
  // connection without a mark would have been left as it was.
  EXPECT_EQ(again["connections"][0]["connector"], "board");
  EXPECT_EQ(again["connections"][1]["connector"], "notes");
  EXPECT_FALSE(again["connections"][1].contains("revoked"));

  // An index that offers nothing at all withdraws everything, each with the library's own reason.
  rig.library->connector_index->connectors.clear();
  const Json emptied = view_of(rig.call("connectors_view", R"({"project": "Shop"})"));
  // An offer missing from the index has a different sentence from one that is present with the
  // status "withdrawn".
  EXPECT_EQ(emptied["connections"][0]["revoked"]["why"], "The library offers no connector board.");
  // Without an index nothing is revoked.
  rig.library->connector_index.reset();
  ASSERT_TRUE(
      connect_connector(*rig.connections, "Lab", "board", {}, "Ana").error().starts_with("The library offers no"));
}

TEST(ConnectorCommands, TheNoConnectorsSettingIsTheProjectsOwnOrTheOneForEveryProject) {
  Rig rig;
  ASSERT_TRUE(connect_connector(*rig.connections, "Shop", "board", {}, "Ana"));
  ASSERT_TRUE(connect_connector(*rig.connections, "Shop", "notes", {}, "Ana"));
  // The setting stops suggestions only: both connections remain, and the sentence counts them.
  EXPECT_EQ(*set_no_connectors(*rig.connections, "Shop", NoConnectorsChange::project, "Ana"),
            "No connectors are suggested in Shop from now on. The 2 connection(s) already made stay until you say "
            "otherwise.");
  // A setting for one project must not touch the file shared by all of them.
  EXPECT_FALSE(std::filesystem::exists(rig.data / "connections" / "_all.json"));
  const Json off = view_of(rig.call("no_connectors_set", R"({"project": "Shop", "scope": null})"));
  EXPECT_TRUE(off["noConnectors"].is_null());
  EXPECT_FALSE(std::filesystem::exists(rig.data / "connections" / "_all.json")) << "off leaves it uncreated";

  // Set through Lab with the scope "all", it must also be in force in Shop, as the next check
  // shows.
  const Json all = view_of(rig.call("no_connectors_set", R"({"project": "Lab", "scope": "all"})"));
  EXPECT_EQ(all["noConnectors"]["scope"], "all");
  EXPECT_EQ(view_of(rig.call("connectors_view", R"({"project": "Shop"})"))["noConnectors"]["scope"], "all");
  // The scope may also be written as an object with a null value. The project's own setting goes
  // before the shared one, which is still "all" at this point.
  EXPECT_EQ(view_of(rig.call("no_connectors_set",
                             R"({"project": "Shop", "scope": {"project": null}})"))["noConnectors"]["scope"],
            "project");
  EXPECT_EQ(*set_no_connectors(*rig.connections, "Shop", NoConnectorsChange::off, "Ana"),
            "Connectors can be suggested in Shop again.");
  // Switching off from Shop clears the shared setting as well. A file that exists is kept and
  // holds null, whereas above, where none existed, none was created.
  EXPECT_EQ(testing::read_file(rig.data / "connections" / "_all.json"), "null\n");

  // "off" is not a scope; the setting is switched off with null, and the message lists the two
  // accepted words.
  const auto refused = rig.call("no_connectors_set", R"({"project": "Shop", "scope": "off"})");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "invalid args `scope` for command `no_connectors_set`: unknown variant `off`, expected `project` or `all`");
}

TEST(ConnectorCommands, PendingAsksListThoseOfRunningHelpersAndCloseThoseOfEndedOnes) {
  Rig rig;
  const Session running = rig.helper("s-run");
  const Session ended = rig.helper("s-ended");
  // Neither session has an open ask yet, so each of these calls opens one.
  ASSERT_TRUE(update_open_card_text(*rig.inbox, ended, "first"));
  ASSERT_TRUE(update_open_card_text(*rig.inbox, running, "waits"));
  Session ended_again = ended;
  // The copy has the same id, so the open ask is found by its session and given the new words; no
  // second card appears.
  ASSERT_TRUE(update_open_card_text(*rig.inbox, ended_again, "second wording"));
  // This changes the session registry alone. The ask remains open until the listing below finds
  // its helper ended and closes it.
  mark_session_ended(*rig.sessions, "s-ended", 0);

  const Json listed = view_of(rig.call("connector_pending_asks", "{}"));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["fromSession"], "s-run");
  EXPECT_EQ(listed[0]["question"], "waits");
  EXPECT_EQ(listed[0]["kind"], "waiting");
  const auto cards = inbox_items_sorted(*rig.inbox);
  ASSERT_EQ(cards.size(), 2u) << "one ask per session, re-worded";
  // Inbox order: the open ask first, the closed one after it.
  EXPECT_EQ(cards[1].question, "second wording");
  EXPECT_EQ(cards[1].answer, "No longer waiting: the helper ended.");
  // A second listing gives the same result: the closed ask stays out and the running helper's ask
  // is still there.
  EXPECT_EQ(view_of(rig.call("connector_pending_asks", "{}")).size(), 1u);

  // The inbox file holds what the cards hold.
  const auto reloaded = load_inbox(rig.data / "inbox.jsonl");
  // Reading the file afresh must give two cards, even though one was re-worded and answered after
  // it was first written.
  EXPECT_EQ(inbox_items_sorted(*reloaded).size(), 2u);
}

}  // namespace
}  // namespace morvik::ide

namespace morvik::ide {
namespace {

TEST(ConnectorToolArguments, HelpersAreReadAsObjectsOrArrays) {
  struct Helpers {
    std::string_view helpers;
    // No value here means that reading the helpers must fail.
    std::optional<std::string> read;  // as the tools write them back
  };
  // The array form is role, then an optional repository, and the role may be a word or an object
  // with a null value. The unknown key x is ignored. Refused are an empty entry, a third element,
  // a repeated key, a missing role, and a bare word in place of the list.
  for (const auto& h : std::vector<Helpers>{{R"([])", "[]"},
                                            {R"([["agent"], {"role": "orchestrator", "repository": null, "x": 1}])",
                                             R"([{"role":"agent"},{"role":"orchestrator"}])"},
                                            {R"([["agent", "/src/shop"], {"role": {"orchestrator": null}}])",
                                             R"([{"role":"agent","repository":"/src/shop"},{"role":"orchestrator"}])"},
                                            {R"([[]])", std::nullopt},
                                            {R"([["agent", null, 3]])", std::nullopt},
                                            {R"([{"role": "agent", "role": "agent"}])", std::nullopt},
                                            {R"([{"repository": "/x"}])", std::nullopt},
                                            {R"("agent")", std::nullopt}}) {
    // Each row has to be well-formed JSON, for the refusals tested here are those of read_value,
    // not of the parser.
    const auto doc = json::parse(h.helpers);
    const auto read = json::read_value<std::vector<HelperArgument>>(doc->root());
    if (h.read) {
      ASSERT_TRUE(read) << h.helpers;
      // Writing the helpers back brings both input forms to one object form, with the repository
      // left out when it is empty.
      EXPECT_EQ(connector_entries_values(helpers_of(*read)), *h.read) << h.helpers;
    } else {
      EXPECT_FALSE(read) << h.helpers;
    }
  }
}

}  // namespace
}  // namespace morvik::ide
