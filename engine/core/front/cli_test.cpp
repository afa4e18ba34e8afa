// The real `morvik` program run as a child: arguments in, standard output, standard error and the
// exit code out.
#include "engine/core/front/cli.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <nlohmann/json.hpp>

#include "common/crypto/sha256.hpp"
#include "engine/core/adopt/brain_adopt.hpp"
#include "engine/core/setup/brain_init.hpp"
#include "testsupport/testsupport.hpp"

// POSIX leaves it to the program to declare this variable; run_morvik copies its entries for the
// child.
extern char** environ;

namespace morvik::engine {
namespace {
namespace fs = std::filesystem;
using morvik::testing::TempDir;

// What one finished child left behind. The code is its exit status, or 128 plus the signal number
// if a signal ended it.
struct ChildRun {
  std::string out;
  std::string err;
  int code = -1;
};

// Runs the built program with `args` in `cwd`, stdin from /dev/null, collecting both streams; the
// environment is the test's, with `extra_env` ("NAME=value") added.
ChildRun run_morvik(const std::vector<std::string>& args, const fs::path& cwd,
                    const std::vector<std::string>& extra_env = {}) {
  const std::string program = (morvik::testing::build_dir() / "engine" / "morvik").string();
  // The argument and environment arrays borrow the strings' own buffers, so program, args and
  // extra_env must outlive the spawn call. The casts are only there to fit the parameter type;
  // posix_spawn does not write to the strings.
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
  // Entries are appended and replace nothing, so a name that the test's environment already sets
  // would appear twice.
  for (const auto& e : extra_env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  int out_pipe[2], err_pipe[2];
  // Close-on-exec keeps the original pipe ends out of the new program. The copies made by dup2
  // below do not inherit the flag, so the child's descriptors 1 and 2 stay open.
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // These actions are carried out in the child, in the order they are added. Reading from
  // /dev/null means that a child that reads its input sees the end at once instead of waiting on
  // the terminal.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  // Changes the folder in the child only. The test process keeps its own, which matters because
  // the current directory belongs to the whole process.
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = 0;
  // posix_spawn reports failure through its return value, so the result is kept until the clean-up
  // below is done and only then tested.
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent has to give up its write ends. While it held them, the reads below would not reach
  // end of file and the loop would not finish.
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (spawned != 0) throw std::runtime_error("posix_spawn failed");

  ChildRun run;
  // Both streams are watched together. Reading one to its end first could hang: the child would
  // block on the other once its pipe was full, and so would not close the first.
  std::array<pollfd, 2> fds{{{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}}};
  std::array<std::string*, 2> sinks{&run.out, &run.err};
  int open_streams = 2;
  while (open_streams > 0) {
    // A failed poll, for instance one interrupted by a signal, is simply tried again. The -1 means
    // there is no time limit on the child.
    if (poll(fds.data(), fds.size(), -1) < 0) continue;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      // poll skips entries with a negative descriptor, which is how a finished stream is marked.
      // Any event leads to a read, including a hang-up without data, for that is how the end of a
      // stream is noticed.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[4096];
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      // Zero bytes is end of file, and a negative count is an error; either one closes the stream
      // and brings the loop nearer its end.
      if (n > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_streams;
      }
    }
  }
  int status = 0;
  // Waits only after both streams have ended, so the child cannot be stuck on a full pipe at this
  // point.
  waitpid(pid, &status, 0);
  // Follows the shell's convention: a child killed by signal 9 is reported as 137.
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

// Gives each test a temporary folder holding a repository in "repo" and an ordinary file beside
// it. Git is isolated once, before the first test of the suite.
class MorvikProgram : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { morvik::testing::isolate_git(); }
  void SetUp() override {
    // The returned value is the one that the tests expect in the envelope's repository head.
    head_ = morvik::testing::make_repository(dir_.path() / "repo");
    // A path that exists but is no folder, for the tests that pass it as the repository.
    morvik::testing::write_file(dir_ / "plain.txt", "not a folder");
  }
  fs::path repo() const { return dir_.path() / "repo"; }

  TempDir dir_;
  std::string head_;
};

// Builds the exact line that refuse_request prints without --json, so the cases below need to
// state only the reason. It must change together with that function.
std::string refusal_line(std::string_view message) {
  return "morvik \u2014 " + std::string(message) +
         ". Nothing was done \u2014 this is not a pass. Run `morvik --help`.\n";
}

// Runs a table of command lines and compares standard output, standard error and exit code for
// each. The groups cover help, command words, flags, values, flags that depend on each other and
// arguments that are passed on.
TEST_F(MorvikProgram, ArgumentListsAreAnsweredOrRefusedAsTheCommandLineRulesSay) {
  // A second full copy of k_usage, written as a raw string so that it reads as it prints. Line
  // breaks count, as the comparison is exact.
  const std::string usage = R"(morvik — the Morvik Brain Kit's headless command (C1 · Brain Engine Contract)

  morvik brain status    [--json] [--repo <dir>] [--engine native|oracle|compare] [--engines <dir>] [--timeout <seconds>]
  morvik brain decisions [--json] [--repo <dir>] [--engine native|oracle|compare] [--engines <dir>] [--timeout <seconds>] [--all]
  morvik brain capture   [--json] [--repo <dir>] [--engine native|oracle] [--engines <dir>] [--timeout <seconds>] <capture flags>
  morvik check           [--json] [--repo <dir>] [--engine native|oracle] [--engines <dir>] [--timeout <seconds>]
  morvik engine identity [--json] [--repo <dir>] [--engine native|oracle] [--engines <dir>] [--timeout <seconds>]
  morvik brain grants    [--json] [--repo <dir>] [--all] [--class <class> --scope <project[/repository]> [--normative]]
  morvik brain intent    [--json] [--repo <dir>]
  morvik brain questions [--json] [--repo <dir>] [--all]
  morvik brain plan      [--json] [--repo <dir>] [--project <id>]
  morvik brain describe  [--json] [--repo <dir>] --name <name> --what <words> --why <words> [--replace]
  morvik brain file-source [--json] [--repo <dir>] --source <file> [--title <title>]
  morvik brain init      [--json] [--dry-run] [--repo <dir>] [<targetDir>]
  morvik brain adopt     [--json] [--repo <dir>] [--apply] [--include <ids>] [--exclude <ids>]
  morvik brain check-updates [--json] [--repo <dir>] [--force] [--quiet]

Every command answers natively by default (no Node). One with no native form yet says it could not run — it never
falls back to Node on its own. --engine oracle asks for the Node engine, and runs only the engines named with
--engines, never the repository's own. The last nine have no Node form; describe and file-source write the brain's
intent folder; init plants a brain (the skeleton travels inside this binary), and --dry-run writes nothing; adopt
connects the brain to the agent tools in use (a preview unless --apply); check-updates asks whether a newer Morvik
release is published — the one command that reaches the network, and only when run.

Exit: 0 clean or note · 2 attention · 1 blocking · 3 could not run · 4 unchecked.
0 and 2 are passes. --json prints the C1 envelope; see contracts/brain-engine/README.md.
)";
  // An accepted request is answered: status of a folder that holds no brain checks nothing.
  const std::string answered_status = "Morvik \u00b7 Unchecked \u2014 Nothing has been checked yet";
  // Standard error and the code are compared exactly in each case. Standard output may be a
  // prefix, for answers that go on with the engine line, whose path and digest depend on the
  // build.
  struct Case {
    std::vector<std::string> args;
    std::string out;  // exact, or a prefix when `out_prefix`
    std::string err;
    int code;
    bool out_prefix = false;
  };
  // The cases run one after another in the same repository, so a case that wrote to it would
  // change what the later ones see.
  const std::vector<Case> cases = {
      // Help wins wherever it stands, and nothing is looked at (x does not exist).
      {{}, usage, "", 0},
      {{"brain", "status", "--repo", "x", "-h"}, usage, "", 0},
      {{"nothing", "--help"}, usage, "", 0},
      // Command words are exact.
      {{"brain", "nothing"}, "", refusal_line("unknown command"), 3},
      {{"Brain", "status"}, "", refusal_line("unknown command"), 3},
      {{"brain"}, "", refusal_line("unknown command"), 3},
      {{"engine"}, "", refusal_line("unknown command"), 3},
      // Flags a command does not take.
      {{"brain", "status", "--all"}, "", refusal_line("--all is not a flag `morvik` takes here"), 3},
      {{"brain", "status", "extra"}, "", refusal_line("extra is not a flag `morvik` takes here"), 3},
      {{"brain", "grants", "--engine", "oracle"}, "", refusal_line("--engine is not a flag `morvik` takes here"), 3},
      {{"brain", "status", "--colour=red"}, "", refusal_line("--colour is not a flag `morvik` takes here"), 3},
      // Twice, missing values, and values that look like flags.
      {{"brain", "decisions", "--all", "--all=no"}, "", refusal_line("--all was given twice"), 3},
      {{"brain", "status", "--repo="}, "", refusal_line("--repo needs a value"), 3},
      {{"brain", "status", "--repo"}, "", refusal_line("--repo needs a value"), 3},
      {{"brain", "status", "--repo", "--json"},
       "Morvik \u00b7 CouldNotRun \u2014 No repository at --json.\n",
       "",
       3,
       true},
      // Values checked when read.
      {{"brain", "status", "--engine", "Native"},
       "",
       refusal_line("--engine takes oracle, native or compare, not Native"),
       3},
      {{"brain", "status", "--timeout", "0"}, "", refusal_line("--timeout takes a whole number of seconds, not 0"), 3},
      {{"brain", "status", "--timeout=-5"}, "", refusal_line("--timeout takes a whole number of seconds, not -5"), 3},
      {{"brain", "status", "--timeout", "1.5"},
       "",
       refusal_line("--timeout takes a whole number of seconds, not 1.5"),
       3},
      {{"brain", "status", "--timeout", "+"}, "", refusal_line("--timeout takes a whole number of seconds, not +"), 3},
      {{"brain", "status", "--timeout", " 5"},
       "",
       refusal_line("--timeout takes a whole number of seconds, not  5"),
       3},
      {{"brain", "status", "--timeout", "18446744073709551616"},
       "",
       refusal_line("--timeout takes a whole number of seconds, not 18446744073709551616"),
       3},
      {{"brain", "status", "--timeout", "+30"}, answered_status, "", 4, true},
      {{"brain", "status", "--timeout", "18446744073709551615"}, answered_status, "", 4, true},
      // The choice flags of grants go together.
      {{"brain", "grants", "--scope", "p"},
       "",
       refusal_line("--class and --scope name a choice together; give both or neither"),
       3},
      {{"brain", "grants", "--normative"},
       "",
       refusal_line("--normative asks about a choice, so it needs --class and --scope"),
       3},
      {{"brain", "grants", "--class", "c", "--scope", " "},
       "",
       refusal_line("--scope takes project or project/repository, not  "),
       3},
      {{"brain", "grants", "--class", "c", "--scope", "p/"},
       "",
       refusal_line("--scope takes project or project/repository, not p/"),
       3},
      {{"brain", "grants", "--class", "c", "--scope", "p/r", "--normative"},
       "Morvik \u00b7 Note \u2014 This repository has no decisions ledger yet, so it holds no grants.",
       "",
       0,
       true},
      // Required flags, checked after everything else was read.
      {{"brain", "describe", "--name", "n", "--what", "w"},
       "",
       refusal_line("describe needs --name, --what and --why, each in the person's own words"),
       3},
      {{"brain", "file-source", "--title", "t"}, "", refusal_line("file-source needs --source <file>"), 3},
      // Commands that pass their other arguments on accept anything.
      {{"brain", "adopt", "--include=a,b", "--apply"},
       "Morvik \u00b7 Agent adoption \u2014 REFUSED. Nothing was changed.\n",
       "",
       1,
       true},
      {{"brain", "init", "new-folder", "--force"},
       "Morvik \u00b7 CouldNotRun \u2014 Morvik \u00b7 Scaffold a brain \u2014 REFUSED. Nothing was scaffolded.\n",
       "",
       3,
       true},
      {{"brain", "capture", "--engine", "compare"},
       "Morvik \u00b7 CouldNotRun \u2014 compare is read-only for captures; parity is proven by the comparer "
       "(scripts/parity/compare-capture-cli.mjs). Nothing was written.\n",
       "",
       3,
       true},
      // Asked for their help, adopt and init print their own, whatever else is given.
      {{"brain", "adopt", "--help"}, adopt_help_text(), "", 0},
      {{"brain", "adopt", "--apply", "-h", "--include=nothing"}, adopt_help_text(), "", 0},
      {{"brain", "init", "-h", "new-folder"}, init_usage_text() + "\n", "", 0},
      // Arguments that are not UTF-8 cannot be told back, so they are refused.
      {{"brain", "adopt", "--include=\xff"}, "", refusal_line("an argument is not valid Unicode text"), 3},
  };
  for (const auto& c : cases) {
    std::string label;
    for (const auto& a : c.args) label += a + " ";
    // Adds the command line to a failure message; without it, a failure would not tell which row
    // of the table it came from.
    SCOPED_TRACE(label);
    const ChildRun run = run_morvik(c.args, repo());
    if (c.out_prefix) {
      // Cutting the output to the expected length, rather than asking whether it starts with the
      // text, lets a failure show both strings.
      EXPECT_EQ(run.out.substr(0, c.out.size()), c.out);
    } else {
      EXPECT_EQ(run.out, c.out);
    }
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.code, c.code);
  }
}

TEST_F(MorvikProgram, EngineIdentityNamesTheProgramFileAndTheRepositoryHead) {
  // Started from the parent folder, so the head and root checked below can only come from --repo.
  const ChildRun run = run_morvik({"engine", "identity", "--json", "--repo", repo().string()}, dir_.path());
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  // ordered_json keeps the keys as they were printed, while plain nlohmann::json sorts them. The
  // key list below therefore checks the envelope's order as well as its names.
  const auto envelope = nlohmann::ordered_json::parse(run.out);
  std::vector<std::string> keys;
  for (const auto& [k, v] : envelope.items()) keys.push_back(k);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"contract", "operation", "outcome", "exit", "summary", "engine", "repository",
                                      "result", "findings", "error", "authoritative", "elapsedMs"}));
  // Hashes the very file that run_morvik starts, so the identity the program reports is compared
  // with an independent calculation.
  const auto digest = crypto::sha256_file_hex(morvik::testing::build_dir() / "engine" / "morvik");
  ASSERT_TRUE(digest.has_value());
  EXPECT_EQ(envelope["engine"]["contentIdentity"], "sha256:" + *digest);
  // With the native engine answering, the program is both the engine and the bridge, so both carry
  // the same digest.
  EXPECT_EQ(envelope["engine"]["bridge"]["contentIdentity"], "sha256:" + *digest);
  EXPECT_EQ(envelope["repository"]["head"], head_);
  EXPECT_EQ(envelope["repository"]["root"], repo().string());
  EXPECT_EQ(envelope["outcome"], "clean");
  EXPECT_EQ(envelope["summary"], "The repository has no engines of its own.");
  EXPECT_EQ(envelope["result"]["repositoryEngines"]["state"], "absent");
  EXPECT_TRUE(run.out.ends_with("}\n"));

  // A repository with engines of its own is compared with the carried kit.
  morvik::testing::write_file(repo() / "tools/brain/update-check.mjs", "");
  // Uses no --repo this time, so the current directory is the repository. One empty engine file is
  // enough to move the state from "absent" to "differs".
  const ChildRun own = run_morvik({"engine", "identity", "--json"}, repo());
  EXPECT_EQ(own.code, 0);
  EXPECT_EQ(nlohmann::json::parse(own.out)["result"]["repositoryEngines"]["state"], "differs");
}

// The shared objects the dynamic loader brought in during a run made with LD_DEBUG=files, by the
// file names it reports on standard error.
std::vector<std::string> loaded_objects(const std::string& err) {
  std::vector<std::string> names;
  // Each pass takes the text between "file=" and the next blank, tab, line break or "[":
  // "file=libc.so.6 [0]" gives "libc.so.6". If no such character follows, substr runs to the end
  // of the log. Names may occur more than once.
  for (std::size_t at = err.find("file="); at != std::string::npos; at = err.find("file=", at)) {
    at += 5;
    names.push_back(err.substr(at, err.find_first_of(" \t\n[", at) - at));
  }
  return names;
}

// Matches the beginning of the reported name, so "libc.so" finds "libc.so.6" and "libicu" finds
// any of the ICU libraries. A name reported with a folder in front would not match.
bool loads(const std::vector<std::string>& objects, std::string_view library) {
  return std::ranges::any_of(objects, [&](const std::string& name) { return name.starts_with(library); });
}

// A request that needs no text rule starts with the C library alone: the C++ runtime is linked in,
// and ICU, PCRE2 and OpenSSL are loaded by the first request that asks for them, which then
// answers as before.
TEST_F(MorvikProgram, AStartLoadsOnlyTheLibrariesItsRequestUses) {
  // Asks glibc's dynamic loader to log the files it handles. The log goes to standard error, so
  // the envelope on standard output can still be parsed.
  const std::vector<std::string> debug{"LD_DEBUG=files"};
  // Without this earlier run, the measured one would have to work out the digest itself, and
  // libcrypto is among the libraries it must not load.
  ASSERT_EQ(run_morvik({"engine", "identity", "--json"}, repo()).code, 0);  // the program's digest remembered
  const ChildRun identity = run_morvik({"engine", "identity", "--json"}, repo(), debug);
  ASSERT_EQ(identity.code, 0) << identity.err;
  const auto at_start = loaded_objects(identity.err);
  // Proves that the log was captured and understood. With an empty list, the checks that follow
  // would all pass without showing anything.
  ASSERT_TRUE(loads(at_start, "libc.so")) << identity.err;
  for (const std::string_view library : {"libstdc++", "libgcc_s", "libicu", "libpcre2", "libcrypto"})
    EXPECT_FALSE(loads(at_start, library)) << library;

  // Non-ASCII text in a document that the checks read goes through ICU's tables, and an invisible
  // character in a declared Authority-Class through the patterns.
  ASSERT_EQ(run_morvik({"brain", "init", "--json"}, repo()).code, 0);
  morvik::testing::write_file(repo() / "docs/na\u00EFve.md",
                              "# Caf\u00E9 \u2014 r\u00E9sum\u00E9\u200B\n\nSee `missing/\u00FC.md`.\n");
  const auto overview = repo() / ".ai/domains/example/01_OVERVIEW.md";
  std::string declared = morvik::testing::read_file(overview);
  const std::string line = "Authority-Class: ABSTRACTED\n";
  // Stops here if the template no longer has this line; otherwise the replace below would be given
  // npos and throw.
  ASSERT_NE(declared.find(line), std::string::npos) << declared;
  // The added character is a zero-width space, so the line looks the same to a reader but no
  // longer has the same bytes.
  declared.replace(declared.find(line), line.size(), "Authority-Class: ABSTRACTED\u200B\n");
  morvik::testing::write_file(overview, declared);
  const ChildRun check = run_morvik({"check", "--json"}, repo(), debug);
  const auto used = loaded_objects(check.err);
  // Only the first 2000 characters of the loader's log are shown on failure, as the whole log can
  // be very long.
  EXPECT_TRUE(loads(used, "libicuuc")) << check.err.substr(0, 2000);
  EXPECT_TRUE(loads(used, "libpcre2-8")) << check.err.substr(0, 2000);
  // The same check without the loader's log. Equal exit codes show that logging did not alter the
  // verdict, and the absence of an error shows that the check ran to an answer; no particular
  // verdict is required.
  const ChildRun plain = run_morvik({"check", "--json"}, repo());
  EXPECT_EQ(check.code, plain.code);
  const auto answer = nlohmann::json::parse(plain.out);
  EXPECT_EQ(answer["error"], nullptr) << plain.out;
}

TEST_F(MorvikProgram, ARepositoryThatIsNotAFolderIsNotFoundAndARelativeOneIsMadeCanonical) {
  // The relative path is resolved against the child's folder, where plain.txt exists as a file.
  // The message repeats the path as it was typed.
  const ChildRun file = run_morvik({"brain", "status", "--json", "--repo", "plain.txt"}, dir_.path());
  EXPECT_EQ(file.code, 3);
  const auto envelope = nlohmann::json::parse(file.out);
  EXPECT_EQ(envelope["outcome"], "could-not-run");
  EXPECT_EQ(envelope["summary"], "No repository at plain.txt.");
  // Compares the whole object, so an extra key or a detail other than null would also fail.
  EXPECT_EQ(envelope["error"],
            (nlohmann::json{
                {"kind", "repository-not-found"}, {"message", "No repository at plain.txt."}, {"detail", nullptr}}));
  EXPECT_EQ(envelope["result"], nullptr);

  // Init may plant a brain where there is no repository yet: it is not refused for the path, but
  // under a file it cannot keep its journal, so it is refused before it plants anything.
  const ChildRun init = run_morvik({"brain", "init", "--json", "--repo", "plain.txt"}, dir_.path());
  const auto planted = nlohmann::json::parse(init.out);
  EXPECT_EQ(init.code, 3);
  EXPECT_EQ(planted["result"], nullptr);
  EXPECT_EQ(planted["error"]["message"],
            "Morvik could not write this run's journal, tools/brain/.init-journal.json (tools/brain cannot be made or "
            "opened as a folder of this repository). A brain init keeps it there from before its first change to "
            "after its last, so that one stopped midway is known as unfinished; nothing was written. Make "
            "tools/brain a folder of this repository, not a link or a file, that this account can write to, and "
            "re-run.");

  // Builds a path that reaches the repository through a symbolic link and ends in "/.". The root
  // reported below must be the plain repository path, with both resolved.
  fs::create_directory(dir_.path() / "link-target");
  fs::create_directory_symlink(repo(), dir_.path() / "link-target" / "via-link");
  const ChildRun relative = run_morvik({"brain", "intent", "--json", "--repo", "link-target/via-link/."}, dir_.path());
  const auto answered = nlohmann::json::parse(relative.out);
  EXPECT_EQ(answered["repository"]["root"], repo().string());
  EXPECT_EQ(answered["repository"]["head"], head_);
  EXPECT_EQ(answered["summary"], "This brain has no intent documents yet.");
}

TEST_F(MorvikProgram, AnUnreadableCurrentDirectoryIsRefusedOnlyWhenNoRepositoryIsGiven) {
  const std::string program = (morvik::testing::build_dir() / "engine" / "morvik").string();
  fs::create_directory(dir_ / "gone");
  // The shell enters the folder, removes it and then becomes the program, which so starts in a
  // directory that no longer exists. Standard error is joined to the output so that the refusal
  // can be read from it.
  const auto in_removed_folder = [&](std::string_view args) {
    return morvik::testing::sh("cd gone && rmdir ../gone && exec '" + program + "' " + std::string(args) + " 2>&1",
                               dir_.path());
  };
  const auto refused = in_removed_folder("brain intent");
  EXPECT_EQ(refused.status, 3);
  EXPECT_EQ(refused.output,
            refusal_line("the current directory cannot be read: No such file or directory (os error 2)"));
  // The previous call removed the folder, so it has to be made again before the shell can enter
  // it.
  fs::create_directory(dir_ / "gone");
  // With --repo the current directory is not consulted, so the same starting point gives an
  // ordinary answer.
  EXPECT_TRUE(in_removed_folder("brain intent --repo '" + repo().string() + "'")
                  .output.starts_with("Morvik \u00b7 Note \u2014 This brain has no intent documents yet."));
}

TEST_F(MorvikProgram, ARefusalWithJsonAnywhereIsAnEnvelopeOnStandardOutput) {
  // The command words are unknown, so no operation could be read; the envelope then names
  // BrainStatus, the default of a refusal.
  const ChildRun run = run_morvik({"brain", "nothing", "--json"}, repo());
  EXPECT_EQ(run.code, 3);
  EXPECT_EQ(run.err, "");
  const auto e = nlohmann::json::parse(run.out);
  const std::string summary =
      "morvik refused the request: unknown command. Nothing was done \u2014 this is not a pass.";
  EXPECT_EQ(e["operation"], "BrainStatus");
  EXPECT_EQ(e["summary"], summary);
  EXPECT_EQ(e["error"],
            (nlohmann::json{{"kind", "invalid-request"}, {"message", summary}, {"detail", "unknown command"}}));
  EXPECT_EQ(e["engine"]["location"], "repository");
  // No engine answered a refused request, so the engine has no identity, while the bridge still
  // names the program that refused.
  EXPECT_EQ(e["engine"]["contentIdentity"], nullptr);
  EXPECT_TRUE(e["engine"]["bridge"]["contentIdentity"].get<std::string>().starts_with("sha256:"));
  // The request was refused before any repository was looked at, so the root is empty and the
  // other fields are null.
  EXPECT_EQ(e["repository"], (nlohmann::json{{"root", ""}, {"head", nullptr}, {"dirty", nullptr}}));
  EXPECT_EQ(e["elapsedMs"], 0);
  EXPECT_EQ(e["findings"], nlohmann::json::array());

  // Named operation kept; --json seen as another flag's value still asks for a JSON refusal.
  const ChildRun twice = run_morvik({"brain", "decisions", "--json", "--json"}, repo());
  EXPECT_EQ(nlohmann::json::parse(twice.out)["error"]["detail"], "--json was given twice");
  EXPECT_EQ(nlohmann::json::parse(twice.out)["operation"], "BrainDecisions");
  // Here --json is consumed as the value of --repo and the request fails on --bogus. The JSON
  // refusal shows that the word is looked for among all the arguments.
  const ChildRun as_value = run_morvik({"check", "--repo", "--json", "--bogus"}, repo());
  EXPECT_EQ(nlohmann::json::parse(as_value.out)["error"]["detail"], "--bogus is not a flag `morvik` takes here");
  EXPECT_EQ(as_value.err, "");
}

TEST_F(MorvikProgram, TheOracleIsAskedOnlyForTheEnginesItIsGiven) {
  // The repository's own engines are no substitute: without --engines the oracle answers that none
  // were named.
  const ChildRun none = run_morvik({"check", "--json", "--engine", "oracle"}, repo());
  EXPECT_EQ(none.code, 3);
  const auto e = nlohmann::json::parse(none.out);
  EXPECT_EQ(e["engine"]["served"], "node-oracle");
  EXPECT_EQ(e["error"]["kind"], "engine-unavailable");
  EXPECT_TRUE(e["summary"].get<std::string>().starts_with("No serving engines were named"));

  // An existing but empty folder, so the complaint is about the missing engine file and not about
  // the folder.
  fs::create_directory(dir_.path() / "engines");
  const ChildRun missing = run_morvik(
      {"brain", "status", "--json", "--engine", "oracle", "--engines", (dir_.path() / "engines").string()}, repo());
  EXPECT_EQ(nlohmann::json::parse(missing.out)["summary"],
            "No Morvik engine at " + (dir_.path() / "engines").string() + " (brain-status.mjs is missing).");

  // Compare: the oracle could not answer, the native engine could; the difference is attention.
  const ChildRun compared = run_morvik({"engine", "identity", "--json", "--engine", "compare"}, repo());
  const auto c = nlohmann::json::parse(compared.out);
  // The oracle side could not run, since no engines were given, while the native side was clean.
  // That counts as a difference to look at, exit 2, and not as a failure of the command.
  EXPECT_EQ(compared.code, 2);
  EXPECT_EQ(c["engine"]["served"], "native");
  EXPECT_EQ(c["summary"], "1 difference(s) between the native decisions read and the oracle.");
  EXPECT_EQ(c["findings"][0]["message"], "outcomes differ: oracle CouldNotRun, native Clean");
}

TEST_F(MorvikProgram, TheOracleNeverRunsANodeFromTheRepositoryOrARelativeSearchFolder) {
  const fs::path engines = dir_.path() / "engines";
  // The named folder holds the engine files, so the request gets past the check for missing
  // engines and as far as starting Node.
  morvik::testing::write_file(engines / "update-check.mjs", "export const buildKitManifest = () => ({});\n");
  morvik::testing::write_file(engines / "brain-status.mjs", "\n");
  const fs::path marker = dir_.path() / "planted-node-ran";
  // An executable called node in the repository that would leave a marker file if it were run,
  // which the last check looks for.
  morvik::testing::write_file(repo() / "node", "#!/bin/sh\ntouch '" + marker.string() + "'\n");
  fs::permissions(repo() / "node", fs::perms::owner_all);
  const std::string program = (morvik::testing::build_dir() / "engine" / "morvik").string();
  // The three entries of PATH are the empty one, which means the current directory, then "." and
  // "bin". All are relative, and the program runs in the repository, so an ordinary search would
  // find the node placed there. The setting applies to this command only.
  const auto run = morvik::testing::sh(
      "PATH=':.:bin' '" + program + "' brain status --json --engine oracle --engines '" + engines.string() + "'",
      repo());
  const auto e = nlohmann::json::parse(run.output);
  EXPECT_EQ(e["summary"], "Node could not be started, so today's engine cannot answer.");
  EXPECT_TRUE(e["error"]["detail"].get<std::string>().starts_with("node: ")) << e["error"]["detail"];
  EXPECT_EQ(e["repository"]["head"], nullptr);  // git is not found either
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(MorvikProgram, CompareModeSetsTheNodeEnginesAnswerBesideTheNativeOne) {
  // Serving engines that read every ledger as empty and name their build.
  const fs::path engines = dir_.path() / "engines";
  morvik::testing::write_file(engines / "update-check.mjs",
                              "export function installedIdentity() { return '" + std::string(64, 'e') + "'; }\n");
  // Three functions that return empty lists whatever they are given, so the oracle's answer is the
  // same for both runs below. Node must be installed for this test, as the oracle really has to
  // answer.
  morvik::testing::write_file(engines / "brain-correct.mjs",
                              "export const parseCommitments = () => [];\n"
                              "export const supersededIds = () => [];\n"
                              "export const activeCommitments = () => [];\n");
  // The same request is sent twice; only the repository changes in between.
  const std::vector<std::string> ask{"brain",   "decisions", "--json",        "--engine",
                                     "compare", "--engines", engines.string()};
  const auto empty = nlohmann::json::parse(run_morvik(ask, repo()).out);
  EXPECT_EQ(empty["outcome"], "note");
  // The verdict on the comparison is the last finding, after any that the answer itself brings.
  EXPECT_EQ(empty["findings"].back()["message"], "The native decisions read matched the oracle exactly.");

  // A ledger the engines do not read: the native engine finds a record the oracle does not.
  morvik::testing::write_file(repo() / ".ai/DECISIONS-LEDGER.md",
                              "# Decisions ledger\n\n## D-1: One\n\n- **Status**: locked\n- **Position**: p\n");
  // D-1 is now in the ledger. The native engine reads it and the oracle still reports none, so the
  // outcome rises from note to attention.
  const auto differs = nlohmann::json::parse(run_morvik(ask, repo()).out);
  EXPECT_EQ(differs["outcome"], "attention");
  EXPECT_TRUE(differs["summary"].get<std::string>().ends_with("between the native decisions read and the oracle."));
}

TEST(HumanText, ShowsTheOutcomeFindingsErrorAndEngineOrTheKitCommandsOwnReport) {
  // Builds the envelope by hand, without a child process. The engine has a folder but no identity
  // or version, so the expected text also covers the words printed for absent values.
  Envelope e = new_envelope(EngineOperation::CheckBrain, EngineOutcome::Blocking, "Two problems.",
                            EngineInfo{.served = ServedEngine::NodeOracle, .engine_dir = "/e"}, {}, std::nullopt,
                            {{.severity = FindingSeverity::Coverage, .message = "m1"}},
                            EngineError{.kind = EngineErrorKind::GuardFailed, .message = "g", .detail = "d"}, 0);
  EXPECT_EQ(human_text(e),
            "Morvik \u00b7 Blocking \u2014 Two problems.\n"
            "  Coverage: m1\n"
            "  GuardFailed: g (d)\n"
            "  Engine: today's Node engine at /e \u2014 identity unknown (declares no version).\n");

  // Error and findings are cleared so that only the result's own text and the engine line are left
  // to compare.
  e.error.reset();
  e.findings.clear();
  e.engine = native_engine_info("sha256:ab");
  // The text has no line break on purpose: the expected string shows that human_text adds none and
  // that the engine line follows directly.
  e.result = InitResult{.text = "planted"};
  EXPECT_EQ(human_text(e), "planted  Engine: native at ? \u2014 identity sha256:ab (declares 0.3.0).\n");
  // The envelope still has its engine facts, yet only the result's text is expected, since an
  // update check returns before the engine line is written.
  e.result = CheckUpdatesResult{.text = "up to date\n"};
  EXPECT_EQ(human_text(e), "up to date\n");
}

}  // namespace
}  // namespace morvik::engine
