// Approving a card carries out what it proposes once, and refuses what it must not do.

#include "ide/inbox/approval.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "extensions-host/host_test_support.hpp"
#include "extensions-model/install/installed.hpp"
#include "ide/actions/action_runs.hpp"
#include "ide/app/app_test_support.hpp"
#include "ide/app/feature_wiring.hpp"
#include "ide/app/main_state_test_support.hpp"
#include "ide/app/snapshots.hpp"
#include "ide/board/board_store.hpp"
#include "ide/extensions/library_start.hpp"
#include "ide/inbox/card_updates.hpp"
#include "ide/inbox/inbox_commands.hpp"
#include "ide/inbox/inbox_reach.hpp"
#include "ide/projects/project_edits.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/sessions/message_queue.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
// Named, so the helpers below stay apart from those of other tests built in one unit with them.
namespace approval_test {
namespace {

// Gives each test its own desk with an inbox, projects and board loaded from the desk's data
// folder. A test raises a card with raise, passes its id to approve_card or decline_card through a
// reach made from main, then reads the stores to see what was done.
struct ApprovalRig {
  test::MainStateRig desk;
  // Bound to the state that desk owns, so desk has to be declared first: members are initialised
  // in the order they are declared.
  MainState& main = *desk.main;
  std::shared_ptr<StateRegistry> states;

  ApprovalRig() {
    // The stores are in place before the state is registered and the inbox hooks are filled, so
    // neither step meets a rig without its inbox, projects or board.
    main.inbox = load_inbox(desk.dir / "data" / "inbox.jsonl");
    main.projects = ProjectsStore::load(desk.dir / "data");
    // The context gets the store just loaded and the same data folder, so a project edit made
    // through it works on the rig's own projects.
    main.projects_context.store = main.projects;
    main.projects_context.data_folder = desk.dir / "data";
    main.board = load_board(desk.dir / "data" / "board.jsonl");
    states = test::registered_states(desk.main);
    fill_inbox_hooks(desk.main, states);
  }

  // Puts an open card in the inbox and returns its id. A change decides the kind before a payload
  // does, and a card with neither is a plain question. The asking session is not set here; a test
  // that needs one sets from_session afterwards with change_inbox_card.
  std::string raise(std::optional<StoredChange> change, std::optional<Payload> payload = std::nullopt) {
    Stored card;
    // The number is used and then raised: with next_number at 7 this card is q7 and the following
    // one q8, so two cards of one rig do not share an id.
    card.id = "q" + std::to_string(main.inbox->next_number++);
    card.kind = change ? "change" : payload ? "action" : "question";
    card.question = "May I?";
    card.from_label = "Helper 1";
    card.change = std::move(change);
    card.payload = std::move(payload);
    card.asked_at = 1;
    return push_inbox_card(*main.inbox, std::move(card))->id;
  }
};

// The project field is Atlas whatever name is given. For a "project" change the name decides what
// is created: change_of("project", "Borealis") makes Borealis, although its project field still
// says Atlas.
StoredChange change_of(std::string act, std::string name = "Atlas") {
  StoredChange change;
  change.action = std::move(act);
  change.name = std::move(name);
  change.project = "Atlas";
  return change;
}

TEST(Approval, RefusesWhatItMustNotCarryOutAndLeavesTheCardOpen) {
  ApprovalRig rig;
  // The offer claims to be the IDE's own and names a tool, but its action is not in the catalogue.
  // The refusal shows that the tool's name alone is not enough to get it run.
  ActionOffer own{.action = "no.such.action", .plain = "Do a thing", .tool = "add_repository", .from = "morvik"};
  const struct {
    std::optional<StoredChange> change;
    std::optional<Payload> payload;
    std::string refusal;
  } cases[] = {
      {std::nullopt, std::nullopt, "That is not a proposed change."},
      {change_of("rewind"), std::nullopt,
       "Going back is the person's own act: open Rewind and choose the checkpoint there."},
      // An act word the IDE does not know is never read as taking a repository out.
      {change_of("Remove "), std::nullopt, "“Remove ” is not a change the IDE knows, so nothing was done."},
      {change_of("switch"), std::nullopt, "Choose the account to carry on as."},
      // Carrying an agent on as another account is the sessions' to refuse, in their own words.
      {[] {
         // The session to carry on travels in path and the account in account. With both filled
         // in, the request gets past "Choose the account" and reaches the sessions, whose refusal
         // names s-9.
         StoredChange c = change_of("switch");
         c.path = "s-9";
         c.account = "claude-2";
         return c;
       }(),
       std::nullopt, "There is no session s-9."},
      {std::nullopt, Payload{own}, "“Do a thing” is not one of the IDE's own actions, so nothing was run."},
      {std::nullopt, Payload{InstallOffer{}},
       "Extensions aren't running: the extension host has not started. See Settings \u203a Extensions."},
  };
  // All cases share one rig, which works because a refused card changes nothing and each turn
  // raises a card with a new id.
  for (const auto& c : cases) {
    const std::string id = rig.raise(c.change, c.payload);
    const auto approved = approve_card(*make_inbox_reach(rig.main.shared()), id, "");
    // This has to stop the test, because reading error() from a result that holds a value is
    // undefined.
    ASSERT_FALSE(approved) << c.refusal;
    EXPECT_EQ(approved.error(), c.refusal);
    // An empty answer is what keeps a card open, so the person can still decide on it after the
    // refusal.
    EXPECT_FALSE(find_inbox_card(*rig.main.inbox, id)->answer) << c.refusal;
  }
}

// A running extension host over `folder`, as the rig's extensions' state holds it.
std::shared_ptr<DesktopExtensionHost> attach_extension_host(ApprovalRig& rig, const std::filesystem::path& folder) {
  rig.main.extensions->folder = folder;
  // A rig has a host after this call and not before. The InstallOffer case in the refusal test
  // relies on that: it skips this call and expects to hear that the host has not started.
  auto host = std::make_shared<DesktopExtensionHost>(folder, built_in_library_settings(),
                                                     std::make_shared<extensions::testing::RecordingServices>());
  rig.main.extensions->extension_host.set(host);
  return host;
}

// A pack shown on an install card: checked from its folder and kept aside in the staging folder.
InstallOffer shown_install(const extensions::ExtensionHost& host, const std::filesystem::path& source,
                           const std::string& permissions = "{}") {
  // The permissions are spliced in as raw JSON, so a caller has to pass a complete object; the
  // default "{}" asks for nothing.
  const std::string manifest =
      R"({"id":"morvik.notes","name":"Notes","publisher":"morvik","version":"1.0.0","ide_api":"^0.1",)"
      R"("kind":["pack"],"permissions":)" +
      permissions + R"(,"contributes":{},"assets":["readme.txt"]})";
  morvik::testing::write_file(source / "manifest.json", manifest);
  morvik::testing::write_file(source / "readme.txt", "notes");
  // The check reads the folder, so both files have to be written first. Its pack_hash then names
  // the staging folder and is the key by which the offer is looked up.
  const auto pack = extensions::component_check(source, host.profile());
  EXPECT_TRUE(pack) << "the pack is refused: " << pack.error();
  const auto staged = *extensions::staged_content_path(host.extensions_folder(), pack->pack_hash);
  // The staged copy gets the same bytes as the source. A copy that differed would no longer be the
  // pack whose hash names the folder.
  morvik::testing::write_file(staged / "manifest.json", manifest);
  morvik::testing::write_file(staged / "readme.txt", "notes");
  const auto offer = extensions::offer_for_shown_pack(host.extensions_folder(), host.profile(), host.desktop_checks(),
                                                      {}, pack->pack_hash);
  // The card is filled from the offer and not from the manifest text above, so it holds what the
  // host would show, with each ask copied to a permission in the offer's order.
  InstallOffer card{offer->manifest, offer->content_hash, {}, offer->installed_version, offer->changes_in_words};
  for (const auto& ask : offer->asks) card.permissions.push_back({ask.permission, ask.scope, ask.why});
  return card;
}

TEST(Approval, AnInstallCardInstallsThePackItShowedOnce) {
  ApprovalRig rig;
  const auto folder = rig.desk.dir / "data" / "extensions";
  const auto host = attach_extension_host(rig, folder);
  // The asking session has to exist for the later check to mean anything: that no words wait for
  // o1 says little if there is no o1 to send them to.
  ASSERT_TRUE(register_session(*rig.main.sessions,
                               Session{.id = "o1", .role = SessionRole::orchestrator, .label = "Orchestrator"}));
  const std::string id = rig.raise(std::nullopt, Payload{shown_install(*host, rig.desk.dir / "pack")});
  ASSERT_TRUE(change_inbox_card(*rig.main.inbox, id, [](Stored& card) { card.from_session = "o1"; }));

  const auto approved = approve_card(*make_inbox_reach(rig.main.shared()), id, "");
  ASSERT_TRUE(approved) << approved.error();
  EXPECT_EQ(approved->answer, "Installed Notes 1.0.0. It asks to be allowed nothing.");
  EXPECT_TRUE(pending_session_words(*rig.desk.context, "o1").empty()) << "the install's answer is the person's alone";
  // Reading the file back shows that the pack's content reached the extension's own folder, which
  // the answer's words alone would not prove.
  EXPECT_EQ(morvik::testing::read_file(folder / "morvik.notes" / "files" / "readme.txt"), "notes");
  EXPECT_EQ(approve_card(*make_inbox_reach(rig.main.shared()), id, "").error(), "That has already been answered.");

  // A second card for the same pack, answered after the first installed it, finds nothing kept.
  const std::string late = rig.raise(std::nullopt, find_inbox_card(*rig.main.inbox, id)->payload);
  // The late card has its own id and no answer, so it is not refused as already answered. What
  // stops it is that the first install left no kept pack behind.
  EXPECT_EQ(approve_card(*make_inbox_reach(rig.main.shared()), late, "").error(),
            "What was shown is no longer kept aside (it was answered already, or cleared when the IDE opened). Choose "
            "it again.");
  EXPECT_FALSE(find_inbox_card(*rig.main.inbox, late)->answer);
}

// The pack kept for a card is read again when the card is approved: a card that no longer says what
// that pack is, or a pack changed since, installs nothing and the card stays open.
TEST(Approval, AnInstallCardThatNoLongerMatchesItsKeptPackInstallsNothing) {
  const std::string not_shown =
      "Notes is not what this card showed any more, so nothing was installed. Choose it again to see what it is now.";
  // The first three cases alter the card and leave the kept files as they were; the last leaves
  // the card and alters a file. The two kinds get different refusals, so the person learns which
  // side changed.
  const struct {
    std::string_view what;
    std::function<void(InstallOffer&, const std::filesystem::path& staged)> change;
    std::string refusal;
  } cases[] = {
      {"another version", [](InstallOffer& card, const auto&) { card.manifest.version = "1.0.1"; }, not_shown},
      {"another id", [](InstallOffer& card, const auto&) { card.manifest.id = "morvik.other"; }, not_shown},
      {"a permission more",
       [](InstallOffer& card, const auto&) {
         card.permissions.push_back({"project:read", {}, "to read"});
       },
       not_shown},
      {"the pack edited",
       [](InstallOffer&, const std::filesystem::path& staged) {
         // The folder is still named by the old hash while its content has changed, which is how
         // the edit can be noticed when the pack is read again.
         morvik::testing::write_file(staged / "readme.txt", "edited after it was shown");
       },
       "The pack changed after it was shown to you, so nothing was installed. Choose it again to see what it is "
       "now."},
  };
  for (const auto& c : cases) {
    // Every case gets a new rig and data folder, so a pack kept or altered in one cannot decide
    // the outcome of the next.
    ApprovalRig rig;
    const auto folder = rig.desk.dir / "data" / "extensions";
    const auto host = attach_extension_host(rig, folder);
    InstallOffer card = shown_install(*host, rig.desk.dir / "pack");
    // The change is made before the card is raised, because Payload{card} takes a copy; altering
    // the local card afterwards would not reach the inbox.
    c.change(card, *extensions::staged_content_path(folder, card.content_hash));
    const std::string id = rig.raise(std::nullopt, Payload{card});
    const auto approved = approve_card(*make_inbox_reach(rig.main.shared()), id, "");
    ASSERT_FALSE(approved) << c.what;
    EXPECT_EQ(approved.error(), c.refusal) << c.what;
    EXPECT_FALSE(find_inbox_card(*rig.main.inbox, id)->answer) << c.what;
    // The extension's folder is named after its manifest id, so its absence shows that no part of
    // the pack was installed before the refusal.
    EXPECT_FALSE(std::filesystem::exists(folder / "morvik.notes")) << c.what;
  }
  // The card's permissions in another order, one named twice, are still what was shown.
  ApprovalRig rig;
  const auto folder = rig.desk.dir / "data" / "extensions";
  const auto host = attach_extension_host(rig, folder);
  InstallOffer card =
      shown_install(*host, rig.desk.dir / "pack",
                    R"({"actions:register":{"why":"to add its actions"},"project:read":{"why":"to read the notes"}})");
  // The reordering below needs two different permissions; with fewer, reversing would change
  // nothing and the test would pass without proving anything.
  ASSERT_EQ(card.permissions.size(), 2u);
  std::ranges::reverse(card.permissions);
  const auto again = card.permissions.front();
  // If the offer listed A and B, the card now says B, A, B. It asks for the same set, so approval
  // must compare what is asked and not the order or the count.
  card.permissions.push_back(again);
  const std::string id = rig.raise(std::nullopt, Payload{card});
  const auto approved = approve_card(*make_inbox_reach(rig.main.shared()), id, "");
  EXPECT_TRUE(approved) << approved.error();
}

TEST(Approval, DecliningAnInstallCardDiscardsThePackItKeptAside) {
  ApprovalRig rig;
  const auto folder = rig.desk.dir / "data" / "extensions";
  const auto host = attach_extension_host(rig, folder);
  const InstallOffer shown = shown_install(*host, rig.desk.dir / "pack");
  const std::string id = rig.raise(std::nullopt, Payload{shown});
  // Checked before the decline, so that the missing folder afterwards is the decline's doing and
  // not a pack that was never kept.
  ASSERT_TRUE(std::filesystem::exists(*extensions::staged_content_path(folder, shown.content_hash)));
  ASSERT_TRUE(decline_card(*make_inbox_reach(rig.main.shared()), id, "not now"));
  // The whole staging folder is expected to be gone, not just this pack's part of it, since this
  // was the one pack kept there.
  EXPECT_FALSE(std::filesystem::exists(folder / ".staged"));
  EXPECT_FALSE(std::filesystem::exists(folder / "morvik.notes"));
}

TEST(Approval, AnOwnActionRunsTheToolTheCatalogueNamesNotTheStoredOneForTheSessionThatAsked) {
  ApprovalRig rig;
  // An own action runs for the session that asked, so h1 has to be registered and live when the
  // card is approved.
  ASSERT_TRUE(
      register_session(*rig.main.sessions, Session{.id = "h1", .role = SessionRole::agent, .label = "Helper 1"}));
  // The stored line was changed to name another tool; the catalogue's tool is the one run.
  const std::string id = rig.raise(
      std::nullopt, Payload{ActionOffer{
                        .action = "board.read", .plain = "Read the board", .tool = "stop_session", .from = "morvik"}});
  ASSERT_TRUE(change_inbox_card(*rig.main.inbox, id, [](Stored& card) { card.from_session = "h1"; }));
  const auto approved = approve_card(*make_inbox_reach(rig.main.shared()), id, "");
  ASSERT_TRUE(approved) << approved.error();
  // The words after the action's name come from the tool that ran. They are an answer about the
  // board, so it was board.read's tool and not the stored stop_session.
  EXPECT_EQ(approved->answer, "Approved: Read the board. The work given to you is empty.");

  // A request whose asker has ended runs nothing, and its card stays open.
  mark_session_ended(*rig.main.sessions, "h1", 0);
  // This card names board_read as its tool, so the ended session is the one thing left that can
  // cause the refusal.
  const std::string again = rig.raise(
      std::nullopt,
      Payload{ActionOffer{.action = "board.read", .plain = "Read the board", .tool = "board_read", .from = "morvik"}});
  ASSERT_TRUE(change_inbox_card(*rig.main.inbox, again, [](Stored& card) { card.from_session = "h1"; }));
  EXPECT_EQ(approve_card(*make_inbox_reach(rig.main.shared()), again, "").error(),
            "The agent that asked has ended, so it was not done; start it again and ask.");
  EXPECT_FALSE(find_inbox_card(*rig.main.inbox, again)->answer);
}

// An extension's held request runs the action its extension registered, for the session that
// asked; once the action is gone, nothing runs and the card stays open.
TEST(Approval, AnExtensionsActionRunsItsRegisteredRunnerForTheSessionThatAsked) {
  ApprovalRig rig;
  // A new ActionRuns gives the test a registry to which it adds one action itself.
  rig.main.action_runs = std::make_shared<ActionRuns>();
  std::optional<extensions::SessionRef> asked_by;
  nlohmann::ordered_json given;
  RegistryAction tidy;
  tidy.record.id = "acme.notes.tidy";
  tidy.record.extension = "acme.notes";
  // The runner notes what it was called with in two locals, captured by reference. They are
  // declared before it and live until the test ends, so they outlast each approval made here.
  tidy.runner = [&](const std::optional<extensions::SessionRef>& session,
                    const nlohmann::ordered_json& arguments) -> std::expected<std::string, std::string> {
    asked_by = session;
    given = arguments;
    return "Tidied 3 notes.";
  };
  // push_back copies the action, so its record and runner have to be complete by now.
  rig.main.action_runs->registry.entries.lock_anyway()->push_back(tidy);
  const auto raise = [&](std::string action) {
    const std::string id = rig.raise(std::nullopt, Payload{ActionOffer{.action = std::move(action),
                                                                       .plain = "Tidy the notes",
                                                                       .tool = "tidy_notes",
                                                                       .arguments = json::Raw{R"({"all":true})"},
                                                                       .from = "acme.notes"}});
    // A lambda that returns a value cannot use ASSERT_TRUE, which returns without one, so this
    // check is an EXPECT.
    EXPECT_TRUE(change_inbox_card(*rig.main.inbox, id, [](Stored& card) { card.from_session = "h1"; }));
    return id;
  };

  const auto approved = approve_card(*make_inbox_reach(rig.main.shared()), raise("acme.notes.tidy"), "");
  ASSERT_TRUE(approved) << approved.error();
  EXPECT_EQ(approved->answer, "Approved: Tidy the notes. Tidied 3 notes.");
  ASSERT_TRUE(asked_by);
  EXPECT_EQ(asked_by->id, "h1");
  // The test registers no session h1. The label expected here is the from_label that the rig's
  // raise writes on the card.
  EXPECT_EQ(asked_by->label, "Helper 1");
  // Both sides are compared as parsed JSON, so the spacing of the stored text does not matter.
  EXPECT_EQ(given, nlohmann::ordered_json::parse(R"({"all":true})"));

  // No action of this name was put in the registry, which to the approval is the same as one whose
  // extension has gone.
  const std::string gone = raise("acme.notes.gone");
  EXPECT_EQ(approve_card(*make_inbox_reach(rig.main.shared()), gone, "").error(),
            "Tidy the notes is no longer there: its extension was turned off or removed.");
  EXPECT_FALSE(find_inbox_card(*rig.main.inbox, gone)->answer);
}

TEST(Approval, ACardIsCarriedOutOnceWhetherApprovedTwiceInTurnOrAtOnce) {
  ApprovalRig rig;
  const std::string id = rig.raise(change_of("project", "Borealis"));

  // While one approval holds the card, a second is refused before it does anything.
  ASSERT_TRUE(claim_inbox_card(*rig.main.inbox, id));
  EXPECT_EQ(approve_card(*make_inbox_reach(rig.main.shared()), id, "").error(), id + " is being approved already.");
  EXPECT_FALSE(find_project(rig.main, "Borealis"));
  // The claim has to be given back here, or the approval that follows would be refused like the
  // one before it.
  release_inbox_card(*rig.main.inbox, id);

  const auto approved = approve_card(*make_inbox_reach(rig.main.shared()), id, "");
  ASSERT_TRUE(approved) << approved.error();
  EXPECT_EQ(approved->answer,
            "Approved: the project \"Borealis\" exists now. Add repositories to it with add_repository.");
  EXPECT_TRUE(approved->by_person);
  EXPECT_TRUE(find_project(rig.main, "Borealis"));
  EXPECT_EQ(approve_card(*make_inbox_reach(rig.main.shared()), id, "").error(), "That has already been answered.");
  EXPECT_EQ(approve_card(*make_inbox_reach(rig.main.shared()), "q999", "").error(), "There is no proposal q999.");

  // Many approvals of one card at the same moment: exactly one carries it out.
  const std::string again = rig.raise(change_of("project", "Cygnus"));
  // The counter is atomic because six threads may raise it. It is declared before the threads that
  // refer to it, so it is destroyed after they have been joined.
  std::atomic<int> done{0};
  std::vector<std::jthread> approvers;
  for (int i = 0; i < 6; ++i)
    approvers.emplace_back([&] {
      if (approve_card(*make_inbox_reach(rig.main.shared()), again, "")) ++done;
    });
  // Destroying a jthread joins it, so after clear() all six approvals have finished and the count
  // is final.
  approvers.clear();
  EXPECT_EQ(done.load(), 1);
}

TEST(Approval, ADeclineNeverAnswersACardWhileItsApprovalIsCarriedOut) {
  ApprovalRig rig;
  const std::string id = rig.raise(change_of("project", "Dorado"));

  // An approval holds the card: the decline is refused and the card stays open for the approval.
  ASSERT_TRUE(claim_inbox_card(*rig.main.inbox, id));
  // Declining respects the same claim as approving and gives the same refusal, so a card cannot be
  // answered "no" while its change is being made.
  EXPECT_EQ(decline_card(*make_inbox_reach(rig.main.shared()), id, "no").error(), id + " is being approved already.");
  EXPECT_FALSE(find_inbox_card(*rig.main.inbox, id)->answer);
  release_inbox_card(*rig.main.inbox, id);

  // Approvals and declines of one card at the same moment: exactly one of them answers it, and the
  // project exists exactly when an approval was the one.
  for (const char* name : {"Eridanus", "Fornax", "Grus", "Hydra"}) {
    const std::string card = rig.raise(change_of("project", name));
    std::atomic<int> approved{0};
    std::atomic<int> declined{0};
    {
      // The inner block joins all eight threads at its end, so the counters, the project list and
      // the card are read when nothing is changing them any more.
      std::vector<std::jthread> people;
      for (int i = 0; i < 4; ++i) {
        people.emplace_back([&] {
          if (approve_card(*make_inbox_reach(rig.main.shared()), card, "")) ++approved;
        });
        people.emplace_back([&] {
          if (decline_card(*make_inbox_reach(rig.main.shared()), card, "")) ++declined;
        });
      }
    }
    EXPECT_EQ(approved + declined, 1) << name;
    // This catches a change that was carried out although a decline won, as well as an approval
    // that was counted without creating its project.
    EXPECT_EQ(find_project(rig.main, name).has_value(), approved == 1) << name;
    const auto answer = find_inbox_card(*rig.main.inbox, card)->answer;
    ASSERT_TRUE(answer) << name;
    // The stored answer has to agree with the winner too: the loser must not have written over it.
    EXPECT_EQ(answer->starts_with("Approved:"), approved == 1) << *answer;
  }
}

TEST(Approval, ProjectChangesAreCarriedOutAsProposed) {
  ApprovalRig rig;
  ProjectsContext& ctx = rig.main.projects_context;
  ASSERT_TRUE(add_project_to_list(ctx, "Atlas"));
  std::vector<std::string> folders;
  for (const char* name : {"api", "web", "docs"}) {
    const auto folder = rig.desk.dir / name;
    testing::make_repository(folder);
    folders.push_back(folder.string());
    ASSERT_TRUE(add_repository_to_project(ctx, "Atlas", folder.string()));
  }
  ASSERT_TRUE(set_repository_uses(ctx, "Atlas", folders[0], {"web", "docs"}));
  // Reads the project again on each call, so it shows the state after the latest approval. Index 0
  // is api, the first repository added.
  const auto uses = [&] { return find_project(rig.main, "Atlas")->repositories[0].uses; };

  // Linking what the repository already uses moves it last instead of listing it twice.
  StoredChange link = change_of("link", "api");
  link.path = folders[0];
  link.source = "web";
  const std::string linking = rig.raise(link);
  // Taken after the card is raised, so that a save made by raising it is not counted as the
  // approval's.
  const std::uint64_t saves = rig.main.inbox->saved_generation;
  auto approved = approve_card(*make_inbox_reach(rig.main.shared()), linking, "");
  ASSERT_TRUE(approved) << approved.error();
  EXPECT_EQ(approved->answer, "Approved: api uses web now; work lands web first.");
  EXPECT_TRUE(approved->by_person);
  EXPECT_EQ(rig.main.inbox->saved_generation, saves + 1) << "one approval writes the inbox once";
  const std::string file = testing::read_file(rig.desk.dir / "data" / "inbox.jsonl");
  // The closing quote is part of the search, so that looking for q1 does not stop at q10. The
  // match starts at the brace, which lets the text up to the newline be parsed as one card.
  const std::size_t line = file.find("{\"id\":\"" + linking + "\"");
  ASSERT_NE(line, std::string::npos);
  const auto kept = parse_stored_card(std::string_view(file).substr(line, file.find('\n', line) - line));
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_EQ(kept->answer, approved->answer);
  EXPECT_TRUE(kept->by_person);
  // It was web, docs. Linking web again takes it from the front and puts it at the end, which
  // gives docs, web.
  EXPECT_EQ(uses(), (std::vector<std::string>{"docs", "web"}));

  // The same change is used again, so path still points at api and only the act and the used
  // repository differ.
  link.action = "unlink";
  link.source = "docs";
  ASSERT_TRUE(approve_card(*make_inbox_reach(rig.main.shared()), rig.raise(link), ""));
  EXPECT_EQ(uses(), (std::vector<std::string>{"web"}));

  // A project with a helper at work in one of its repositories is not removed; its orchestrator
  // there does not count.
  Session helper{.id = "s-7", .label = "Helper 7"};
  helper.repo_path = folders[1];
  Session orchestrator{.id = "s-8", .label = "Atlas orchestrator"};
  orchestrator.role = SessionRole::orchestrator;
  orchestrator.repo_path = folders[0];
  rig.main.sessions->lock_anyway()->push_back(helper);
  rig.main.sessions->lock_anyway()->push_back(orchestrator);
  const std::string removal = rig.raise(change_of("project-remove", "Atlas"));
  EXPECT_EQ(approve_card(*make_inbox_reach(rig.main.shared()), removal, "").error(),
            "Atlas has agents working in it now (s-7); stop them first.");
  EXPECT_TRUE(find_project(rig.main, "Atlas"));
  // The sessions stay in the list and merely stop being live, so it is live agents that block a
  // removal, not recorded ones.
  for (Session& s : *rig.main.sessions->lock_anyway()) s.live = false;
  // The same card is approved again: the refusal left it open and gave up its claim, so no new
  // proposal is needed.
  approved = approve_card(*make_inbox_reach(rig.main.shared()), removal, "");
  ASSERT_TRUE(approved) << approved.error();
  EXPECT_FALSE(find_project(rig.main, "Atlas"));
}

}  // namespace
}  // namespace approval_test
}  // namespace morvik::ide
