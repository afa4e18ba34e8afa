/*
 * Runs the account commands against real stores and files in a temporary folder, with the session
 * launcher and the vendors' programs replaced by stubs. Each test builds its own Fixture, calls
 * commands, and compares what they leave behind: the answer, the store's snapshot, the JSON on
 * disk and the counts of change announcements. Sign-ins end in Launcher, which keeps the request
 * for inspection. PATH and HOME are changed for the whole process while a Fixture lives, so two
 * must not overlap.
 */
#include "ide/accounts/account_commands.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <initializer_list>
#include <mutex>

#include "ide/accounts/accounts_store.hpp"
#include "ide/projects/projects_store.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;

// Records what a sign-in asked the launcher for and answers a session as the launcher would.
struct Launcher {
  std::vector<ProgramSession> started;
  std::optional<std::string> refuse;
  // The returned function holds a pointer to this Launcher, so the Launcher must outlive it, and a
  // later change to `refuse` also affects functions already handed out. A refused start records
  // nothing and makes no folder.
  StartProgramSession start() {
    return [this](const ProgramSession& s) -> std::expected<Session, std::string> {
      if (refuse) return std::unexpected(*refuse);
      started.push_back(s);
      stdfs::create_directories(s.folder);
      Session session;
      session.id = "s1";
      session.role = SessionRole::service;
      session.label = s.label;
      session.cwd = s.folder.string();
      session.accounts = s.env.accounts;
      return session;
    };
  }
};

// Points PATH and HOME into one folder for its lifetime, so that program lookup finds the test's
// scripts and not whatever is installed on the machine.
class ScopedPath {
 public:
  // The old values are copied into strings before the first setenv, because a pointer from getenv
  // may stop being valid once the environment changes.
  explicit ScopedPath(const stdfs::path& folder)
      : old_path_(std::getenv("PATH") ? std::getenv("PATH") : ""),
        old_home_(std::getenv("HOME") ? std::getenv("HOME") : "") {
    ::setenv("PATH", folder.c_str(), 1);
    ::setenv("HOME", (folder / "no-home").c_str(), 1);
  }
  ~ScopedPath() {
    ::setenv("PATH", old_path_.c_str(), 1);
    ::setenv("HOME", old_home_.c_str(), 1);
  }

 private:
  std::string old_path_;
  std::string old_home_;
};

// Members are initialised in the order written, and later ones use earlier ones: `dir` gives the
// paths, and the paths give the stores and `path`. The callbacks capture `this`, so a Fixture must
// stay where it was built.
struct Fixture {
  testing::TempDir dir;
  stdfs::path data = dir / "data";
  stdfs::path bin = dir / "bin";
  // No accounts.json exists yet. The store then starts with three accounts, "claude" and "codex"
  // among them, and the file appears only once a change is saved.
  std::shared_ptr<AccountsStore> store = read_accounts_file(data / "accounts.json", data / "accounts");
  int projects_changed = 0;
  ProjectsStore projects{
      data / "projects.json",
      std::vector<Project>{{"Shop", {{"/src/app", "app", {}, {}}, {"/src/web", "web", {}, {}}}, {}, {}, {}}},
      [this] { ++projects_changed; }};
  Launcher launcher;
  int accounts_changed = 0;
  // Being the last member, it is destroyed first, so PATH and HOME are restored before `dir` goes
  // away.
  ScopedPath path{bin};

  Fixture() {
    store->set_notifier([this] { ++accounts_changed; });
    for (const char* program : {"gh", "claude", "codex"}) {
      testing::write_file(bin / program, "#!/bin/sh\nexit 0\n");
      ::chmod((bin / program).c_str(), 0755);
    }
  }

  // Reads the file afresh instead of asking the store. The parse result is dereferenced unchecked,
  // so call this only after a change has been saved; the same holds for stored_projects.
  AccountsFile stored() { return *deserialize_accounts_file(testing::read_file(data / "accounts.json")); }
  std::vector<Project> stored_projects() {
    return deserialize_projects_file(testing::read_file(data / "projects.json"))->projects;
  }
  std::expected<Session, std::string> add(std::string_view vendor, std::string_view label) {
    return account_add(*store, vendor, label, launcher.start());
  }
};

// Follows one add from label to sign-in. The label is trimmed but keeps its punctuation, while the
// id takes the slug with the vendor in front: "Work & Home (2)" becomes "work-home-2", then
// "github-work-home-2".
TEST(AccountCommands, AddingAGitHubAccountMakesItsFolderSavesItAndStartsItsSignIn) {
  Fixture f;
  auto session = f.add("GitHub", "  Work & Home (2)  ");
  ASSERT_TRUE(session) << session.error();

  const stdfs::path folder = f.data / "accounts" / "github" / "github-work-home-2";
  const Account added{"github-work-home-2", Vendor::github, "Work & Home (2)", folder.string(), {}, {}};
  EXPECT_EQ(f.store->snapshot().accounts.back(), added);
  EXPECT_EQ(f.stored(), f.store->snapshot());
  EXPECT_TRUE(stdfs::is_directory(folder));
  EXPECT_EQ(f.accounts_changed, 1);

  ASSERT_EQ(f.launcher.started.size(), 1u);
  const ProgramSession& sign_in = f.launcher.started[0];
  EXPECT_EQ(sign_in.name, "GitHub \u00B7 Work & Home (2)");
  EXPECT_EQ(sign_in.label, "Sign in \u00B7 GitHub \u00B7 Work & Home (2)");
  EXPECT_EQ(sign_in.folder, folder);
  EXPECT_EQ(sign_in.command.program, f.bin / "gh");
  EXPECT_EQ(sign_in.command.args, (std::vector<std::string>{"auth", "login", "--hostname", "github.com",
                                                            "--git-protocol", "https", "--web"}));
  // GH_CONFIG_DIR stands alone because a new account has no `who` yet; with one, account_env_for
  // would add the three GIT_CONFIG entries.
  EXPECT_EQ(sign_in.env.set, (std::vector<std::pair<std::string, std::string>>{{"GH_CONFIG_DIR", folder.string()}}));
  EXPECT_EQ(sign_in.env.unset, (std::vector<std::string>{"GH_TOKEN", "GITHUB_TOKEN"}));
  EXPECT_EQ(session->accounts, (std::vector<AccountRef>{account_ref(added)}));
}

// The cases share one store, so their order matters. The second and third labels both slug to
// "work-home-2", which is taken, and get -2 and -3 counted from that first id, not stacked on the
// latest one. In "Café Crème" the é and the space after it collapse into one dash. 日本 leaves
// nothing, so it falls back to "account", which "!!!" already holds.
TEST(AccountCommands, NewIdsAreSlugsNumberedFromTheFirstCandidate) {
  Fixture f;
  struct Case {
    std::string_view label;
    std::string_view id;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"Work & Home (2)", "github-work-home-2"},
           {"Work Home 2", "github-work-home-2-2"},
           {"-work--home-2-", "github-work-home-2-3"},
           {"!!!", "github-account"},
           {"Café Crème", "github-caf-cr-me"},
           {"日本", "github-account-2"},
       }) {
    ASSERT_TRUE(f.add("github", c.label)) << c.label;
    EXPECT_EQ(f.store->snapshot().accounts.back().id, c.id) << c.label;
  }
}

// Vendor names and labels are trimmed and compared without case: " codex" reaches the Codex
// refusal, and " WORK " clashes with the existing "Work" but is quoted in its own capitals,
// without the spaces.
TEST(AccountCommands, AddRefusalsChangeNothing) {
  Fixture f;
  ASSERT_TRUE(f.add("github", "Work"));
  const AccountsFile before = f.store->snapshot();
  struct Case {
    std::string_view vendor;
    std::string_view label;
    std::string_view error;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"Claude Code", "Work",
            "This build keeps one Claude Code account: your agents use whoever Claude Code is signed in as on this "
            "computer. When its limit is reached, an agent waits until it refills."},
           {" codex", "Work",
            "This build keeps one Codex account: your agents use whoever Codex is signed in as on this computer. "
            "When its limit is reached, an agent waits until it refills."},
           {"GitLab", "Work",
            "There is no vendor called GitLab; the IDE keeps accounts for Claude Code, Codex and GitHub."},
           {"github", " \t ", "Give the account a name you'll recognise, such as Work or Personal."},
           {"GITHUB", " WORK ", "There is already a GitHub account called WORK."},
       }) {
    auto refused = f.add(c.vendor, c.label);
    ASSERT_FALSE(refused) << c.vendor << "/" << c.label;
    EXPECT_EQ(refused.error(), c.error);
  }
  EXPECT_EQ(f.store->snapshot(), before);
  EXPECT_EQ(f.accounts_changed, 1);
  // The same label for another vendor is no clash.
  ASSERT_TRUE(account_rename(*f.store, "codex", "Home"));
  EXPECT_TRUE(f.add("github", "Home"));
}

// The account is saved before its sign-in can fail, so neither a missing program nor the
// launcher's refusal undoes the add.
TEST(AccountCommands, AnAddedAccountStaysWhenItsSignInCannotStart) {
  Fixture f;
  stdfs::remove(f.bin / "gh");
  auto missing = f.add("github", "Work");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "GitHub isn't installed on this machine. Install it from its maker, then sign in.");
  EXPECT_EQ(f.store->find_account("github-work")->label, "Work");

  testing::write_file(f.bin / "gh", "#!/bin/sh\n");
  ::chmod((f.bin / "gh").c_str(), 0755);
  f.launcher.refuse = "could not start the terminal";
  EXPECT_EQ(f.add("github", "Home").error(), "could not start the terminal");
  EXPECT_TRUE(f.store->find_account("github-home"));
  EXPECT_EQ(f.stored(), f.store->snapshot());
}

// The folder is made before the account is stored. A plain file at accounts/github makes creating
// github-work below it fail, and the add stops there with nothing saved or announced.
TEST(AccountCommands, AnAccountFolderThatCannotBeMadeLeavesTheStoreUnchanged) {
  Fixture f;
  testing::write_file(f.data / "accounts" / "github", "a file where the folder goes");
  auto refused = f.add("github", "Work");
  ASSERT_FALSE(refused);
  const stdfs::path folder = f.data / "accounts" / "github" / "github-work";
  EXPECT_EQ(refused.error(), "could not make " + folder.string() + " (Not a directory (os error 20))");
  EXPECT_EQ(f.store->snapshot().accounts.size(), 3u);
  EXPECT_FALSE(stdfs::exists(f.data / "accounts.json"));
  EXPECT_EQ(f.accounts_changed, 0);
}

TEST(AccountCommands, RenameAndRemove) {
  Fixture f;
  ASSERT_TRUE(f.add("github", "Work"));
  ASSERT_TRUE(account_choose(*f.store, &f.projects, {"github", "github-work", {}, {}}));
  ASSERT_TRUE(account_choose(*f.store, &f.projects, {"github", "github-work", "Shop", {}}));

  auto renamed = account_rename(*f.store, "github-work", "  Office  ");
  ASSERT_TRUE(renamed) << renamed.error();
  EXPECT_EQ(renamed->accounts.back().label, "Office");
  EXPECT_EQ(f.stored(), *renamed);
  EXPECT_EQ(account_rename(*f.store, "github-work", "   ").error(), "An account needs a name.");
  EXPECT_EQ(account_rename(*f.store, "nobody", "X").error(), "There is no account nobody.");

  EXPECT_EQ(account_remove(*f.store, "claude").error(),
            "Claude Code \u00B7 as usual is how Claude Code is signed in outside the IDE; it stays.");
  EXPECT_EQ(account_remove(*f.store, "nobody").error(), "There is no account nobody.");

  const int before = f.accounts_changed;
  auto removed = account_remove(*f.store, "github-work");
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_FALSE(f.store->find_account("github-work"));
  EXPECT_TRUE(removed->everywhere.empty());
  EXPECT_EQ(f.stored(), *removed);
  // The account and its everywhere choice go in one change, hence one announcement.
  EXPECT_EQ(f.accounts_changed, before + 1);
  // Its folder and the project's choice of it stay.
  EXPECT_TRUE(stdfs::is_directory(f.data / "accounts" / "github" / "github-work"));
  // The id left behind names no account any more; resolve_agent_accounts passes over such a choice
  // and tries the next wider one.
  EXPECT_EQ(f.stored_projects()[0].accounts.at(Vendor::github), "github-work");
}

// The two counters tell which store a choice went to: an everywhere choice moves
// `accounts_changed`, a project or repository choice moves `projects_changed`, and neither moves
// the other.
TEST(AccountCommands, ChoosingForEverywhereAProjectOrARepository) {
  Fixture f;
  ASSERT_TRUE(f.add("github", "Work"));
  const int accounts_before = f.accounts_changed;

  // Everywhere, also when a repository is named without a project.
  auto everywhere = account_choose(*f.store, &f.projects, {" GitHub ", "github-work", {}, "/src/app"});
  ASSERT_TRUE(everywhere) << everywhere.error();
  EXPECT_EQ(everywhere->everywhere, (AccountChoices{{Vendor::github, "github-work"}}));
  EXPECT_EQ(f.stored().everywhere, everywhere->everywhere);
  EXPECT_EQ(f.accounts_changed, accounts_before + 1);
  EXPECT_EQ(f.projects_changed, 0);

  // A repository, named the way the person wrote it.
  ASSERT_TRUE(account_choose(*f.store, &f.projects, {"github", "github-work", "Shop", "/src//app/"}));
  ASSERT_TRUE(account_choose(*f.store, &f.projects, {"claude code", "claude", "Shop", {}}));
  std::vector<Project> stored = f.stored_projects();
  EXPECT_EQ(stored[0].repositories[0].accounts, (AccountChoices{{Vendor::github, "github-work"}}));
  EXPECT_EQ(stored[0].accounts, (AccountChoices{{Vendor::claude, "claude"}}));
  EXPECT_EQ(f.projects_changed, 2);
  EXPECT_EQ(f.accounts_changed, accounts_before + 1);

  // Without an account the entry is cleared, and the list is written all the same.
  ASSERT_TRUE(account_choose(*f.store, &f.projects, {"github", {}, "Shop", "/src/app"}));
  ASSERT_TRUE(account_choose(*f.store, &f.projects, {"github", {}, "Shop", "/src/app"}));
  EXPECT_TRUE(f.stored_projects()[0].repositories[0].accounts.empty());
  EXPECT_EQ(f.projects_changed, 4);
  // Clearing everywhere saves and tells even when nothing was chosen.
  ASSERT_TRUE(account_choose(*f.store, &f.projects, {"codex", {}, {}, {}}));
  EXPECT_EQ(f.accounts_changed, accounts_before + 2);
}

// Project names must match exactly, so "shop" does not find "Shop", and repository paths keep
// their case, so "/src/App" is not "/src/app". The last case shows that the place is checked even
// when the choice is only being cleared.
TEST(AccountCommands, ChoiceRefusals) {
  Fixture f;
  ASSERT_TRUE(f.add("github", "Work"));
  struct Case {
    AccountChoiceRequest request;
    std::string_view error;
  };
  for (const Case& c : std::initializer_list<Case>{
           {{"gemini", "x", {}, {}},
            "There is no vendor called gemini; the IDE keeps accounts for Claude Code, Codex and GitHub."},
           {{"codex", "nobody", "Shop", {}}, "There is no account nobody."},
           // The account's vendor is checked before the project is looked for.
           {{"claude", "github-work", "Nowhere", {}}, "GitHub \u00B7 Work is a GitHub account, not a Claude Code one."},
           {{"github", "github-work", "shop", {}}, "There is no project called \"shop\"."},
           {{"github", "github-work", "Shop", "/src/other"}, "/src/other is not part of \"Shop\"."},
           {{"github", {}, "Shop", "/src/App"}, "/src/App is not part of \"Shop\"."},
       }) {
    auto refused = account_choose(*f.store, &f.projects, c.request);
    ASSERT_FALSE(refused) << c.error;
    EXPECT_EQ(refused.error(), c.error);
  }
  EXPECT_FALSE(stdfs::exists(f.data / "projects.json"));
  EXPECT_EQ(account_choose(*f.store, nullptr, {"github", {}, "Shop", {}}).error(), "the project list is unavailable");
  // A project list that failed to load answers its own sentence, unchanged.
  ProjectsStore unread(f.data / "projects.json", std::unexpected("the project list could not be read (why)"));
  EXPECT_EQ(account_choose(*f.store, &unread, {"github", {}, "Shop", {}}).error(),
            "the project list could not be read (why)");
}

// Without a folder of its own the account adds nothing to the environment, so the program signs in
// just as it does outside the IDE. The session still needs a folder to run in, which is the
// "usual" one.
TEST(AccountCommands, SignInOfAUsualAccountRunsInTheUsualFolderWithNoHomeOfItsOwn) {
  Fixture f;
  auto session = account_sign_in(*f.store, "codex", f.launcher.start());
  ASSERT_TRUE(session) << session.error();
  const ProgramSession& started = f.launcher.started.at(0);
  EXPECT_EQ(started.command.program, f.bin / "codex");
  EXPECT_EQ(started.command.args, std::vector<std::string>{"login"});
  EXPECT_EQ(started.folder, f.data / "accounts" / "usual");
  EXPECT_TRUE(stdfs::is_directory(started.folder));
  EXPECT_TRUE(started.env.set.empty());
  EXPECT_TRUE(started.env.unset.empty());
  EXPECT_EQ(started.name, "Codex \u00B7 as usual");

  ASSERT_TRUE(account_sign_in(*f.store, "claude", f.launcher.start()));
  EXPECT_EQ(f.launcher.started.at(1).command.args, (std::vector<std::string>{"auth", "login"}));
  EXPECT_EQ(account_sign_in(*f.store, "nobody", f.launcher.start()).error(), "There is no account nobody.");
}

// An exception thrown inside `change` reaches the caller and leaves the store poisoned. After
// that, reads answer as if it held no accounts, and changes are refused.
TEST(AccountCommands, APoisonedStoreListsNothingAndRefusesChanges) {
  Fixture f;
  EXPECT_THROW(
      f.store->change([](AccountsFile&) -> std::expected<void, std::string> { throw std::logic_error("bug"); }),
      std::logic_error);
  EXPECT_EQ(accounts_list(*f.store), AccountsFile{});
  for (auto refused : {account_rename(*f.store, "claude", "X"), account_remove(*f.store, "claude"),
                       account_choose(*f.store, &f.projects, {"codex", {}, {}, {}})}) {
    EXPECT_EQ(refused.error(), "the accounts are unavailable");
  }
  EXPECT_EQ(f.add("github", "Work").error(), "the accounts are unavailable");
  // Sign-in only reads the store, so it reports the account as missing, not the accounts as
  // unavailable.
  EXPECT_EQ(account_sign_in(*f.store, "claude", f.launcher.start()).error(), "There is no account claude.");
}

// A change must not show in memory unless it reached the disk: the second rename fails to save,
// and the list still answers the first one's label.
TEST(AccountCommands, ListAnswersTheOldAccountsAfterAFailedSave) {
  Fixture f;
  ASSERT_TRUE(account_rename(*f.store, "claude", "Mine"));
  stdfs::remove(f.data / "accounts.json");
  // Writing a file below accounts.json turns that path into a directory, which the save cannot
  // replace with a file.
  testing::write_file(f.data / "accounts.json" / "x", "");
  EXPECT_EQ(account_rename(*f.store, "claude", "Theirs").error(),
            "could not save the accounts (Is a directory (os error 21))");
  EXPECT_EQ(accounts_list(*f.store).accounts[0].label, "Mine");
}

}  // namespace
}  // namespace morvik::ide
