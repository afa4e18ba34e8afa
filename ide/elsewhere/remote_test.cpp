/*
 * Exercises remote terminals and clones from a machine without a network: RemoteSsh puts a
 * scripted `ssh` on PATH that logs its arguments and then runs a body chosen by the test. For
 * clones that body runs git's remote command on this computer, so real git copies a real bare
 * repository. CloneRig prepares the project, that repository and the machine entry that leads to
 * it. The pure functions are compared directly with expected values.
 */
#include "ide/elsewhere/remote.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ide/projects/project_edits.hpp"
#include "ide/projects/projects_test_support.hpp"
#include "ide/sessions/session_registry.hpp"
#include "ide/sessions/session_test_support.hpp"
#include "ide/sources/clone.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;
using projects_testing::path_with;
using projects_testing::Rig;
using projects_testing::ScopedEnv;
using projects_testing::write_script;
using testing::read_file;
using testing::sh_ok;

// Spelled out in full rather than built from the code, so a change to the wording shows up as a
// failure. The host in it is `box`, which the tests' addresses share.
const std::string k_sign_in =
    "SSH couldn't sign in to box on its own. Open a terminal there first, so SSH can ask you once (a new "
    "machine's key, a passphrase); then bring the copy here again.";

// A text that doesn't parse fails the test but still gives an empty address, so the remaining
// cases of a loop run.
MachineAddress remote_address(std::string_view text) {
  auto parsed = parse_machine_address(text);
  EXPECT_TRUE(parsed) << text;
  return parsed.value_or(MachineAddress{});
}

// A stand-in `ssh` first on PATH that writes down its arguments, one a line, then does `body`.
// The sessions' launcher over the rig's state.
LaunchTerminal launcher(test::SessionRig& rig) {
  // The rig is captured by reference and has to outlive the launcher.
  return [&rig](LaunchRequest request) { return launch_session(*rig.context, std::move(request)); };
}

struct RemoteSsh {
  testing::TempDir dir;
  // Built from `dir`, so it has to stay below it.
  stdfs::path asked = dir / "asked";
  ScopedEnv path;
  explicit RemoteSsh(std::string_view body, bool alone = false)
      : path("PATH", alone ? (dir / "bin").string() : path_with(dir / "bin")) {
    // The log is opened for appending, so several runs of the client within one test add up in the
    // same file. The arguments are written before `body` runs, because a body may `exec` or exit
    // and never come back.
    write_script(dir / "bin" / "ssh", "printf '%s\\n' \"$@\" >> '" + asked.string() + "'\n" + std::string(body));
  }
  // No file yet means that the client hasn't been run, which reads as an empty string.
  std::string arguments() const { return stdfs::exists(asked) ? read_file(asked) : ""; }
};

// Serves git over the fake "SSH" from this computer: the options and the destination are passed
// over and the remote command (git-upload-pack '{folder}') runs here.
constexpr std::string_view k_upload_here =
    "while [ $# -gt 2 ]; do shift; done\n"
    "exec /bin/sh -c \"$2\"\n";

TEST(RemoteTerminal, TheCommandLineOpensALoginShellInTheQuotedFolder) {
  struct Case {
    std::string_view machine;
    std::vector<std::string> args;
  };
  const std::string shell = " && exec \"${SHELL:-/bin/sh}\" -l";
  // The cases cover each branch of the quoting. `~user/x` is quoted whole, as only `~` and `~/`
  // stand for the home, and `-P` gains `./` so that `cd` doesn't take it for an option.
  for (const Case& c : std::initializer_list<Case>{
           {"me@box:~", {"-t", "--", "me@box", "cd \"$HOME\"" + shell}},
           {"box:~/code", {"-t", "--", "box", "cd \"$HOME\"/'code'" + shell}},
           {"me@box:/srv/my app", {"-t", "--", "me@box", "cd '/srv/my app'" + shell}},
           {"me@box:~user/x", {"-t", "--", "me@box", "cd '~user/x'" + shell}},
           {"me@box:-P", {"-t", "--", "me@box", "cd './-P'" + shell}},
           {"ssh://me@box:2222/srv/app", {"-t", "-p", "2222", "--", "me@box", "cd '/srv/app'" + shell}},
       }) {
    EXPECT_EQ(remote_terminal_arguments(remote_address(c.machine)), c.args) << c.machine;
  }
}

TEST(RemoteTerminal, StartsTheSshClientAsAShellSessionInTheHomeFolder) {
  test::SessionRig rig;
  // The sleep keeps the client running, so the session is still live while its record is checked.
  RemoteSsh ssh("sleep 30\n");
  MachinesStore machines(rig.dir / "data");
  const auto added = machines_add(machines, "ssh://me@box:2222/srv/my app", std::nullopt, 1);
  ASSERT_TRUE(added) << added.error();
  // The id is taken from the list's answer instead of being assumed.
  const std::string id = (*added)[0]["id"];

  const auto session = open_remote_terminal(rig.dir / "data", launcher(rig), id, 100, 30, {});
  ASSERT_TRUE(session) << session.error();
  EXPECT_EQ(session->agent, AgentKind::shell);
  EXPECT_EQ(session->label, "On box · /srv/my app");
  EXPECT_EQ(session->repo_name, "box · /srv/my app");
  EXPECT_EQ(session->cwd, std::getenv("HOME"));
  EXPECT_EQ(session->repo_path, session->cwd);
  EXPECT_FALSE(session->worktree);
  EXPECT_FALSE(session->project);
  EXPECT_TRUE(session->live);
  // The client runs as a process of its own, so its log may appear only after the call has
  // returned.
  ASSERT_TRUE(test::eventually([&] { return !ssh.arguments().empty(); }));
  // The whole remote command is one argument and therefore one line of the log, even with a space
  // in the folder's name.
  EXPECT_EQ(ssh.arguments(), "-t\n-p\n2222\n--\nme@box\ncd '/srv/my app' && exec \"${SHELL:-/bin/sh}\" -l\n");
  EXPECT_EQ(rig.events_of_kind("session-started").size(), 1u);
}

TEST(RemoteTerminal, AnUnknownMachineComesFirstAndWithoutSshNothingStarts) {
  test::SessionRig rig;
  // With `alone` set, PATH holds nothing but the script's folder; once the script is removed
  // below, an `ssh` installed on this computer can't be found either.
  RemoteSsh ssh("", true);
  stdfs::remove(ssh.dir / "bin" / "ssh");
  // SSH is missing here too, yet the sentence is about the machine, which fixes the order of the
  // two checks.
  const auto unknown = open_remote_terminal(rig.dir / "data", launcher(rig), "nope", 80, 24, {});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "There is no machine nope in the list.");

  MachinesStore machines(rig.dir / "data");
  const auto added = machines_add(machines, "me@box:~", std::nullopt, 1);
  ASSERT_TRUE(added) << added.error();
  const auto missing =
      open_remote_terminal(rig.dir / "data", launcher(rig), (*added)[0]["id"].get<std::string>(), 80, 24, {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "The OpenSSH client isn't installed here (install the openssh-client package). Morvik uses your own SSH "
            "and its sign-in, and holds no key itself.");
  // Neither failure may leave a session behind.
  EXPECT_TRUE(sessions_snapshot(rig.registry()).empty());
}

TEST(RemoteClone, OnlyAnSshSignInPhraseInGitsOutputBecomesTheSignInSentence) {
  const std::string source = "me@box:/srv/app.git";
  struct Case {
    std::string_view output;
    bool sign_in;
  };
  // The fourth case differs from the first in the small `p` of `permission denied`, which is
  // enough to miss the phrase. The last is a failure of the repository and not of the sign-in.
  // Both have to give the clone's own sentence.
  for (const Case& c : std::initializer_list<Case>{
           {"me@box: Permission denied (publickey).\r\nfatal: Could not read from remote repository.\n\nPlease make "
            "sure you have the correct access rights\nand the repository exists.\n",
            true},
           {"Host key verification failed.\nfatal: Could not read from remote repository.\n", true},
           {"Load key \"/home/me/.ssh/id\": incorrect passphrase supplied to decrypt private key\n", true},
           {"me@box: permission denied\n", false},
           {"fatal: '/srv/app.git' does not appear to be a git repository\n", false},
       }) {
    const std::string said = machine_clone_failure("box", source, c.output);
    if (c.sign_in) {
      EXPECT_EQ(said, k_sign_in) << c.output;
    } else {
      EXPECT_EQ(said, clone_failure_sentence(source, c.output)) << c.output;
    }
  }
}

TEST(RemoteClone, BatchModeUnlessThePersonSetTheirOwnSshCommand) {
  EXPECT_EQ(batch_ssh_environment(false).set,
            (std::vector<std::pair<std::string, std::string>>{{"GIT_SSH_COMMAND", "ssh -o BatchMode=yes"}}));
  EXPECT_EQ(batch_ssh_environment(true), AccountEnvChanges{});
}

// A project Shop whose first repository is {dir}/work/shop, no clone folder chosen, and a bare
// repository at {dir}/srv/app.git that the machine "box" serves.
struct CloneRig : Rig {
  // The machine's entry names this folder by its full path, so the remote command finds it when it
  // runs here.
  stdfs::path bare = dir / "srv" / "app.git";
  std::string id;
  CloneRig() {
    testing::make_repository(dir / "work" / "shop");
    EXPECT_TRUE(add_project_to_list(ctx, "Shop"));
    EXPECT_TRUE(add_repository_to_project(ctx, "Shop", (dir / "work" / "shop").string()));
    stdfs::create_directories(bare.parent_path());
    // `work/shop` is relative to the rig's folder, where the command is run.
    sh_ok("git clone -q --bare work/shop " + bare.string(), dir.path());
    MachinesStore machines(data);
    auto added = machines_add(machines, "me@box:" + bare.string(), std::nullopt, 1);
    EXPECT_TRUE(added) << added.error();
    // A constructor can't use the fatal assertions, so the id is read only when the adding worked
    // and otherwise stays empty.
    if (added) id = (*added)[0]["id"];
  }
};

TEST(RemoteClone, ClonesThroughSshInBatchModeBesideTheProjectsFirstRepositoryAndAddsIt) {
  CloneRig rig;
  // Takes the variable out of git's environment, to agree with the `false` passed below.
  ScopedEnv unset("GIT_SSH_COMMAND", std::nullopt);
  RemoteSsh ssh(k_upload_here);
  const auto answer = clone_from_machine(rig.ctx, {rig.id, "Shop", std::nullopt}, false);
  ASSERT_TRUE(answer) << answer.error();
  // `app` comes from app.git, and the folder is the one that holds `shop`, the project's first
  // repository.
  const stdfs::path clone = rig.dir / "work" / "app";
  EXPECT_EQ(answer->arrival.path, clone.string());
  EXPECT_TRUE(stdfs::exists(clone / "README.md"));
  // The origin is the machine's address and not a local path, so later fetches go over SSH as
  // well.
  EXPECT_EQ(testing::sh_ok("git remote get-url origin", clone), "me@box:" + rig.bare.string() + "\n");
  ASSERT_EQ(answer->projects.projects.size(), 1u);
  ASSERT_EQ(answer->projects.projects[0].repositories.size(), 2u);
  EXPECT_EQ(answer->projects.projects[0].repositories[1].path, clone.string());
  const std::string asked = ssh.arguments();
  // Only parts of the log are compared, because git may add options of its own before the
  // destination.
  EXPECT_NE(asked.find("-o\nBatchMode=yes\n"), std::string::npos) << asked;
  EXPECT_NE(asked.find("\nme@box\ngit-upload-pack '" + rig.bare.string() + "'\n"), std::string::npos) << asked;
}

TEST(RemoteClone, ThePersonsSshCommandReachesGitUnchanged) {
  CloneRig rig;
  ScopedEnv own("GIT_SSH_COMMAND", "ssh -o PersonSet=yes");
  RemoteSsh ssh(k_upload_here);
  // The flag is passed by the caller and has to agree with the variable set above. `into` is given
  // here, so the copy goes to `mine` as sent.
  const auto answer = clone_from_machine(rig.ctx, {rig.id, "Shop", (rig.dir / "mine").string()}, true);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_TRUE(stdfs::exists(rig.dir / "mine" / "README.md"));
  EXPECT_NE(ssh.arguments().find("PersonSet=yes"), std::string::npos);
  EXPECT_EQ(ssh.arguments().find("BatchMode"), std::string::npos);
}

TEST(RemoteClone, ASignInRefusalIsTheSignInSentenceAndAnUnknownProjectKeepsTheClone) {
  CloneRig rig;
  ScopedEnv unset("GIT_SSH_COMMAND", std::nullopt);
  {
    // Status 255 is what SSH itself returns for its own errors; the phrase on the error output is
    // what selects the sentence.
    RemoteSsh refusing("echo 'me@box: Permission denied (publickey).' >&2\nexit 255\n");
    const auto refused = clone_from_machine(rig.ctx, {rig.id, "Shop", std::nullopt}, false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), k_sign_in);
    // A refused clone leaves no folder at the target.
    EXPECT_FALSE(stdfs::exists(rig.dir / "work" / "app"));
  }
  RemoteSsh ssh(k_upload_here);
  // The copy succeeds and only the adding fails, so the error names the project while the files
  // remain in `kept`.
  const auto unknown = clone_from_machine(rig.ctx, {rig.id, "Nowhere", (rig.dir / "kept").string()}, false);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), no_project_called("Nowhere"));
  EXPECT_TRUE(stdfs::exists(rig.dir / "kept" / "README.md"));

  const auto missing = clone_from_machine(rig.ctx, {"nope", "Shop", std::nullopt}, false);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "There is no machine nope in the list.");
}

}  // namespace
}  // namespace morvik::ide
