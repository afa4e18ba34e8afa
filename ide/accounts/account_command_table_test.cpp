/*
 * Drives the account commands by name through the command list, with JSON arguments and JSON
 * answers, against a store in a temporary folder. The tests cover argument errors, the answered
 * view, the change events, sign-in with and without a session starter, and the answers given when
 * there is no store. Stores and the starter are added to the shared state in the middle of a test,
 * to show that commands pick them up at their next call.
 */
#include "ide/accounts/account_command_table.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "ide/accounts/accounts_store.hpp"
#include "ide/command/registry.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/state/events.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;
using Json = nlohmann::ordered_json;

// The context is built from the state registry and the emitter, so those two must stay declared
// before it. The listener captures this object's address, so a Surface must not be copied or
// moved.
struct Surface {
  testing::TempDir dir;
  std::shared_ptr<StateRegistry> states = std::make_shared<StateRegistry>();
  std::shared_ptr<Emitter> emitter = std::make_shared<Emitter>();
  CommandList commands;
  CommandContext ctx{"main", states, emitter, nullptr};
  std::vector<std::string> events;

  Surface() {
    register_accounts_commands(commands);
    emitter->listen("accounts-changed", [this](std::string_view name, std::string_view payload) {
      events.push_back(std::string(name) + " " + std::string(payload));
    });
  }
  // The file does not exist yet in the fresh folder, and the store then starts with one account
  // per vendor, each labelled "as usual". A test that skips this call runs the commands without a
  // store.
  std::shared_ptr<AccountsStore> add_store() {
    auto store = read_accounts_file(dir / "accounts.json", dir / "accounts");
    install_accounts_notifier(*store, emitter);
    states->add(store);
    return store;
  }
  // Answers are parsed into ordered JSON, so dumping them again keeps the key order and lets tests
  // compare exact text.
  std::expected<Json, std::string> call(std::string_view name, const Json& args = Json::object()) {
    auto answer = commands.call(name, args.dump(), ctx);
    if (!answer) return std::unexpected(answer.error());
    return Json::parse(*answer);
  }
};

TEST(AccountCommandTable, CommandsReadTheirArgumentsAndAnswerTheAccountsView) {
  Surface s;
  s.add_store();
  // Both calls fail while their arguments are being read, so no change is saved; the single event
  // checked further down comes from the rename alone.
  EXPECT_EQ(s.call("account_rename", {{"id", "claude"}}).error(),
            "invalid args `label` for command `account_rename`: command account_rename missing required key label");
  EXPECT_EQ(s.call("account_choose", {{"vendor", "codex"}, {"account", 5}}).error(),
            "invalid args `account` for command `account_choose`: invalid type: integer `5`, expected a string");

  auto renamed = s.call("account_rename", {{"id", "codex"}, {"label", "Mine"}});
  ASSERT_TRUE(renamed) << renamed.error();
  EXPECT_EQ(renamed->dump(),
            R"({"accounts":[{"id":"claude","vendor":"claude","label":"as usual"},)"
            R"({"id":"codex","vendor":"codex","label":"Mine"},{"id":"github","vendor":"github","label":"as usual"}],)"
            R"("everywhere":{}})");
  EXPECT_EQ(s.events, std::vector<std::string>{"accounts-changed null"});

  // A project given as null counts as absent: the choice is the everywhere one.
  auto chosen = s.call("account_choose", {{"vendor", "codex"}, {"account", "codex"}, {"project", nullptr}});
  ASSERT_TRUE(chosen) << chosen.error();
  EXPECT_EQ((*chosen)["everywhere"].dump(), R"({"codex":"codex"})");
  EXPECT_EQ(s.call("accounts_list")->dump(), chosen->dump());
  // The missing project list refuses this before anything is saved, so the count stays at two
  // events: the rename and the everywhere choice.
  EXPECT_EQ(s.call("account_choose", {{"vendor", "codex"}, {"project", "Shop"}}).error(),
            "the project list is unavailable");
  EXPECT_EQ(s.events.size(), 2u);

  auto projects =
      std::make_shared<ProjectsStore>(s.dir / "projects.json", std::vector<Project>{{"Shop", {}, {}, {}, {}}});
  s.states->add(projects);
  ASSERT_TRUE(s.call("account_choose", {{"vendor", "codex"}, {"account", "codex"}, {"project", "Shop"}}));
  EXPECT_EQ(projects->projects_snapshot()->at(0).accounts, (AccountChoices{{Vendor::codex, "codex"}}));
  // A project's choice is saved in the projects store, not the accounts store, so no third
  // accounts event is sent.
  EXPECT_EQ(s.events.size(), 2u);
}

TEST(AccountCommandTable, SignInGoesThroughTheSessionStarterWhenThereIsOne) {
  Surface s;
  s.add_store();
  // The sign-in looks the program up before starting it, so an executable file named codex has to
  // be on the search path.
  testing::write_file(s.dir / "bin" / "codex", "#!/bin/sh\n");
  ::chmod((s.dir / "bin" / "codex").c_str(), 0755);
  // Copied into a string, because setenv may make the pointer from getenv invalid.
  const std::string old_path = std::getenv("PATH");
  ::setenv("PATH", (s.dir / "bin").c_str(), 1);

  // The program was found, so the refusal comes from the missing starter.
  EXPECT_EQ(s.call("account_sign_in", {{"id", "codex"}}).error(), "This part of Morvik is not built yet.");
  // Hands the label and accounts it receives back in the session, so the checks below see what the
  // sign-in passed on.
  s.states->add(std::make_shared<ProgramSessionStarter>(
      ProgramSessionStarter{[](const ProgramSession& p) -> std::expected<Session, std::string> {
        Session session;
        session.id = "s7";
        session.role = SessionRole::service;
        session.label = p.label;
        session.accounts = p.env.accounts;
        return session;
      }}));
  auto started = s.call("account_sign_in", {{"id", "codex"}});
  ::setenv("PATH", old_path.c_str(), 1);
  // The old path is restored before this assertion, which leaves the test at once when it fails.
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ((*started)["label"], "Sign in \u00B7 Codex \u00B7 as usual");
  EXPECT_EQ((*started)["accounts"].dump(), R"([{"vendor":"codex","id":"codex","label":"Codex · as usual"}])");
}

TEST(AccountCommandTable, WithoutAStoreEveryChangeIsRefused) {
  Surface s;
  EXPECT_EQ(s.call("accounts_list")->dump(), R"({"accounts":[],"everywhere":{}})");
  EXPECT_EQ(s.call("account_remove", {{"id", "x"}}).error(), "the accounts are unavailable");
  // The missing store is reported before the vendor and label are looked at.
  EXPECT_EQ(s.call("account_add", {{"vendor", "github"}, {"label", "Work"}}).error(), "the accounts are unavailable");
  EXPECT_EQ(s.call("account_sign_in", {{"id", "x"}}).error(), "There is no account x.");
}

}  // namespace
}  // namespace morvik::ide
