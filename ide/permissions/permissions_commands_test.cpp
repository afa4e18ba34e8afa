/*
 * Checks the permissions view, the change of permissions and the override event by calling the
 * functions behind the commands directly, without a registry or a PermissionsContext. Tests that
 * store something work in a temporary folder, writing the input files by hand or through
 * change_permissions and then comparing the resulting view, record or event with exact sentences.
 * A reworded sentence in the product therefore fails here on purpose. Several tests build on their
 * own earlier steps, so the order of the statements inside a test matters.
 */
#include "ide/permissions/permissions_commands.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <thread>

#include "common/json/read.hpp"
#include "ide/events/event_log.hpp"
#include "ide/extensions/installed_extensions.hpp"
#include "ide/permissions/permissions_change.hpp"
#include "ide/permissions/permissions_view.hpp"
#include "ide/projects/permissions_path.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;

// Read from the source tree, so a wanted change in the view's JSON needs the testdata file updated
// with it.
std::string golden_text(std::string_view name) {
  return testing::read_file(testing::source_dir() / "ide/permissions/testdata" / name);
}

// The whole view of a project never set, with a plain folder, one GitHub account and one agent
// account, byte for byte; then the same project after a change shows its level, area, limit and
// who set it.
TEST(PermissionsView, ExactJson) {
  ::setenv("HOSTNAME", "desk", 1);
  ::unsetenv("COMPUTERNAME");
  const std::vector<Project> projects{
      Project{.name = "Shop", .repositories = {Repository{.path = "/nowhere/shop", .name = "shop"}}}};
  const std::vector<Account> accounts{
      Account{.id = "gh", .vendor = Vendor::github, .label = "Work", .who = "ada"},
      Account{.id = "c1", .vendor = Vendor::claude, .label = "Home", .plan = "Max"},
      Account{.id = "x1", .vendor = Vendor::codex, .label = "Spare"},
  };
  // The view is built from the project and account lists passed in, so no account store is needed
  // here.
  auto view = build_permissions_view("/data", "Shop", projects, accounts);
  ASSERT_TRUE(view) << view.error();
  // The golden file ends with a newline that the JSON writer does not add, hence the extra one.
  EXPECT_EQ(json::write_text(*view, json::Layout::pretty) + "\n", golden_text("view-unset.json"));

  testing::TempDir data;
  // Sets the level, one area and the limit in a single change. The currency is lower case with
  // spaces around it, to show that it is stored as "USD".
  PermissionsChange change{.level = PermissionLevel::within_budget,
                           .asks = {{PermissionArea::network, AreaChoice::never}},
                           .limit_given = true,
                           .monthly_limit = Limit{2500, " usd "}};
  ASSERT_TRUE(change_permissions(data.path(), "Ada", projects, "Shop", change, 1765900800));
  view = build_permissions_view(data.path(), "Shop", projects, {});
  ASSERT_TRUE(view);
  EXPECT_TRUE(view->set);
  EXPECT_EQ(view->permissions.monthly_limit, (Limit{2500, "USD"}));
  // From here on only telling parts of the JSON are searched for, since the golden file has
  // already fixed the whole shape. The 2500 cents must read as USD 25.00, the network area must
  // show the choice just made, and spending, which the change did not name, must still ask.
  const std::string text = json::write_text(*view);
  for (
      std::string_view part : {
          R"("level":"withinBudget")",
          R"({"kind":"network","plain":"Reaching beyond this computer","ask":"never","fixed":null})",
          R"("Real money: up to USD 25.00 a month, billed monthly; past it, or while the spend can't be known, agents ask.")",
          R"("Reaching beyond this computer: agents never do it.")",
          R"("Spending real money: asks you.")",
      })
    EXPECT_NE(text.find(part), std::string::npos) << part;

  // A broken file shows the strictest level and names itself; an unknown project is an error even
  // when a file of its name exists.
  testing::write_file(project_permissions_path(data.path(), "Shop"), "{");
  view = build_permissions_view(data.path(), "Shop", projects, {});
  ASSERT_TRUE(view);
  // The level stored a moment ago was within_budget, so this shows that the broken file's old
  // content is not remembered.
  EXPECT_EQ(view->permissions.level, PermissionLevel::every_step);
  ASSERT_TRUE(view->problem);
  // The message must contain the same path the view reports as its file, so the person can find
  // what to repair.
  EXPECT_NE(view->problem->find(view->file), std::string::npos);
  // Project names are compared exactly: "shop" is not "Shop".
  EXPECT_EQ(build_permissions_view(data.path(), "shop", projects, {}).error(), "There is no project called \"shop\".");
}

// The person's usual accounts (labelled "as usual") read by their app's name, once each.
TEST(PermissionsView, TheUsualAccountsReadByTheirAppsName) {
  const std::vector<Project> projects{Project{.name = "Shop"}};
  // Two GitHub accounts with different labels give two service rows, while the Claude and Codex
  // accounts share one spending row. Only the second of those has a plan, which brings out the
  // "plan unknown" wording for the first.
  const std::vector<Account> accounts{
      Account{.id = "github", .vendor = Vendor::github, .label = "as usual"},
      Account{.id = "claude", .vendor = Vendor::claude, .label = "as usual"},
      Account{.id = "codex", .vendor = Vendor::codex, .label = "as usual", .plan = "Plus"},
      Account{.id = "gh2", .vendor = Vendor::github, .label = "Work"},
  };
  const auto view = build_permissions_view("/data", "Shop", projects, accounts);
  ASSERT_TRUE(view) << view.error();
  std::vector<std::string> rows;
  // Picks the GitHub rows by their plain sentence and the Helpers row by its exact text, in the
  // order the view lists them.
  for (const ReachRow& row : view->reach)
    if (row.area == "services" && row.plain.starts_with("GitHub"))
      rows.push_back(row.plain);
    else if (row.area == "spending" && row.plain.starts_with("Helpers"))
      rows.push_back(row.exact);
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "GitHub as usual: through GitHub's own sign-in, never a key Morvik holds.",
                      "GitHub as Work: through GitHub's own sign-in, never a key Morvik holds.",
                      "Claude Code as usual \u2014 plan unknown; Codex as usual \u2014 Plus plan",
                  }));
}

// The waivers asked for the project's repositories are listed with who asked and why; a policy file
// that does not read is named.
TEST(PermissionsView, ListsTheProjectsWaiversAndBrokenPolicyFiles) {
  testing::TempDir data;
  // The path's last part and the repository's name differ, so the expected sentence shows which is
  // used: "shop-web", from the path.
  const std::vector<Project> projects{
      Project{.name = "Shop", .repositories = {Repository{.path = "/src/shop-web", .name = "web"}}}};
  testing::write_file(data / "waivers.json", R"([
    {"id":"w-1","card":"c1","session":"s1","label":"Orchestrator \u00b7 Shop","repository":"/src/shop-web",
     "acts":["start-helper","stop-helper"],"minutes":30,"reason":"the release is tonight","askedAt":9},
    {"id":"w-2","card":"c2","session":"s2","label":"Elsewhere","repository":"/src/other",
     "acts":["start-helper"],"minutes":5,"reason":"other","askedAt":10}])");
  testing::write_file(data / "policy.json", "{");
  ::unsetenv("MORVIK_ORG_POLICY");
  auto view = build_permissions_view(data.path(), "Shop", projects, {});
  ASSERT_TRUE(view) << view.error();
  // Must stop the test on failure, because the next check indexes the first waiver.
  ASSERT_EQ(view->waivers.size(), 1u);
  // The label's middle dot becomes a colon, and the act identifiers become words: "start-helper"
  // reads as "starting a helper".
  EXPECT_EQ(view->waivers[0].plain,
            "Orchestrator: Shop asked to act directly in shop-web for 30 minutes \u2014 starting a helper, stopping a "
            "helper \u2014 because: the release is tonight.");
  ASSERT_EQ(view->policy_problems.size(), 1u);
  EXPECT_NE(view->policy_problems[0].find((data / "policy.json").string()), std::string::npos);
  EXPECT_NE(json::write_text(*view).find(R"("waivers":[{"id":"w-1","who":"Orchestrator: Shop")"), std::string::npos);
}

// Installed extensions that are enabled and were granted hosts are listed among the services
// reached, between the GitHub row and the preview's.
TEST(PermissionsView, ListsTheHostsEnabledExtensionsWereGranted) {
  testing::TempDir data;
  extensions::ExtensionsFolder folder(data / "extensions");
  // Installs one extension from a manifest built as text, granting what the manifest asks for.
  // ASSERT macros return without a value, so this lambda must return void; a failed one leaves
  // only the lambda, not the test.
  const auto install = [&](std::string_view id, std::string_view name, std::string_view permissions, bool enabled) {
    const std::string text = R"({"id":")" + std::string(id) + R"(","name":")" + std::string(name) +
                             R"(","publisher":"morvik","version":"1.0.0","ide_api":"^0.1","kind":["pack"],)"
                             R"("permissions":)" +
                             std::string(permissions) + R"(,"contributes":{}})";
    const auto manifest = json::read_text<extensions::Manifest>(text);
    ASSERT_TRUE(manifest) << manifest.error();
    auto recorded = extensions::record_installed_extension(folder, *manifest, manifest->permissions, "Ada", "",
                                                           std::vector<std::string>{"morvik"});
    ASSERT_TRUE(recorded) << recorded.error();
    // Disabling rewrites choices.json alone, so the extension stays installed with its granted
    // hosts.
    if (!enabled) {
      recorded->choices.enabled = false;
      testing::write_file(folder.path / std::string(id) / "choices.json",
                          extensions::serialize_installed_record(recorded->choices));
    }
  };
  const std::string_view hosts = R"({"network:connect":{"hosts":["a.dev","b.dev"],"why":"sync"}})";
  // One extension for each case: enabled with hosts, disabled with the same hosts, and enabled
  // with a file permission but no host. Only the first may appear in the view.
  install("morvik.sync", "Sync", hosts, true);
  install("morvik.asleep", "Asleep", hosts, false);
  install("morvik.notes", "Notes", R"({"fs:read":{"paths":["project:"],"why":"reads notes"}})", true);
  // Neither an empty extension folder nor a dot folder may show up as an installed extension.
  std::filesystem::create_directories(folder.path / "morvik.broken");
  std::filesystem::create_directories(folder.path / ".staged");

  const auto installed = installed_extensions(folder.path);
  std::vector<std::string> ids;
  for (const auto& extension : installed) ids.push_back(extension.manifest.id);
  // The order is by id, not by installation, which began with morvik.sync. The disabled extension
  // is still listed, so leaving it out is the view's work.
  EXPECT_EQ(ids, (std::vector<std::string>{"morvik.asleep", "morvik.notes", "morvik.sync"}));
  // A missing folder means nothing is installed; it is not an error.
  EXPECT_TRUE(installed_extensions(data / "nowhere").empty());

  const std::vector<Project> projects{Project{.name = "Shop"}};
  const auto view = build_permissions_view(data.path(), "Shop", projects, {}, installed);
  ASSERT_TRUE(view) << view.error();
  std::vector<std::string> services;
  // Joining both texts with a bar lets one comparison cover the wording, the exact target and the
  // order of the rows.
  for (const ReachRow& row : view->reach)
    if (row.area == "services") services.push_back(row.plain + " | " + row.exact);
  EXPECT_EQ(services, (std::vector<std::string>{
                          "GitHub: through GitHub's own tool and sign-in on this computer, for what you approve. | gh",
                          "Sync (an extension) reaches a.dev, b.dev. | morvik.sync",
                          "Your app's preview runs its development server on this computer only. | 127.0.0.1"}));
}

TEST(PermissionsChange, RefusalsInOrderAndSummaries) {
  testing::TempDir data;
  const std::vector<Project> projects{Project{.name = "Shop"}};
  // Runs the same two steps as the command, reading and then changing. A reading error is wrapped
  // in the change's result type so that callers handle one kind of answer.
  const auto change = [&](std::string_view person, std::string_view project, std::string_view json) {
    auto read = read_permissions_change(json);
    if (!read) return std::expected<ChangedPermissions, std::string>(std::unexpected(read.error()));
    return change_permissions(data.path(), person, projects, project, *read, 100);
  };
  struct Refusal {
    std::string_view person;
    std::string_view project;
    std::string_view change;
    std::string_view error;
  };
  // The first row breaks two rules at once, and the answer must be the name's. Landing and reading
  // are both refused areas, and landing must be reported. The "US" row also carries a valid
  // network choice, which must not be kept when the currency is refused.
  for (const Refusal& row : std::initializer_list<Refusal>{
           {"  ", "Nope", R"({})",
            "Say who you are first: a permission is kept with the name of the person who set it."},
           {"Ada", "Nope", R"({})", "There is no project called \"Nope\"."},
           {"Ada", "Shop", R"({"asks":{"landing":"runs","reading":"runs"}})",
            "Landing finished work, and going back to a checkpoint: Always yours: only you land work or go back to a "
            "checkpoint."},
           {"Ada", "Shop", R"({"asks":{"reading":"runs"}})", "Reading, and asking you is not on the ask list."},
           {"Ada", "Shop", R"({"asks":{"network":"never"},"monthlyLimit":{"cents":1,"currency":"US"}})",
            "A monthly limit needs its currency's three letters, as your bills say it: USD, EUR, GBP."},
           {"Ada", "Shop", R"({"monthlyLimit":{"cents":1,"currency":"U5D"}})",
            "A monthly limit needs its currency's three letters, as your bills say it: USD, EUR, GBP."},
           {"Ada", "Shop", R"({"monthlyLimit":{"cents":1,"currency":"\u00c9UR"}})",
            "A monthly limit needs its currency's three letters, as your bills say it: USD, EUR, GBP."},
       }) {
    auto answer = change(row.person, row.project, row.change);
    // Stops here on an unexpected success, since error() may not be called on a result that holds
    // a value.
    ASSERT_FALSE(answer) << row.change;
    EXPECT_EQ(answer.error(), row.error) << row.change;
  }
  // No refusal above may have written the project's file, not even the row whose area choice was
  // valid.
  EXPECT_FALSE(stdfs::exists(project_permissions_path(data.path(), "Shop")));
  // These three are refused while reading, before a person or project matters: an unknown level, a
  // null where areas belong, and a negative amount. Null has a meaning for the monthly limit but
  // not for `asks`.
  EXPECT_FALSE(read_permissions_change(R"({"level":"always"})"));
  EXPECT_FALSE(read_permissions_change(R"({"asks":null})"));
  EXPECT_FALSE(read_permissions_change(R"({"monthlyLimit":{"cents":-1,"currency":"USD"}})"));

  struct Step {
    std::string_view change;
    std::string_view summary;
  };
  // The steps run in order on one stored record. The first {} names the level because nobody has
  // set the project; the second finds nothing new. Removing a limit that was never set changes
  // nothing either. A limit of 0 cents is still a limit, shown as EUR 0.00, so the last step has
  // something to remove.
  for (const Step& step : std::initializer_list<Step>{
           {R"({})", "Permissions for Shop: set to Ask when it matters."},
           {R"({})", "Permissions for Shop: kept as it was."},
           {R"({"asks":{"spending":"runs","landing":"asks"}})",
            "Permissions for Shop: Spending real money: not an ask."},
           {R"({"monthlyLimit":null})", "Permissions for Shop: kept as it was."},
           {R"(["dontAsk", {"plan":"never"}, {"cents":0,"currency":" eur"}])",
            "Permissions for Shop: set to Don't ask; Writing the plan: never done by agents; monthly limit EUR 0.00 a "
            "month."},
           {R"({"monthlyLimit":null})", "Permissions for Shop: no monthly limit."},
       }) {
    auto answer = change(" Ada ", "Shop", step.change);
    ASSERT_TRUE(answer) << step.change << ": " << answer.error();
    EXPECT_EQ(answer->summary, step.summary);
    // What was returned must equal what a new read from the folder gives.
    EXPECT_EQ(read_permissions(data.path(), "Shop"), answer->after);
    EXPECT_EQ(answer->after.by, "Ada");
    // Asking is accepted for landing, yet it must not be stored as a choice.
    EXPECT_FALSE(answer->after.asks.contains(PermissionArea::landing));
  }

  // Changes of different areas made at once all stay: each reads what the one before wrote.
  const PermissionArea areas[] = {PermissionArea::helpers, PermissionArea::messages, PermissionArea::preview,
                                  PermissionArea::accounts, PermissionArea::extensions};
  {
    // The inner block matters: jthread joins when destroyed, so the vector's end waits for the
    // changers before the record is read below.
    std::vector<std::jthread> changers;
    for (PermissionArea area : areas) {
      // The area is captured by copy because the loop variable is gone when the thread may still
      // be running; the rest outlives the threads.
      changers.emplace_back([&, area] {
        PermissionsChange one{.asks = {{area, AreaChoice::never}}};
        EXPECT_TRUE(change_permissions(data.path(), "Ada", projects, "Shop", one, 200));
      });
    }
  }
  const Permissions after = read_permissions(data.path(), "Shop");
  // If two changers read the same record before either wrote, the later write would drop the
  // other's area and this would fail.
  for (PermissionArea area : areas) EXPECT_EQ(effective_choice(after, area), AreaChoice::never);
}

TEST(HandOverride, KeepsThePersonsWordInTheEventLog) {
  testing::TempDir dir;
  EventLog log(dir / "data" / "events.jsonl");
  // No person.json exists yet, so the name is empty and the override is refused.
  EXPECT_EQ(hand_override(dir / "data", &log, "Shop", "Landed by hand", {"D-1"}, "x").error(),
            "Say who you are first: an override is kept with your name.");
  EXPECT_TRUE(log.recent().empty());

  // The spaces around the name and around the reason below must be gone from the event.
  testing::write_file(dir / "data" / "person.json", R"({"name":" Ada "})");
  ASSERT_TRUE(hand_override(dir / "data", &log, "Shop", "Landed by hand", {"D-1", "D-7"}, "  urgent fix "));
  // Covers an empty list of ids and a reason made only of spaces, which counts as none.
  ASSERT_TRUE(hand_override(dir / "data", &log, "Elsewhere", "Pushed", {}, "   "));
  const auto events = log.recent();
  // The log gives the oldest event first, which the indexes below rely on.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, "override");
  EXPECT_EQ(events[0].project, "Shop");
  EXPECT_EQ(events[0].by, "Ada");
  EXPECT_EQ(events[0].summary, "Landed by hand, against D-1, D-7 \u2014 by hand: urgent fix.");
  EXPECT_EQ(events[1].summary, "Pushed, against  \u2014 by hand: no reason given.");
  // An override fills in no repository, session, label or payload.
  EXPECT_FALSE(events[1].repository || events[1].session || events[1].label || events[1].payload);
}

}  // namespace
}  // namespace morvik::ide
