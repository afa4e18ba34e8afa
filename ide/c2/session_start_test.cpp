/*
 * Drives the structured route end to end by sending its commands to a state whose agent is a shell
 * script. StartRig writes that script, points the state at it and stops the sessions when a test
 * ends, while request() builds the plain request the tests vary. The script records what reached
 * it in files and answers on its standard output, so a test compares those files with what
 * c2_events and the "c2-event" listener report. The agent runs alongside the test, so its files
 * are read only after kinds() has seen an event that the script's writing precedes. Command lines
 * and the wording of listed events are checked without a process.
 */
#include "ide/c2/session_start.hpp"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "ide/c2/c2_test_support.hpp"
#include "ide/c2/session_listing.hpp"
#include "testsupport/real_claude.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

using Json = nlohmann::ordered_json;

// A scripted Claude Code: it keeps its arguments, its folder and every line it reads in the test's
// folder, says it is ready once initialised, and ends each turn with a word and a result.
constexpr std::string_view k_scripted_agent = R"(#!/bin/sh
log="$MORVIK_START_TEST_LOG"
if [ -n "$MORVIK_START_TEST_FAIL" ]; then
  echo 'starting up' >&2
  echo "error: unknown option '--bogus'" >&2
  exit 2
fi
# A command it leaves running in the background, as a tool call can.
sleep 60 < /dev/null > /dev/null 2>&1 &
printf '%s\n' "$@" > "$log/args"
pwd > "$log/cwd"
printf '%s\n' "${CLAUDE_CONFIG_DIR:-}" > "$log/home"
while IFS= read -r line; do
  printf '%s\n' "$line" >> "$log/got"
  case "$line" in
    *'"subtype":"initialize"'*) echo '{"type":"system","subtype":"init","session_id":"s"}' ;;
    *'"type":"user"'*)
      echo '{"type":"assistant","message":{"content":[{"type":"text","text":"Done."}]}}'
      echo '{"type":"result","subtype":"success","duration_ms":10}' ;;
  esac
done
exit 4
)";

// The route's commands over one state, its agent being the scripted one.
struct StartRig {
  // Declared first because `route` is built from it, and so destroyed last: the worktrees and the
  // script lie inside this folder.
  testing::TempDir dir;
  test::C2CommandRig route{dir / "worktrees"};
  // What the windows were told; shared with the listener, which may hear a last event late.
  struct Told {
    // Guards `payloads`, which the listener fills on whichever thread tells the event while a test
    // reads it.
    std::mutex lock;
    std::vector<std::string> payloads;
  };
  // The listener holds its own reference, so an event heard while the rig is being destroyed still
  // has somewhere to go.
  std::shared_ptr<Told> told = std::make_shared<Told>();

  StartRig() {
    route.emitter->listen("c2-event", [told = told](std::string_view, std::string_view payload) {
      const std::scoped_lock hold(told->lock);
      told->payloads.emplace_back(payload);
    });
    testing::write_file(dir / "claude", k_scripted_agent);
    // The script is started as a program of its own, which needs the execute permission.
    std::filesystem::permissions(dir / "claude", std::filesystem::perms::owner_all);
    // The script redirects into files here and does not make the folder itself. It learns the path
    // through the environment variable set next, which the agent inherits.
    std::filesystem::create_directories(dir / "log");
    ::setenv("MORVIK_START_TEST_LOG", (dir / "log").c_str(), 1);
    // Takes the place of the search for an installed "claude". The version given here is what a
    // session's summary later shows as `cliVersion`.
    route.c2->agent.set([program = dir / "claude"]() -> std::expected<StructuredAgent, std::string> {
      return StructuredAgent{program, {}, "9.9.9 (scripted)"};
    });
  }
  // Every session is stopped and seen to exit before the rig goes: their last events reach it.
  ~StartRig() {
    route.stop_all(std::chrono::milliseconds(500), std::chrono::seconds(10));
    ::unsetenv("MORVIK_START_TEST_LOG");
  }

  std::expected<Json, std::string> call(std::string_view name, const Json& args) { return route.call(name, args); }
  // The kinds of the session's events through c2_events, waiting up to ten seconds for `count`.
  std::vector<std::string> kinds(const std::string& id, std::size_t count) {
    // Each entry joins sequence number and kind, as in "2 ready", so one comparison checks
    // numbering, order and kinds. A failing command gives its error text as the sole entry, which
    // then shows up in the failed comparison.
    std::vector<std::string> kinds;
    for (int n = 0; n < 200; ++n) {
      auto page = call("c2_events", {{"id", id}, {"since", 0}});
      if (!page) return {page.error()};
      // Every round asks again from 0 and gets the events from the start, so what the last round
      // gathered has to go or it would appear twice.
      kinds.clear();
      for (const Json& event : (*page)["events"])
        kinds.push_back(std::to_string(event["seq"].get<int>()) + " " + event["kind"].get<std::string>());
      // `count` is a minimum: events beyond it are returned too. After 200 rounds of 50 ms the
      // list is returned as it stands, so a missing event shows as a short list and not as a hang.
      if (kinds.size() >= count) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return kinds;
  }
};

// Holds no account, model, effort, brief, profile or route, so a test that adds one of them sees
// the effect of that one alone.
Json request(Json place) {
  return {{"vendor", "claude"},
          {"autonomy", "everyStep"},
          {"place", std::move(place)},
          {"role", "agent"},
          {"label", "Shop fixes"}};
}

TEST(SessionStart, ARequestThatCannotBeReadOrUsedStartsNothing) {
  StartRig rig;
  const Json folder = {{"folder", {{"path", rig.dir.path().string()}}}};
  // Both helpers begin from a new request, so each case differs from a valid one in a single key
  // and its error can come from nothing else.
  const auto without = [&](const char* key) {
    Json r = request(folder);
    r.erase(key);
    return r;
  };
  const auto with = [&](const char* key, Json value) {
    Json r = request(folder);
    r[key] = std::move(value);
    return r;
  };
  const std::string prefix = "invalid args `request` for command `c2_start`: ";
  // `error` need only occur somewhere in the answer. The first cases fail while the request is
  // read, the ones answering "vendor-error" after it was read. An account of {"name": "work"} fits
  // neither form: it is not a bare name, and the full form needs `billing`.
  const struct {
    Json request;
    std::string error;
  } cases[] = {
      {without("label"), "missing field `label`"},
      {without("vendor"), "missing field `vendor`"},
      {without("place"), "missing field `place`"},
      {with("role", "boss"), "unknown variant `boss`"},
      {with("account", {{"name", "work"}}), "data did not match any variant of untagged enum Either"},
      {with("place", {{"checkout", {{"repo", "/r"}}}}), "missing field `readOnly`"},
      {with("place", {{"folder", {{"path", (rig.dir / "nowhere").string()}}}}),
       R"({"code":"vendor-error","text":"the folder `)" + (rig.dir / "nowhere").string() + R"(` is not a folder"})"},
      {with("place", {{"folder", {{"path", "relative"}}}}),
       R"({"code":"vendor-error","text":"the folder `relative` is not an absolute path"})"},
      {with("vendor", "codex"), R"({"code":"vendor-error","text":"Only Claude Code runs on the structured route."})"},
  };
  for (const auto& c : cases) {
    const auto started = rig.call("c2_start", {{"request", c.request}});
    ASSERT_FALSE(started) << c.request.dump();
    EXPECT_NE(started.error().find(c.error), std::string::npos) << started.error();
  }
  // One look after all the cases is enough: a session registered by any of them would still be
  // listed, since ended sessions stay in the list.
  EXPECT_EQ(rig.call("c2_list", Json::object())->dump(), "[]");

  // Both forms of an account, and a null route, are read.
  for (const Json& account : {Json("work"), Json{{"name", "work"}, {"billing", "apiKey"}}}) {
    Json r = with("account", account);
    // A null has to read the same as a key left out, since `route` is optional.
    r["route"] = nullptr;
    EXPECT_TRUE(rig.call("c2_start", {{"request", r}})) << account.dump();
  }
  EXPECT_EQ(rig.call("c2_list", Json::object())->size(), 2u);
}

TEST(SessionStart, ASessionStartedThroughTheCommandsRunsTheAgentInItsWorktreeAndEndsWithItsExit) {
  StartRig rig;
  const auto repo = rig.dir / "shop";
  testing::make_repository(repo);
  Json r = request({{"ownWorktree", {{"repo", repo.string()}}}});
  r["model"] = "sonnet";
  r["profile"] = {{"id", "reviewer"}, {"projection", {{"path", "CLAUDE.md"}, {"contents", "Review."}}}};
  const auto started = rig.call("c2_start", {{"request", r}});
  ASSERT_TRUE(started) << started.error();
  const std::string id = (*started)["id"];
  EXPECT_EQ(id.find(".p"), std::string::npos);
  const std::string path = (*started)["path"];
  EXPECT_TRUE(path.starts_with((rig.dir / "worktrees" / "shop-").string())) << path;
  const std::string branch = (*started)["branch"];
  EXPECT_TRUE(branch.starts_with("morvik/claude-")) << branch;
  // Compared as text over ordered JSON, so the order of the keys counts as well as their values.
  EXPECT_EQ(started->dump(),
            Json({{"id", id},
                  {"vendor", "claude"},
                  {"route", {{"vendor", "claude"}, {"kind", "structured"}, {"cliVersion", "9.9.9 (scripted)"}}},
                  {"label", "Shop fixes"},
                  {"path", path},
                  {"branch", branch},
                  {"profile", "reviewer"},
                  {"ended", false},
                  {"confined", false}})
                .dump());
  // "ready" comes from the script's answer to the initialize line, so it also shows that the
  // session sent that line without being asked.
  EXPECT_EQ(rig.kinds(id, 2), (std::vector<std::string>{"1 starting", "2 ready"}));

  ASSERT_TRUE(rig.call("c2_send", {{"id", id}, {"send", {{"text", "fix it"}, {"from", "person"}, {"mode", "queue"}}}}));
  // Waiting for the seventh event also makes the log files complete: the script writes its
  // arguments and folder before its loop, and each line it read before it answers that line.
  EXPECT_EQ(rig.kinds(id, 7), (std::vector<std::string>{"1 starting", "2 ready", "3 message", "4 status", "5 message",
                                                        "6 turn-usage", "7 status"}));
  EXPECT_EQ(testing::read_file(rig.dir / "log" / "cwd"), path + "\n");
  // The first eight arguments are the same for every session; the rest come from this request:
  // everyStep gives "default", and the model follows. The profile adds no argument.
  EXPECT_EQ(
      testing::read_file(rig.dir / "log" / "args"),
      "-p\n--output-format\nstream-json\n--verbose\n--input-format\nstream-json\n--permission-prompt-tool\nstdio\n"
      "--permission-mode\ndefault\n--model\nsonnet\n");
  // The session's own initialize request has to be the first line the agent reads, ahead of any
  // message from a person.
  EXPECT_EQ(testing::read_file(rig.dir / "log" / "got"),
            R"({"type":"control_request","request_id":"initialize","request":{"subtype":"initialize"}})"
            "\n"
            R"({"type":"user","message":{"role":"user","content":[{"type":"text","text":"fix it"}]}})"
            "\n");

  // Stopping adds two events, 8 and 9, so asking for those since 8 below leaves just the exit:
  // `since` excludes the number it names.
  ASSERT_TRUE(rig.call("c2_stop", {{"id", id}, {"reason", "done"}}));
  EXPECT_EQ(rig.kinds(id, 9).back(), "9 exited");
  const auto events = rig.call("c2_events", {{"id", id}, {"since", 8}});
  ASSERT_TRUE(events);
  const Json& exited = (*events)["events"][0];
  // The script reaches its `exit 4` only once its input has ended. A code of 4 therefore means the
  // stop closed the input and let the agent finish; an agent killed by a signal would not get
  // there.
  EXPECT_EQ(exited["code"].dump(), R"({"known":4})");
  EXPECT_EQ(exited["profile"], "reviewer");
  const Json listed = *rig.call("c2_list", Json::object());
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_TRUE(listed[0]["ended"].get<bool>());
  // The agent ended by itself at the end of its input, and what it left running went with it.
  for (int n = 0; n < 40 && !testing::processes_with_env("MORVIK_SESSION=" + id).empty(); ++n)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The background `sleep 60` inherited MORVIK_SESSION, so it is found by that variable. The wait
  // above lasts about 2 seconds, far less than the sleep, so it can only be gone because it was
  // ended.
  EXPECT_TRUE(testing::processes_with_env("MORVIK_SESSION=" + id).empty());
  // Every event reached the window too, in order (the last one just after it was journalled).
  const auto told = [&] {
    // Locked for the moment of counting only, so the listener can add payloads between two looks.
    // The mutex is not recursive, so this must not be called once the lock below is held.
    const std::scoped_lock hold(rig.told->lock);
    return rig.told->payloads.size();
  };
  for (int n = 0; n < 100 && told() < 9; ++n) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::scoped_lock hold(rig.told->lock);
  ASSERT_EQ(rig.told->payloads.size(), 9u);
  EXPECT_NE(rig.told->payloads[0].find(R"("kind":"starting","place":{"ownWorktree":{"repo":)"), std::string::npos)
      << rig.told->payloads[0];
}

TEST(SessionStart, ASessionIsFoundFromItsFirstEventOnSoThatASendAtOnceReachesIt) {
  StartRig rig;
  // As a window does: each event is acted on as soon as it is heard, on the thread that tells it.
  struct Heard {
    // Guards both fields below, which the listener writes on the thread telling the event and the
    // test reads on its own.
    std::mutex lock;
    std::vector<std::string> unknown;  // the kinds of the events whose session could not be found
    std::future<std::expected<SessionSendOutcome, RouteError>> send;
  };
  const auto heard = std::make_shared<Heard>();
  // The listener holds the state weakly, so it does not keep it alive; an event heard after the
  // state is gone is ignored.
  rig.route.emitter->listen(
      "c2-event", [heard, route = std::weak_ptr<C2State>(rig.route.c2)](std::string_view, std::string_view payload) {
        const auto c2 = route.lock();
        if (!c2) return;
        const Json event = Json::parse(payload);
        const std::string id = event["session"];
        const std::scoped_lock hold(heard->lock);
        if (!find_c2_session(c2->sessions, id)) heard->unknown.push_back(event["kind"]);
        // The send runs on another thread, so the listener returns at once and does not hold up
        // whoever tells the event. The task keeps its own strong reference to the state until it
        // is done.
        if (event["kind"] == "starting")
          heard->send = std::async(std::launch::async, [c2, id] {
            return c2_send(c2->sessions, id, ToSend{"at once", FromPerson{}, SendMode::queue});
          });
      });
  const auto started = rig.call("c2_start", {{"request", request({{"folder", {{"path", rig.dir.path().string()}}}})}});
  ASSERT_TRUE(started) << started.error();
  const std::string id = (*started)["id"];
  std::future<std::expected<SessionSendOutcome, RouteError>> send;
  {
    const std::scoped_lock hold(heard->lock);
    // Holds only if "starting" was told before c2_start returned, since nothing here waits for it.
    ASSERT_TRUE(heard->send.valid()) << "the start was heard";
    // Moved out so that the wait below happens without the lock. The listener takes that lock for
    // every event, so waiting while holding it would block any event told in the meantime.
    send = std::move(heard->send);
  }
  const auto sent = send.get();
  ASSERT_TRUE(sent) << route_error_text(sent.error());
  EXPECT_EQ(sent->state, "delivered");
  // The message may arrive before the agent has said it is ready, so the order of the events is
  // not fixed and only their number is checked.
  EXPECT_GE(rig.kinds(id, 7).size(), 7u) << "the agent answered the message";
  const std::scoped_lock hold(heard->lock);
  EXPECT_EQ(heard->unknown, std::vector<std::string>{});
}

TEST(SessionStart, AGroupsSessionsShareTheWorktreeItsFirstMadeUntilThatOneIsStoppedAndACheckoutReadOnlyIsConfined) {
  StartRig rig;
  const auto repo = rig.dir / "shop";
  testing::make_repository(repo);
  const Json shared = request({{"sharedWorktree", {{"repo", repo.string()}, {"group", "team"}}}});
  const auto first = rig.call("c2_start", {{"request", shared}});
  ASSERT_TRUE(first) << first.error();
  const auto second = rig.call("c2_start", {{"request", shared}});
  ASSERT_TRUE(second) << second.error();
  EXPECT_NE((*first)["id"], (*second)["id"]);
  EXPECT_EQ((*first)["path"], (*second)["path"]);
  // The second session is still running in the shared worktree at this point. The third
  // nevertheless gets a new one, because what counts is whether the session that made the worktree
  // has been stopped.
  ASSERT_TRUE(rig.call("c2_stop", {{"id", (*first)["id"]}, {"reason", ""}}));
  const auto third = rig.call("c2_start", {{"request", shared}});
  ASSERT_TRUE(third) << third.error();
  EXPECT_NE((*third)["path"], (*first)["path"]);

  const auto reading =
      rig.call("c2_start", {{"request", request({{"checkout", {{"repo", repo.string()}, {"readOnly", true}}}})}});
  ASSERT_TRUE(reading) << reading.error();
  // A checkout is used where it stands: the path is the repository's own and there is no branch to
  // name, unlike a worktree.
  EXPECT_EQ((*reading)["path"], repo.string());
  EXPECT_TRUE((*reading)["confined"].get<bool>());
  EXPECT_EQ((*reading)["branch"], nullptr);
  // Its agent may already have said it is ready.
  const auto told = rig.kinds((*reading)["id"], 1);
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(told.front(), "1 starting");
}

TEST(SessionStart, TheAutonomyAReadOnlyCheckoutAndTheBriefTakeEffectOnClaudeCodesCommandLine) {
  const auto tail = [](PermissionLevel autonomy, C2Place place, std::optional<std::string> brief) {
    StartRequest request;
    request.autonomy = autonomy;
    request.place = std::move(place);
    request.brief = std::move(brief);
    const std::vector<std::string> args = structured_agent_arguments(request);
    std::string joined;
    // Skips the eight arguments every session gets, "-p" to "stdio", so index 8 is
    // "--permission-mode". Each argument is followed by a space, hence the space at the end of
    // every expected text.
    for (std::size_t n = 8; n < args.size(); ++n) joined += args[n] + " ";
    return joined;
  };
  const FolderPlace folder{"/w"};
  EXPECT_EQ(tail(PermissionLevel::every_step, folder, {}), "--permission-mode default ");
  EXPECT_EQ(tail(PermissionLevel::when_it_matters, folder, {}), "--permission-mode acceptEdits ");
  EXPECT_EQ(tail(PermissionLevel::within_budget, folder, "Be brief."),
            "--permission-mode auto --append-system-prompt Be brief. ");
  // The one level that adds a second flag beside its mode.
  EXPECT_EQ(tail(PermissionLevel::dont_ask, folder, {}),
            "--permission-mode bypassPermissions --allow-dangerously-skip-permissions ");
  // The read-only checkout overrides even dontAsk: the mode becomes "plan" and the flag that skips
  // prompts is absent.
  EXPECT_EQ(tail(PermissionLevel::dont_ask, CheckoutPlace{"/w", true}, {}), "--permission-mode plan ");
}

TEST(SessionStart, TheModelEffortRoleAccountAndProfileTakeEffectWhereClaudeCodeRuns) {
  const auto tail = [](std::optional<std::string> model, std::optional<std::string> effort, StartRole role) {
    StartRequest request;
    request.place = FolderPlace{"/w"};
    request.model = std::move(model);
    request.effort = std::move(effort);
    request.role = role;
    const std::vector<std::string> args = structured_agent_arguments(request);
    std::string joined;
    for (std::size_t n = 8; n < args.size(); ++n) joined += args[n] + " ";
    return joined;
  };
  EXPECT_EQ(tail("sonnet", "high", StartRole::agent), "--permission-mode default --model sonnet --effort high ");
  // Both values are dropped and the rest of the command line stays valid, so an unknown model does
  // not prevent a start. The designer role adds no argument of its own.
  EXPECT_EQ(tail("--bogus x", "loud", StartRole::designer), "--permission-mode default ")
      << "a model or an effort Claude Code does not know is not passed on";
  EXPECT_EQ(tail({}, {}, StartRole::reader), "--permission-mode plan ") << "a reader changes nothing";

  StartRig rig;
  // Three kinds of answer are possible: a folder for the account, no folder, or an error, whose
  // text the refused start passes on word for word.
  rig.route.c2->account_home.set(
      [&](std::string_view name) -> std::expected<std::optional<std::filesystem::path>, std::string> {
        if (name == "work") return rig.dir / "accounts" / "work";
        if (name == "usual") return std::nullopt;
        return std::unexpected("No Claude Code account of yours is named " + std::string(name) + ".");
      });
  const auto work = rig.dir / "work";
  std::filesystem::create_directories(work);
  const Json folder = {{"folder", {{"path", work.string()}}}};
  // Reused for the rest of the test. The account is valid from the second assignment on, so the
  // refusals in the loop can come only from the profile's path.
  Json r = request(folder);
  r["account"] = "nobody";
  EXPECT_EQ(rig.call("c2_start", {{"request", r}}).error(),
            R"({"code":"vendor-error","text":"No Claude Code account of yours is named nobody."})");
  r["account"] = {{"name", "work"}, {"billing", "subscription"}};
  // The last one begins inside the folder but climbs out of it: from "work", a/../../b ends up as
  // "b" beside "work".
  for (const std::string bad : {"../outside.md", "/etc/x", "", "a/../../b"}) {
    r["profile"] = {{"id", "p"}, {"projection", {{"path", bad}, {"contents", "x"}}}};
    const auto refused = rig.call("c2_start", {{"request", r}});
    ASSERT_FALSE(refused) << bad;
    EXPECT_NE(refused.error().find("does not name a file inside the session's folder"), std::string::npos)
        << refused.error();
  }
  // "../outside.md" seen from "work" would land here, so this shows that the path was refused
  // before anything was written.
  EXPECT_FALSE(std::filesystem::exists(rig.dir / "outside.md"));
  EXPECT_EQ(rig.call("c2_list", Json::object())->dump(), "[]") << "a refused start registers nothing";

  r["profile"] = {{"id", "reviewer"},
                  {"projection", {{"path", ".claude/agents/reviewer.md"}, {"contents", "Review."}}}};
  const auto started = rig.call("c2_start", {{"request", r}});
  ASSERT_TRUE(started) << started.error();
  // Only "work" existed before the start, so ".claude/agents" was made along with the file.
  EXPECT_EQ(testing::read_file(work / ".claude" / "agents" / "reviewer.md"), "Review.");
  // Has to come before the next check: the script writes "home" before it reads any input, so once
  // it has said it is ready the file is there.
  EXPECT_EQ(rig.kinds((*started)["id"], 2).back(), "2 ready");
  EXPECT_EQ(testing::read_file(rig.dir / "log" / "home"), (rig.dir / "accounts" / "work").string() + "\n");
}

TEST(SessionStart, AnAgentThatCannotRunEndsTheSessionSayingWhyWithItsLastErrorLine) {
  StartRig rig;
  ::setenv("MORVIK_START_TEST_FAIL", "1", 1);
  const auto started = rig.call("c2_start", {{"request", request({{"folder", {{"path", rig.dir.path().string()}}}})}});
  ::unsetenv("MORVIK_START_TEST_FAIL");
  // The start itself succeeds although the agent exits at once. The failure is told through the
  // session's events, so a caller has to watch those as well.
  ASSERT_TRUE(started) << started.error();
  const std::string id = (*started)["id"];
  // The script exits before reading anything, so "ready" never appears and the error comes just
  // ahead of the exit.
  EXPECT_EQ(rig.kinds(id, 4), (std::vector<std::string>{"1 starting", "2 status", "3 error", "4 exited"}));
  const auto events = rig.call("c2_events", {{"id", id}, {"since", 2}});
  ASSERT_TRUE(events);
  // The script writes two lines to its error output; "starting up" is left out and only the last
  // one is quoted.
  EXPECT_EQ((*events)["events"][0]["text"], "Claude Code ended with exit code 2: error: unknown option '--bogus'");
  EXPECT_EQ((*events)["events"][1]["code"].dump(), R"({"known":2})");
}

// A step-by-step session's end is told in the words of a terminal session's: a stop as a stop,
// whatever its code, the program's closing as such, a failing code with its number.
TEST(SessionListing, AnEndIsToldAsATerminalSessionsIs) {
  // Only what the event carries over is filled in: the id, the label, and the path that becomes
  // the event's `repository`.
  Session listed;
  listed.id = "c2-1-2-3";
  listed.label = "Lister";
  listed.repo_path = "/work/shop";
  struct Case {
    // Empty when no exit code is known, which is worded like a code of 0: a plain "ended".
    std::optional<int> code;
    bool stopped;
    bool by_closing;
    std::string_view summary;
  };
  for (const Case& c : std::initializer_list<Case>{
           {0, false, false, "Lister ended."},
           {std::nullopt, false, false, "Lister ended."},
           {3, false, false, "Lister ended with exit code 3."},
           {137, false, true, "When the IDE closed, Lister ended with it."},
           {137, true, false, "Lister ended with exit code 137."},
           {0, true, true, "Lister ended."},
       }) {
    // With closing set and no stop, the closing takes precedence over the code: 137 is not
    // mentioned. The kind stays "session-ended" however the session ended.
    const Event event = structured_end_event(listed, c.code, c.stopped, c.by_closing);
    EXPECT_EQ(event.kind, "session-ended");
    EXPECT_EQ(event.summary, c.summary);
    EXPECT_EQ(event.session, "c2-1-2-3");
    EXPECT_EQ(event.label, "Lister");
    EXPECT_EQ(event.repository, "/work/shop");
    // Only an end by a stop carries a payload, so its presence tells such an end from the others
    // even where the summary is the same.
    EXPECT_EQ(event.payload.has_value(), c.stopped) << c.summary;
  }
  const Event started = structured_start_event(listed);
  EXPECT_EQ(started.kind, "session-started");
  EXPECT_EQ(started.summary, "Lister started.");
}

}  // namespace
}  // namespace morvik::ide
