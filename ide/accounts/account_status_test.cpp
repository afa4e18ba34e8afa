/*
 * Puts shell scripts in place of the vendors' programs, runs the account status code against them
 * and compares the whole answer or its note. Programs writes the scripts into a temporary folder
 * and gives a search over that folder, while Env clears the key variables around each test, since
 * they belong to the whole process and change the note. Tests about one answer call
 * read_account_status; those about what is kept between calls build an AccountsStore in a second
 * temporary folder and call account_status. Scripts and files are rewritten between steps, so the
 * order of steps inside a test matters.
 */
#include "ide/accounts/account_status.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>

#include "common/json/read.hpp"
#include "common/text/concat.hpp"
#include "ide/accounts/accounts_store.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

using namespace std::chrono_literals;

// A folder of scripted vendor programs, searched instead of PATH.
struct Programs {
  // The body is a shell fragment run by /bin/sh. Adding a name again replaces its script, which is
  // how tests change a vendor's answer midway.
  void add(std::string_view name, std::string_view body) {
    const auto file = bin / name;
    testing::write_file(file, "#!/bin/sh\n" + std::string(body) + "\n");
    // Without the execute bit the script could not be started. The call replaces the whole mode,
    // leaving rights for the owner alone.
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
  }
  platform::ProgramSearch search() const { return {.path = bin.string()}; }
  testing::TempDir dir;
  // Must stay below `dir`: members are initialised in the order they are declared, and this one is
  // built from it.
  std::filesystem::path bin = dir / "bin";
};

// No vendor key variables while it lives, nor after.
struct Env {
  // Values that the developer's shell had set are dropped for the rest of the process, not put
  // back.
  static void clear() {
    for (const char* name : {"ANTHROPIC_API_KEY", "ANTHROPIC_AUTH_TOKEN", "CLAUDE_CODE_OAUTH_TOKEN", "OPENAI_API_KEY",
                             "CODEX_API_KEY", "GH_TOKEN", "GITHUB_TOKEN"})
      ::unsetenv(name);
  }
  Env() { clear(); }
  // Also runs when an ASSERT leaves the test early, so a key set by one test does not reach the
  // next.
  ~Env() { clear(); }
};

// What each vendor's program says, read the way it says it; the account's folder and no key
// variables reach the program; a missing program or one that hangs never hangs the answer.
TEST(AccountStatus, ReadsEachVendorsOwnProgram) {
  Env env;
  Programs programs;
  // A wrong environment makes the script exit before it prints, and the row's comparison then
  // fails. The email repeats CLAUDE_CONFIG_DIR, or `usual` when there is none, which lets the rows
  // see which folder arrived. `orgName` is a number here, and the rows expect no organisation from
  // it.
  programs.add("claude",
               R"(test -z "$ANTHROPIC_API_KEY" || exit 3
test "$GH_PROMPT_DISABLED" = 1 || exit 4
printf '{"loggedIn":true,"email":"%s","subscriptionType":"max","orgName":7}' "${CLAUDE_CONFIG_DIR:-usual}")");
  // The inactive login stands first, so code that took the first entry would answer `old` instead
  // of `ada`.
  programs.add("gh", R"(echo '{"hosts":{"github.com":[{"active":false,"state":"success","login":"old"},
{"active":true,"state":"success","login":"ada"}]}}')");
  // Says the same to every argument, so the app server exchange gets no JSON and the status
  // command decides. Exit code 1 must still read as installed and signed out.
  programs.add("codex", R"(echo "Not logged in"; exit 1)");

  struct Row {
    Account account;
    AccountStatus status;
  };
  for (const Row& row : std::initializer_list<Row>{
           {{.id = "c1", .vendor = Vendor::claude, .label = "Home", .folder = "/acc/c1"},
            {.id = "c1", .installed = true, .signed_in = true, .who = "/acc/c1", .plan = "max"}},
           {{.id = "c2", .vendor = Vendor::claude, .label = "Usual"},
            {.id = "c2", .installed = true, .signed_in = true, .who = "usual", .plan = "max"}},
           {{.id = "g1", .vendor = Vendor::github, .label = "Work"},
            {.id = "g1", .installed = true, .signed_in = true, .who = "ada"}},
           {{.id = "x1", .vendor = Vendor::codex, .label = "Spare"}, {.id = "x1", .installed = true}},
       }) {
    // The comparison covers every field, so what a row leaves out, such as note and organisation,
    // must come back empty.
    EXPECT_EQ(read_account_status(row.account, programs.search()), row.status) << row.account.id;
  }

  // A key in the program's own environment: the usual account is told the first of them; an
  // account with a folder runs without them.
  ::setenv("CLAUDE_CODE_OAUTH_TOKEN", "t", 1);
  ::setenv("ANTHROPIC_API_KEY", "", 1);
  const Account usual{.id = "c2", .vendor = Vendor::claude, .label = "Usual"};
  // Both variables are set by now, and the note names this one although CLAUDE_CODE_OAUTH_TOKEN
  // was set first: the choice does not follow the order of setting.
  EXPECT_EQ(read_account_status(usual, programs.search()).note,
            "ANTHROPIC_API_KEY is set in your environment, so Claude Code may use it instead of this sign-in.");
  const Account own{.id = "c1", .vendor = Vendor::claude, .label = "Home", .folder = "/acc/c1"};
  EXPECT_EQ(read_account_status(own, programs.search()).signed_in, true);
  EXPECT_EQ(read_account_status(own, programs.search()).note, std::nullopt);

  // Not installed: nothing else runs and nothing is noted.
  Programs none;
  // The key variables are still set here, so this also shows that their warning is left out when
  // no program is found.
  EXPECT_EQ(read_account_status(usual, none.search()), (AccountStatus{.id = "c2"}));

  // The line on standard output becomes `who` without its newline, and `warn` on standard error
  // must not get into it.
  programs.add("codex", R"(printf 'Logged in using ChatGPT\n'; echo warn >&2)");
  EXPECT_EQ(read_account_status({.id = "x1", .vendor = Vendor::codex, .label = "S"}, programs.search()).who,
            "Logged in using ChatGPT");

  // `exec` turns the shell into the sleep, so stopping the process stops the sleep itself and
  // leaves no child running.
  programs.add("claude", "exec sleep 30");
  const auto started = std::chrono::steady_clock::now();
  const AccountStatus hung = read_account_status(usual, programs.search(), 500ms);
  // An answer within 10 s cannot have waited for the 30 s sleep, and the distance from the 500 ms
  // limit leaves room for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  EXPECT_TRUE(hung.installed);
  EXPECT_FALSE(hung.signed_in);
  ASSERT_TRUE(hung.note);
  // The limit is worded in seconds, so 500 ms reads as 0.5 s.
  EXPECT_NE(hung.note->find("did not answer within 0.5 s, so it was stopped"), std::string::npos) << *hung.note;
}

TEST(AccountStatus, CodexOlderThanTheCheckedReleaseIsNoted) {
  struct Row {
    std::string_view said;
    std::optional<std::string_view> word;  // none: no version
    bool older;
  };
  // In the fifth text `codex` and `v2` are passed over because they do not begin with a digit, and
  // the next word reads as 0.9.0: runs 0 and 9, then a patch too large for 32 bits, which counts
  // as 0. In the last text a number of that size is the major, so there is no version at all.
  for (const Row& row : std::initializer_list<Row>{
           {"codex-cli 0.150.0\n", "0.150.0", true},
           {"codex-cli 0.161.0", "0.161.0", false},
           {"codex-cli 1.0.0", "1.0.0", false},
           {"0", "0", true},
           {"codex\u3000v2 0.9-beta.99999999999", "0.9-beta.99999999999", true},
           {"codex-cli", std::nullopt, false},
           {"99999999999.1.1", std::nullopt, false},
       }) {
    const auto version = parse_version(row.said);
    ASSERT_EQ(version.has_value(), row.word.has_value()) << row.said;
    // Rows without a version end here, since `version` must not be dereferenced when empty.
    if (!version) continue;
    EXPECT_EQ(version->second, *row.word);
    // Major is compared first, then minor, then patch, so 1.0.0 is not older than 0.161.0 despite
    // its smaller minor.
    EXPECT_EQ((version->first < ProgramVersion{0, 161, 0}), row.older) << row.said;
  }

  Env env;
  Programs programs;
  // Only `--version` gets a useful answer; the app server and the status command both get the
  // signed-out words.
  programs.add("codex", R"(case "$1" in --version) echo "codex-cli 0.150.0";; *) echo "Not logged in"; exit 1;; esac)");
  EXPECT_EQ(read_account_status({.id = "x1", .vendor = Vendor::codex, .label = "S"}, programs.search()).note,
            "This Codex is 0.150.0, older than 0.161.0, the version this IDE was checked with, so some of what the IDE "
            "does with it may not work. Update it with `codex update` in a terminal.");
}

TEST(AccountStatus, KeepsWhatTheVendorSaidInTheStore) {
  Env env;
  Programs programs;
  programs.add("claude", R"(echo '{"loggedIn":true,"email":"ada@example.org"}')");
  testing::TempDir data;
  AccountsStore store(data / "accounts.json", data / "accounts");
  // Stored with plan `pro` and no `who`, so the vendor's answer differs in both and has to be
  // saved.
  ASSERT_TRUE(store.change([](AccountsFile& file) -> std::expected<void, std::string> {
    file.accounts.push_back({.id = "c1", .vendor = Vendor::claude, .label = "Home", .plan = "pro"});
    return {};
  }));
  auto status = account_status(store, "c1", programs.search());
  ASSERT_TRUE(status);
  // Empty optionals are written as null rather than left out, so the keys are the same whatever
  // the vendor said.
  EXPECT_EQ(json::write_text(*status),
            R"({"id":"c1","installed":true,"signedIn":true,"who":"ada@example.org","plan":null,"organisation":null,)"
            R"("note":null})");
  const Account stored = *store.find_account("c1");
  EXPECT_EQ(stored.who, "ada@example.org");
  EXPECT_EQ(stored.plan, std::nullopt) << "the stored plan follows what the vendor said";

  programs.add("claude", R"(echo '{"loggedIn":false}')");
  ASSERT_TRUE(account_status(store, "c1", programs.search()));
  EXPECT_EQ(store.find_account("c1")->who, "ada@example.org") << "a signed-out answer keeps what was stored";
  EXPECT_EQ(account_status(store, "c9", programs.search()).error(), "There is no account c9.");
}

// A scripted Codex: `--version` says 0.170.0, `login status` leaves a mark and says signed out, and
// `app-server` answers each request line with `{initialize}` and `{account}` (empty: it never answers).
void add_codex(Programs& programs, std::string_view initialize, std::string_view account) {
  // The replies are pasted between single quotes of an `echo`, so a quote inside one ends the
  // quoting. Request lines are matched as text: `"id":1` must come without a space. Ahead of the
  // real replies come a message without an id, a reply to id 7 and a line that is not JSON, all of
  // which the reader has to pass over. `$0` is the script's own path, so the status-ran mark lands
  // in `bin`.
  programs.add("codex", text::concat("case \"$1\" in\n"
                                     "--version) echo 'codex-cli 0.170.0';;\n"
                                     "login) touch \"$(dirname \"$0\")/status-ran\"; echo 'Not logged in'; exit 1;;\n"
                                     "app-server) while read -r line; do case \"$line\" in\n"
                                     "  *'\"id\":1'*) echo '{\"method\":\"hello\"}'; echo '",
                                     initialize,
                                     "';;\n"
                                     "  *'\"id\":2'*) echo '{\"id\":7,\"result\":{}}'; echo 'not json'; echo '",
                                     account, "';;\n  esac; done;;\nesac"));
}

TEST(AccountStatus, CodexIsAskedOverItsAppServerFirst) {
  Env env;
  Programs programs;
  const std::string initialized = R"({"jsonrpc":"2.0","id":1,"result":{"userAgent":"codex"}})";
  const Account usual{.id = "codex", .vendor = Vendor::codex, .label = "as usual"};
  struct Row {
    std::string_view account;
    AccountStatus status;
  };
  // A null account is an answer too, meaning signed out, so the status command must stay unused
  // for that row as well.
  for (const Row& row : std::initializer_list<Row>{
           {R"({"id":2,"result":{"account":{"type":"chatgpt","email":"ada@example.org","planType":"plus"}}})",
            {.id = "codex", .installed = true, .signed_in = true, .who = "ada@example.org", .plan = "plus"}},
           {R"({"id":2,"result":{"account":{"type":"apiKey","email":"","planType":""}}})",
            {.id = "codex", .installed = true, .signed_in = true, .who = "an API key"}},
           {R"({"id":2,"result":{"account":null}})", {.id = "codex", .installed = true}},
       }) {
    add_codex(programs, initialized, row.account);
    EXPECT_EQ(read_account_status(usual, programs.search()), row.status) << row.account;
    // Only `login` makes the mark, so its absence shows that the app server's answer was enough.
    EXPECT_FALSE(std::filesystem::exists(programs.bin / "status-ran")) << row.account;
  }

  // The account's own home reaches the app server.
  add_codex(programs, initialized, R"({"id":2,"result":{"account":{"email":"'"$CODEX_HOME"'"}}})");
  // In the reply above, `'"$CODEX_HOME"'` closes the script's single quotes, lets the shell fill
  // in the variable and opens them again, so the email is the home the program was given.
  const Account spare{.id = "x1", .vendor = Vendor::codex, .label = "Spare", .folder = "/acc/x1"};
  EXPECT_EQ(read_account_status(spare, programs.search()).who, "/acc/x1");

  // No account in the answer, or no answer in time: the status command is asked instead.
  add_codex(programs, initialized, R"({"id":2,"result":{}})");
  EXPECT_FALSE(read_account_status(usual, programs.search()).signed_in);
  // remove() answers true only if the mark was there, so this checks that the status command ran
  // and clears the mark for the next step.
  EXPECT_TRUE(std::filesystem::remove(programs.bin / "status-ran"));
  add_codex(programs, "", "");
  const auto started = std::chrono::steady_clock::now();
  // The 300 ms apply to the app server alone; the status command keeps its usual limit.
  EXPECT_FALSE(read_account_status(usual, programs.search(), k_status_limit, 300ms).signed_in);
  // Below the 15 s default for the app server, so a pass shows that the shorter limit was the one
  // used.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  EXPECT_TRUE(std::filesystem::exists(programs.bin / "status-ran"));
}

TEST(AccountStatus, ANewerCodexIsNotedOncePerRelease) {
  Env env;
  Programs programs;
  add_codex(programs, R"({"id":1,"result":{}})", R"({"id":2,"result":{"account":null}})");
  testing::TempDir data;
  const auto home = data / "codex-home";
  AccountsStore store(data / "accounts.json", data / "accounts");
  ASSERT_TRUE(store.change([&](AccountsFile& file) -> std::expected<void, std::string> {
    file.accounts.push_back({.id = "x1", .vendor = Vendor::codex, .label = "Spare", .folder = home.string()});
    return {};
  }));
  // The script's `--version` says 0.170.0 too, and the spaces around the recorded release must not
  // make it look different.
  testing::write_file(home / "version.json", R"({"latest_version":" 0.170.0 "})");
  EXPECT_EQ(account_status(store, "x1", programs.search())->note, std::nullopt) << "the same release";

  testing::write_file(home / "version.json", R"({"latest_version":" 0.200.1 "})");
  EXPECT_EQ(account_status(store, "x1", programs.search())->note,
            "A newer Codex (0.200.1) is out. Update it yourself when you like.");
  EXPECT_EQ(account_status(store, "x1", programs.search())->note, std::nullopt);
  // The release is kept without its spaces. 0.170.0 is not listed, since it was never told as
  // newer.
  EXPECT_EQ(testing::read_file(data / "codex-newer-noted.json"), R"(["0.200.1"])");

  // What stands at the list's name and cannot be read is set aside with a sentence, never written
  // over nor read through, and the list is kept anew.
  testing::write_file(home / "version.json", R"({"latest_version":"0.300.0"})");
  std::filesystem::remove(data / "codex-newer-noted.json");
  // A folder cannot be read as the list, and `x` inside it lets the check below see that it was
  // moved with its contents.
  std::filesystem::create_directories(data / "codex-newer-noted.json" / "x");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(account_status(store, "x1", programs.search())->note,
            "A newer Codex (0.300.0) is out. Update it yourself when you like.");
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(said.starts_with("accounts: " + (data / "codex-newer-noted.json").string() + " could not be read ("))
      << said;
  EXPECT_TRUE(std::filesystem::exists(data / "codex-newer-noted.json.unreadable" / "x"));
  // 0.200.1 is gone because its list was removed above, and the unreadable folder adds nothing to
  // the new one.
  EXPECT_EQ(testing::read_file(data / "codex-newer-noted.json"), R"(["0.300.0"])");

  testing::write_file(home / "version.json", R"({"latest_version":"0.400.0"})");
  std::filesystem::remove(data / "codex-newer-noted.json");
  std::filesystem::create_symlink(data / "codex-newer-noted.json.unreadable", data / "codex-newer-noted.json");
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(account_status(store, "x1", programs.search())->note);
  (void)::testing::internal::GetCapturedStderr();
  // The plain `.unreadable` name is still held by the folder from the step before, so the link
  // gets `-2`. is_symlink() looks at the link itself, not at the folder it points to.
  EXPECT_TRUE(std::filesystem::is_symlink(data / "codex-newer-noted-2.json.unreadable")) << "a link is kept as a link";
}

}  // namespace
}  // namespace morvik::ide
