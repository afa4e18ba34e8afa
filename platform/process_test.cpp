/*
 * Starts small shell scripts and programs and checks them by what they print, the codes they end
 * with and whether their ids still exist. Most tests build a command, run it to its end and
 * compare its output, so one string shows how the child was set up. Tests of whole process groups
 * learn a grandchild's id from the shell's $! and poll until it is gone, since a process can wait
 * only for its own children. Signal settings and environment variables changed in the test program
 * are put back, because later tests in the same run share them.
 */
#include "platform/process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/detached.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::platform {
namespace {

using namespace std::chrono_literals;
using morvik::testing::read_file;
using morvik::testing::TempDir;
using morvik::testing::write_file;

// The bare name makes spawn look the shell up on the path. The script is a single argument, so the
// shell alone splits and expands it.
Command sh_command(std::string script) {
  Command command;
  command.program = "sh";
  command.args = {"-c", std::move(script)};
  return command;
}

// A run that fails comes back as a text with the number of its error kind, so the caller's
// comparison fails and shows why. The exit status and standard error are dropped; tests that need
// them call run_captured themselves.
std::string output_of(Command command) {
  auto run = run_captured(std::move(command), {.limit = 60s});
  if (!run) return "<failed: " + std::to_string(static_cast<int>(run.error().kind)) + ">";
  return run->out;
}

using morvik::testing::process_gone;

// Waits up to 500 times 10 ms, about 5 seconds. A killed grandchild keeps its id until whichever
// process adopted it has reaped it, so one look straight after the kill could come too early.
bool becomes_gone(pid_t pid) {
  for (int i = 0; i < 500 && !process_gone(pid); ++i) std::this_thread::sleep_for(10ms);
  return process_gone(pid);
}

// A process exists until it has ended and been waited for, whoever may signal it; no id of 0 or
// below names one.
TEST(Process, AProcessExistsUntilItHasEndedAndBeenWaitedFor) {
  EXPECT_TRUE(process_exists(::getpid()));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The forked copy must not run on into the remaining tests; _exit ends it without flushing the
  // buffers it shares in content with this program.
  if (child == 0) {
    ::pause();
    ::_exit(0);
  }
  EXPECT_TRUE(process_exists(child));
  ::kill(child, SIGKILL);
  EXPECT_TRUE(process_exists(child)) << "ended but not yet waited for, its id is still taken";
  ::waitpid(child, nullptr, 0);
  EXPECT_FALSE(process_exists(child));
  // To kill(), 0 means the caller's own group and -1 every process it may signal, so a bare probe
  // with signal 0 would succeed for both.
  EXPECT_FALSE(process_exists(0));
  EXPECT_FALSE(process_exists(-1));
}

TEST(Process, ExitCodesAreTheChildsCodeOr128PlusTheSignal) {
  struct Case {
    const char* script;
    int code;
  };
  // $$ is the shell's own id, so the signal ends the direct child: SIGTERM is 15, which gives 143.
  // A plain exit code passes unchanged up to 255.
  for (const auto& c : std::initializer_list<Case>{{"exit 0", 0},
                                                   {"exit 1", 1},
                                                   {"exit 255", 255},
                                                   {"kill -TERM $$", 128 + SIGTERM},
                                                   {"kill -KILL $$", 128 + SIGKILL},
                                                   {"kill -INT $$", 128 + SIGINT}}) {
    auto child = spawn(sh_command(c.script));
    ASSERT_TRUE(child.has_value()) << c.script;
    EXPECT_EQ(child->wait().value(), c.code) << c.script;
    // The code stays available after the child has been reaped.
    EXPECT_EQ(child->exit_code(), c.code);
  }
}

TEST(Process, StartFailuresAnswerTheSystemsReason) {
  TempDir dir;
  // The file is written without execute permission, which is what makes the start fail with
  // EACCES.
  write_file(dir / "not-executable", "#!/bin/sh\n");
  Command missing;
  missing.program = "morvik-no-such-program";
  Command unrunnable;
  unrunnable.program = (dir / "not-executable").string();
  // The program itself exists here, so ENOENT can only come from the missing folder.
  Command elsewhere = sh_command("true");
  elsewhere.cwd = dir / "no-such-folder";
  struct Case {
    const char* label;
    Command command;
    int error;
  };
  for (auto& c : std::vector<Case>{{"missing", missing, ENOENT},
                                   {"not executable", unrunnable, EACCES},
                                   {"missing folder", elsewhere, ENOENT}}) {
    // The reason comes from spawn itself; there is no child that ends with a code such as the
    // shell's 127.
    auto child = spawn(c.command);
    ASSERT_FALSE(child.has_value()) << c.label;
    EXPECT_EQ(child.error().value(), c.error) << c.label;
  }
}

TEST(Process, WorkingFolderAndEnvironmentChangesReachTheChild) {
  TempDir dir;
  setenv("MORVIK_TEST_KEEP", "kept", 1);
  setenv("MORVIK_TEST_DROP", "dropped", 1);
  // ${NAME-unset} prints "unset" only for a variable that does not exist, which tells a removed
  // variable from an empty one.
  Command command = sh_command("pwd; echo \"$MORVIK_TEST_KEEP|${MORVIK_TEST_DROP-unset}|$MORVIK_TEST_NEW\"");
  command.cwd = dir.path();
  command.env_remove = {"MORVIK_TEST_DROP"};
  // MORVIK_TEST_KEEP is also inherited with the value "kept"; the value set on the command has to
  // win.
  command.env_set = {{"MORVIK_TEST_NEW", "new"}, {"MORVIK_TEST_KEEP", "replaced"}};
  EXPECT_EQ(output_of(command), dir.path().string() + "\nreplaced|unset|new\n");

  Command bare = sh_command("echo \"${MORVIK_TEST_KEEP-unset}\"");
  // A full path needs no search, so the cleared environment, which has no PATH, does not matter
  // for the start.
  bare.program = "/bin/sh";
  bare.clear_env = true;
  EXPECT_EQ(output_of(bare), "unset\n");
  unsetenv("MORVIK_TEST_KEEP");
  unsetenv("MORVIK_TEST_DROP");
}

TEST(Process, AProgramIsLookedForOnTheChildsPath) {
  TempDir dir;
  write_file(dir / "bin" / "hello", "#!/bin/sh\necho from-path\n");
  ::chmod((dir / "bin" / "hello").c_str(), 0755);
  Command command;
  command.program = "hello";
  // The two leading colons make two empty entries, which by convention mean the current folder.
  // The search has to get past them to reach bin, and this program's own PATH does not hold the
  // script at all.
  command.env_set = {{"PATH", "::" + (dir / "bin").string()}};
  EXPECT_EQ(output_of(command), "from-path\n");
}

TEST(Process, TheChildGetsOnlyItsStandardStreamsAndWhatItIsGiven) {
  // A descriptor the caller forgot to mark close-on-exec stays out of the child.
  const int leaked = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 0);
  // `ls` lists the shell's descriptors while the shell waits for it.
  EXPECT_EQ(output_of(sh_command("ls /proc/$$/fd")), "0\n1\n2\n");

  auto pipe = make_pipe();
  ASSERT_TRUE(pipe.has_value());
  Command given = sh_command("echo through-3 >&3; ls /proc/$$/fd");
  // Each pair gives the number in the child first and then the caller's descriptor, so the pipe's
  // write end appears as 3 whatever its number is here.
  given.extra_fds = {{3, pipe->write.get()}};
  EXPECT_EQ(output_of(given), "0\n1\n2\n3\n");
  // With this program's write end closed, the read below would report the end of the stream if the
  // child had written nothing, and not block.
  pipe->write.reset();
  char buffer[32] = {};
  EXPECT_EQ(::read(pipe->read.get(), buffer, sizeof buffer), 10);
  EXPECT_STREQ(buffer, "through-3\n");
  ::close(leaked);
}

TEST(Process, StandardInputIsEmptyUnlessAPipeOrAFileIsAsked) {
  // With an empty input cat ends at once; had the child inherited a terminal, it would wait for
  // typing.
  EXPECT_EQ(output_of(sh_command("cat; echo end")), "end\n");

  Command fed = sh_command("cat");
  fed.in = Stdio::pipe();
  fed.out = Stdio::pipe();
  auto child = spawn(fed);
  ASSERT_TRUE(child.has_value());
  ASSERT_EQ(::write(child->stdin_pipe().get(), "hello", 5), 5);
  // Closing the write end is what tells cat that its input is over. Left open, cat would keep
  // reading and the wait below would not return.
  child->stdin_pipe().reset();
  char buffer[16] = {};
  EXPECT_EQ(::read(child->stdout_pipe().get(), buffer, sizeof buffer), 5);
  EXPECT_EQ(child->wait().value(), 0);

  TempDir dir;
  write_file(dir / "in.txt", "from a file");
  Command from_file = sh_command("cat; cat >&2");
  from_file.in = Stdio::open((dir / "in.txt").string(), O_RDONLY);
  EXPECT_EQ(output_of(from_file), "from a file");
  // The caller's descriptor as the child's standard error.
  const int log = ::open((dir / "log.txt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  // The descriptor stays the caller's to close, which can be done as soon as spawn has returned
  // because the child then has its own copy.
  Command to_fd = sh_command("echo to-log >&2");
  to_fd.err = Stdio::from_fd(log);
  auto logging = spawn(to_fd);
  ::close(log);
  ASSERT_TRUE(logging.has_value());
  EXPECT_EQ(logging->wait().value(), 0);
  EXPECT_EQ(read_file(dir / "log.txt"), "to-log\n");
}

TEST(Process, SignalsIgnoredOrBlockedByTheCallerStartAtTheirDefaultsInTheChild) {
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &previous);
  sigset_t block, old_mask;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  ::pthread_sigmask(SIG_BLOCK, &block, &old_mask);

  // grep is started directly, since a shell in between could change signal settings of its own.
  // /proc/self then describes grep, and the run has to come before the old settings are restored.
  Command command;
  command.program = "grep";
  command.args = {"-E", "^Sig(Ign|Blk)", "/proc/self/status"};
  const std::string status = output_of(command);

  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ::sigaction(SIGPIPE, &previous, nullptr);
  // Masks of the ordinary signals 1 to 31 (the C library keeps two real-time signals of its own).
  unsigned long long blocked = 0, ignored = 0;
  // The pattern relies on the kernel listing SigBlk before SigIgn; a result of 2 means that both
  // masks were read.
  ASSERT_EQ(std::sscanf(status.c_str(), "SigBlk:\t%llx\nSigIgn:\t%llx", &blocked, &ignored), 2) << status;
  // Signal n is bit n - 1: SIGUSR1, 10, would show as 0x200 and SIGPIPE, 13, as 0x1000. The mask
  // 0x7fffffff keeps bits 0 to 30, which are signals 1 to 31.
  EXPECT_EQ(blocked & 0x7fffffffULL, 0u) << status;
  EXPECT_EQ(ignored & 0x7fffffffULL, 0u) << status;
}

// A child that leads a session of its own, with a grandchild in it; the grandchild's id.
std::pair<Child, pid_t> session_child_with_grandchild() {
  // The shell prints the sleeper's id and then waits, so it stays alive as the leader of the
  // session.
  Command command = sh_command("sleep 300 & echo $!; wait");
  command.grouping = Grouping::new_session;
  command.out = Stdio::pipe();
  auto child = spawn(command);
  if (!child) throw std::runtime_error("could not start sh");
  char buffer[32] = {};
  // One byte less than the buffer is read, so the zeroed last byte always ends the text for atoi.
  // Errors are thrown because ASSERT works only in functions that return nothing.
  if (::read(child->stdout_pipe().get(), buffer, sizeof buffer - 1) <= 0) throw std::runtime_error("no grandchild");
  const pid_t grandchild = std::atoi(buffer);
  return {std::move(*child), grandchild};
}

TEST(Process, ASessionChildCanBeStoppedWithEverythingItStarted) {
  auto [started, grandchild] = session_child_with_grandchild();
  Child* child = &started;
  ASSERT_GT(grandchild, 0);
  // A session has the id of the process that leads it, so both checks compare with the child's id.
  EXPECT_EQ(::getsid(child->pid()), child->pid());
  EXPECT_EQ(::getsid(grandchild), child->pid());

  // The answer is an error code, so false means that the signal was sent.
  EXPECT_FALSE(child->signal_group(SIGKILL));
  EXPECT_EQ(child->wait().value(), 128 + SIGKILL);
  EXPECT_TRUE(becomes_gone(grandchild));

  // A child in the caller's own group has no group of its own to stop.
  auto plain = spawn(sh_command("true"));
  ASSERT_TRUE(plain.has_value());
  // A plain child shares this program's group; a signal to that group would kill the tests too, so
  // the call has to be refused.
  EXPECT_EQ(plain->signal_group(SIGKILL).value(), EINVAL);
}

TEST(Process, TheProgramsEndEndsEveryChildItStartedButNotADetachedOne) {
  // One that ends on SIGTERM with what it started, one that ignores it and is killed after the
  // grace, one already reaped, and a detached one that is meant to outlive the program.
  auto [polite, grandchild] = session_child_with_grandchild();
  Child* first = &polite;
  char buffer[32] = {};
  // "ready" is printed only after the trap is set, and the read below waits for it. Without that,
  // SIGTERM could arrive first and end the shell with 143 in place of the expected 137.
  Command stubborn = sh_command("trap '' TERM; echo ready; while :; do sleep 1; done");
  stubborn.out = Stdio::pipe();
  auto second = spawn(stubborn);
  ASSERT_TRUE(second.has_value());
  ASSERT_GT(::read(second->stdout_pipe().get(), buffer, sizeof buffer - 1), 0);
  auto done = spawn(sh_command("true"));
  ASSERT_TRUE(done.has_value());
  ASSERT_EQ(done->wait().value(), 0);
  Command detached_command = sh_command("sleep 300");
  detached_command.out = detached_command.err = Stdio::null();
  const auto detached = start_detached(detached_command);
  ASSERT_TRUE(detached.has_value());

  // Only the polite and the stubborn child count: one was reaped before and the detached one is
  // left alone. The 200 ms are the grace between SIGTERM and SIGKILL.
  EXPECT_EQ(end_running_children(200ms), 2u);
  // The codes can still be asked for afterwards and show how each child ended: 143 for SIGTERM,
  // 137 for SIGKILL.
  EXPECT_EQ(first->wait().value(), 128 + SIGTERM);
  EXPECT_EQ(second->wait().value(), 128 + SIGKILL);
  EXPECT_TRUE(becomes_gone(grandchild));
  EXPECT_FALSE(process_gone(*detached));
  ::killpg(*detached, SIGKILL);
  EXPECT_EQ(end_running_children(200ms), 0u);
}

TEST(Process, ATerminalOpenedByASessionChildBecomesItsControllingTerminal) {
  // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test program itself.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string terminal = ::ptsname(master);
  // /dev/tty opens only for a process that has a controlling terminal, so the echo is reached only
  // in that case.
  Command command = sh_command(": < /dev/tty && echo controlling");
  command.grouping = Grouping::new_session;
  // On Linux a terminal becomes controlling when a session leader without one opens it, so the
  // child has to enter its new session before it opens its input.
  command.in = Stdio::open(terminal, O_RDWR);
  EXPECT_EQ(output_of(command), "controlling\n");
  ::close(master);
}

TEST(Process, WaitingWithADeadlineAndDroppingARunningChild) {
  // exec puts sleep in the shell's place, so the signal reaches the sleeper itself and no
  // grandchild is left behind.
  auto child = spawn(sh_command("exec sleep 300"));
  ASSERT_TRUE(child.has_value());
  // The inner empty value means that the child still runs; a failure of the wait would be an error
  // in the outer result.
  EXPECT_EQ(child->wait_until(std::chrono::steady_clock::now() + 20ms).value(), std::nullopt);
  EXPECT_EQ(child->try_wait().value(), std::nullopt);
  EXPECT_FALSE(child->signal(SIGTERM));
  EXPECT_EQ(child->wait_until(std::chrono::steady_clock::now() + 60s).value(), 128 + SIGTERM);
  EXPECT_FALSE(child->signal(SIGTERM));  // after reaping: nothing is sent, nothing fails

  // The id is kept outside the block because the Child that knows it is destroyed at the block's
  // end.
  pid_t pid;
  {
    auto dropped = spawn(sh_command("exec sleep 300"));
    ASSERT_TRUE(dropped.has_value());
    pid = dropped->pid();
  }
  EXPECT_NE(::kill(pid, 0), 0);  // killed and reaped: not even a zombie is left
  EXPECT_EQ(errno, ESRCH);
}

TEST(Process, TheRunningProgramIsFoundByNameAndOpenedAsItsOwnFile) {
  auto named = current_executable();
  ASSERT_TRUE(named.has_value()) << named.error().message();
  EXPECT_TRUE(named->is_absolute());
  EXPECT_EQ(named->filename(), "platform_tests");
  struct stat by_name, running;
  ASSERT_EQ(::stat(named->c_str(), &by_name), 0);
  ASSERT_EQ(::stat(running_program_file().c_str(), &running), 0);
  // Inode and device number together identify a file, so the two paths may differ and still lead
  // to the same program.
  EXPECT_EQ(by_name.st_ino, running.st_ino);
  EXPECT_EQ(by_name.st_dev, running.st_dev);
}

// 4194304 bytes are 4 MiB, far more than the 64 KiB a Linux pipe holds by default, so each head
// blocks until its stream is being read.
TEST(RunCaptured, BothStreamsAreDrainedAtOnce) {
  // The child fills standard error first: a runner reading standard output to its end first would
  // never see it finish.
  auto run =
      run_captured(sh_command("head -c 4194304 /dev/zero >&2; head -c 4194304 /dev/zero; exit 3"), {.limit = 60s});
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(run->status, 3);
  EXPECT_EQ(run->out.size(), 4194304u);
  EXPECT_EQ(run->err.size(), 4194304u);
}

TEST(RunCaptured, TheDeadlineStopsTheWholeGroupOfASessionChild) {
  TempDir dir;
  // A run that hits its limit answers only an error and no output, so the grandchild's id has to
  // travel through a file.
  Command command = sh_command("sleep 300 & echo $! > " + (dir / "pid").string() + "; wait");
  command.grouping = Grouping::new_session;
  auto run = run_captured(command, {.limit = 1s});
  ASSERT_FALSE(run.has_value());
  EXPECT_EQ(run.error().kind, CaptureError::Kind::deadline);
  const pid_t grandchild = std::atoi(read_file(dir / "pid").c_str());
  ASSERT_GT(grandchild, 0);
  EXPECT_TRUE(becomes_gone(grandchild));
}

TEST(RunCaptured, ADescendantHoldingThePipesDoesNotHoldUpTheAnswer) {
  TempDir dir;
  const auto pid_file = dir / "pid";
  // The grandchild keeps both pipes open long after the child has ended.
  Command command = sh_command("sleep 300 & echo $! > " + pid_file.string() + "; echo done; echo note >&2; exit 4");
  // The sleeper would delay the end of both streams by 300 seconds. The answer comes once the
  // child has exited and the 100 ms of draining are over.
  auto run = run_captured(command, {.drain_after_exit = 100ms});
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(run->status, 4);
  EXPECT_EQ(run->out, "done\n");
  EXPECT_EQ(run->err, "note\n");
  ::kill(std::atoi(read_file(pid_file).c_str()), SIGKILL);

  // Output a descendant writes soon after the child ended is still collected.
  auto late = run_captured(sh_command("(sleep 0.2; echo late) & echo early"), {.limit = 60s, .drain_after_exit = 30s});
  ASSERT_TRUE(late.has_value());
  // The second line is written 0.2 seconds after the start, well within the 30 seconds allowed for
  // draining.
  EXPECT_EQ(late->out, "early\nlate\n");
}

TEST(CaptureChild, AStartedChildIsHeardWithItsLimitCountedFromTheGivenStart) {
  Command command = sh_command("echo out; echo err >&2; exit 5");
  command.out = Stdio::pipe();
  command.err = Stdio::null();  // a stream not on a pipe stays empty
  auto child = spawn(command);
  ASSERT_TRUE(child.has_value());
  auto run = capture_child(*child, std::chrono::steady_clock::now(), {.limit = 60s});
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(run->status, 5);
  EXPECT_EQ(run->out, "out\n");
  EXPECT_EQ(run->err, "");

  // A start long enough ago leaves no time: the child is killed and reaped at once.
  // exec: the shell may otherwise fork the sleeper, and a grandchild left holding an inherited
  // stream keeps the test's own output open long after the test.
  Command sleeper = sh_command("exec sleep 300");
  sleeper.out = Stdio::pipe();
  sleeper.err = Stdio::null();
  auto late = spawn(sleeper);
  ASSERT_TRUE(late.has_value());
  const pid_t pid = late->pid();
  // Started 10 seconds ago with a limit of 1 second, the child is already 9 seconds over its
  // deadline when the capture begins.
  auto ended = capture_child(*late, std::chrono::steady_clock::now() - 10s, {.limit = 1s});
  ASSERT_FALSE(ended.has_value());
  EXPECT_EQ(ended.error().kind, CaptureError::Kind::deadline);
  // An exit code is known only once the child has been waited for, so this shows that the capture
  // reaped it.
  EXPECT_TRUE(late->exit_code().has_value());
  EXPECT_TRUE(becomes_gone(pid));
}

// A child that ends with its parent is set up as any other: its folder, environment, streams,
// descriptors, session and signal dispositions, and a failure to start answers the reason.
TEST(EndsWithParent, TheChildIsSetUpLikeAnyOther) {
  TempDir dir;
  write_file(dir / "in.txt", "from a file");
  // The command is taken by value, so the caller's own copy stays without the flag.
  const auto ending = [](Command command) {
    command.ends_with_parent = true;
    return command;
  };
  Command missing_folder = ending(sh_command("true"));
  missing_folder.cwd = dir / "no-such-folder";
  EXPECT_EQ(spawn(missing_folder).error().value(), ENOENT);
  Command customized = ending(sh_command("true"));
  // The callback itself reports success, so EINVAL shows that spawn refuses to combine it with
  // ends_with_parent.
  customized.customize = [](posix_spawn_file_actions_t&, posix_spawnattr_t&) { return std::error_code{}; };
  EXPECT_EQ(spawn(customized).error().value(), EINVAL);

  auto pipe = make_pipe();
  ASSERT_TRUE(pipe.has_value());
  Command command = ending(sh_command("pwd; echo \"$MORVIK_TEST_NEW\"; cat; echo through-3 >&3; ls /proc/$$/fd"));
  command.cwd = dir.path();
  command.env_set = {{"MORVIK_TEST_NEW", "new"}};
  command.in = Stdio::open((dir / "in.txt").string(), O_RDONLY);
  command.extra_fds = {{3, pipe->write.get()}};
  // The input file has no newline at its end, so the first descriptor number follows directly
  // after "from a file".
  EXPECT_EQ(output_of(command), dir.path().string() + "\nnew\nfrom a file0\n1\n2\n3\n");
  pipe->write.reset();
  char buffer[32] = {};
  EXPECT_EQ(::read(pipe->read.get(), buffer, sizeof buffer), 10);

  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &previous);
  Command status;
  status.program = "grep";
  status.args = {"-E", "^Sig(Ign|Blk)", "/proc/self/status"};
  status = ending(status);
  const std::string masks = output_of(status);
  ::sigaction(SIGPIPE, &previous, nullptr);
  unsigned long long blocked = 0, ignored = 0;
  ASSERT_EQ(std::sscanf(masks.c_str(), "SigBlk:\t%llx\nSigIgn:\t%llx", &blocked, &ignored), 2) << masks;
  EXPECT_EQ(blocked & 0x7fffffffULL, 0u) << masks;
  EXPECT_EQ(ignored & 0x7fffffffULL, 0u) << masks;

  Command session = ending(sh_command("sleep 300"));
  session.grouping = Grouping::new_session;
  auto leader = spawn(session);
  ASSERT_TRUE(leader.has_value());
  EXPECT_EQ(::getsid(leader->pid()), leader->pid());
  EXPECT_FALSE(leader->signal_group(SIGKILL));
  EXPECT_EQ(leader->wait().value(), 128 + SIGKILL);
}

// Run by the next test as its child: starts a sleeper that ends with it, names the sleeper in the
// file, and waits to be killed.
TEST(EndsWithParent, StartsASleeperAndWaits) {
  // In an ordinary run the variable is not set and the test is skipped; otherwise it would sleep
  // for five minutes.
  const char* pid_file = std::getenv("MORVIK_SLEEPER_PID_FILE");
  if (!pid_file) GTEST_SKIP() << "run by the kill test as its child";
  Command sleeper;
  sleeper.program = "sleep";
  sleeper.args = {"300"};
  // In a session of its own the sleeper is out of reach of signals sent to its parent's group, so
  // its end has to come from ends_with_parent.
  sleeper.grouping = Grouping::new_session;
  sleeper.ends_with_parent = true;
  auto child = spawn(sleeper);
  ASSERT_TRUE(child.has_value());
  // The id is written under another name and then renamed, so the waiting test never finds the
  // file while it is still empty or half written.
  write_file(std::string(pid_file) + ".part", std::to_string(child->pid()));
  std::filesystem::rename(std::string(pid_file) + ".part", pid_file);
  // Returning would destroy the Child, which kills a running process by itself, and the kill test
  // would then prove nothing.
  std::this_thread::sleep_for(300s);
}

TEST(EndsWithParent, TheChildIsKilledWhenItsParentIsKilled) {
  TempDir dir;
  Command parent;
  parent.program = current_executable().value().string();
  // The test program runs itself again, and the filter selects just the helper test above.
  parent.args = {"--gtest_filter=EndsWithParent.StartsASleeperAndWaits"};
  parent.env_set = {{"MORVIK_SLEEPER_PID_FILE", (dir / "pid").string()}};
  parent.out = Stdio::null();
  auto started = spawn(parent);
  ASSERT_TRUE(started.has_value());
  // Polls for up to 3000 times 10 ms, 30 seconds, since a whole test program has to start before
  // it can write the file.
  for (int i = 0; i < 3000 && !std::filesystem::exists(dir / "pid"); ++i) std::this_thread::sleep_for(10ms);
  const pid_t sleeper = std::atoi(read_file(dir / "pid").c_str());
  ASSERT_GT(sleeper, 0);
  EXPECT_FALSE(process_gone(sleeper));

  // SIGKILL cannot be caught, so no destructor runs in the parent and none of its code can stop
  // the sleeper.
  EXPECT_FALSE(started->signal(SIGKILL));
  EXPECT_EQ(started->wait().value(), 128 + SIGKILL);
  bool gone = false;
  // The assignment inside the condition keeps the last answer, so the check below needs no further
  // look at an id that might be reused.
  for (int i = 0; i < 3000 && !(gone = process_gone(sleeper)); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(gone) << "the sleeper outlived its killed parent";
  // Should the check have failed, the sleeper is not left running after the test.
  if (!gone) ::kill(sleeper, SIGKILL);
}

}  // namespace
}  // namespace morvik::platform
