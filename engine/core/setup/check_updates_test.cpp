/*
 * Drives the update check in two ways: in-process, with a real curl talking HTTPS to a loopback
 * server, and as the built program answering from a planted cache. Each test plants an install
 * stamp in a temporary repository, runs the check there and compares the outcome and report, and
 * the in-process tests also compare the cache file byte for byte. The fixture's server counts
 * requests per path, which is how a replayed answer is told from a newly fetched one. In-process
 * checks run at one fixed instant, while the cache given to the built program is dated from the
 * real clock.
 */
#include "engine/core/setup/check_updates.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "common/crypto/sha256.hpp"
#include "platform/process.hpp"
#include "testsupport/https_server.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::engine {
namespace {

namespace fs = std::filesystem;

// Passed as the current time to each in-process check, so "checkedAt" in the cache is this exact
// number and no expected text depends on the day the test runs.
constexpr std::int64_t k_check_now = 1'800'000'000'000;  // 2027-01-15T08:00:00Z

// Makes a folder look like a repository with kit 0.3.0 installed: a .git folder and a stamp naming
// where releases are looked up. The repo is spliced into the JSON unescaped, so it must hold no
// quote or backslash.
void plant_stamp(const fs::path& root, std::string_view repo) {
  fs::create_directories(root / ".git");
  testing::write_file(root / "tools/brain/brain-kit.json",
                      R"({"version": "0.3.0", "repo": ")" + std::string(repo) + "\"}\n");
}

// The real /usr/bin/curl against a loopback HTTPS server playing the code host.
class CheckUpdatesOverCurl : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip inside SetUp keeps the test body from running, so curl_ is never dereferenced while
    // still null. TearDown runs all the same, and unsetting a variable that was never set does
    // nothing.
    if (!system_curl_path()) GTEST_SKIP() << "/usr/bin/curl is not installed";
    ::setenv("CURL_CA_BUNDLE", https_.ca_file().c_str(), 1);
    auto& s = https_.server();
    // Registers a canned answer together with an observer that notes each request. The observer
    // runs later, when a request arrives, so it holds its own copy of the path instead of a
    // reference to the argument.
    const auto route = [&](const std::string& path, int status, std::string body,
                           testing::TestHttpsServer::Headers headers = {}) {
      https_.answer(path, status, std::move(body), std::move(headers), [this, path](const httplib::Request& req) {
        // Requests are handled off the test's own thread, so the counters are changed under the
        // lock that hits() also takes.
        const std::lock_guard lock(mutex_);
        ++hits_[path];
        // A request without the header stores an empty string, so a token from an earlier request
        // does not linger here.
        authorization_ = req.get_header_value("Authorization");
      });
    };
    route("/repos/o/ok/releases/latest", 200, R"({"tag_name": "v0.4.0"})");
    // Registered on the server directly, so the redirect itself is not counted. The target route
    // does the recording, which means the "moved" case checks the Authorization header that
    // arrives after the redirect has been followed.
    s.Get("/repos/o/moved/releases/latest",
          [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/repos/o/ok/releases/latest"); });
    route("/repos/o/denied/releases/latest", 401, R"({"message": "Bad credentials"})");
    // The reset time is in seconds: 1800003600 is k_check_now / 1000 + 3600, one hour after the
    // check, and so appears in the report as 09:00 where the check ran at 08:00.
    route("/repos/o/limited/releases/latest", 403, R"({"message": "API rate limit exceeded for 127.0.0.1."})",
          {{"X-RateLimit-Remaining", "0"}, {"X-RateLimit-Reset", "1800003600"}});
    route("/repos/o/busy/releases/latest", 429, R"({"message": "slow down"})", {{"Retry-After", "30"}});
    route("/repos/o/hidden/releases/latest", 404, R"({"message": "Not Found"})");
    // The list is asked for after "latest" answers 404. Its first entry is a prerelease, so the
    // expected v0.5.0 shows that the release candidate ahead of it was passed over.
    route("/repos/o/hidden/releases", 200,
          R"([{"tag_name": "v0.5.0-rc.1", "prerelease": true}, {"tag_name": "v0.5.0"}])");
    route("/repos/o/broken/releases/latest", 502, "bad gateway");
    // The status says success but the body is no JSON, which must end as "malformed" and not as
    // "no releases" or "up to date".
    route("/repos/o/html/releases/latest", 200, "<html><body>Sign in to the proxy</body></html>");
    // Answers correctly, but after 3.5 seconds. The case expects "offline" with a null status, so
    // the check has to give up before this reply arrives; a longer time limit in the transport
    // would turn the case into "behind".
    s.Get("/repos/o/slow/releases/latest", [](const httplib::Request&, httplib::Response& res) {
      std::this_thread::sleep_for(std::chrono::milliseconds(3500));
      res.set_content(R"({"tag_name": "v0.4.0"})", "application/json");
    });
    https_.start();
    // The transport and the command are handed the same base address, so both must be taken from
    // this server after it has started.
    curl_ = std::make_unique<CurlTransport>(system_curl_path(), https_.address(""));
  }
  // The environment belongs to the whole process, so the variable is removed before another test
  // can inherit this server's certificate file.
  void TearDown() override { ::unsetenv("CURL_CA_BUNDLE"); }

  // Runs the command against the fixture's server at the fixed instant. With the default
  // environment no token is passed, whatever the machine running the test has set.
  OperationOutcome check(const fs::path& root, std::vector<std::string> words, const Environment& environment = {}) {
    return check_updates_command(words, root, environment, k_check_now, *curl_, https_.address(""));
  }
  // The lookup inserts a zero for a path that was never requested, so an unknown path reads as 0
  // hits and the method cannot be const.
  int hits(const std::string& path) {
    const std::lock_guard lock(mutex_);
    return hits_[path];
  }

  testing::TestHttpsServer https_;
  std::unique_ptr<CurlTransport> curl_;
  // Held while hits_ and authorization_ are written by the request observers.
  std::mutex mutex_;
  std::map<std::string, int> hits_;
  // The header of the latest recorded request; each new one overwrites it.
  std::string authorization_;
};

// The cache file as JSON.stringify(record, null, 2) writes it, in the record's own member order.
std::string cache_file(const nlohmann::ordered_json& record) { return record.dump(2) + "\n"; }

// The cache is expected to hold a digest of the token, never the token itself; no token gives an
// empty string rather than the digest of an empty text.
std::string fingerprint(const std::string& token) { return token.empty() ? "" : crypto::sha256_hex(token); }

// The expected cache after a release was found. The member order matters because the file is
// compared as text, and ordered_json keeps the order written here. The slug is the repository
// named in the stamp, even when the answer came through a redirect.
nlohmann::ordered_json success_record(std::string_view latest, const std::string& token, std::string_view slug) {
  return {{"latest", latest},
          {"checkedAt", k_check_now},
          {"state", "ok"},
          {"authenticated", !token.empty()},
          {"tokenFp", fingerprint(token)},
          {"slug", slug},
          {"attempted", true}};
}

// The expected cache after a check that settled nothing: "latest" is null and four members follow
// the ones a success has. The status is a JSON value, not an int, so that it can be null when no
// reply came at all.
nlohmann::ordered_json failure_record(std::string_view state, const std::string& token, std::string_view slug,
                                      nlohmann::ordered_json status, bool limited, bool evidenced,
                                      nlohmann::ordered_json reset_at = nullptr) {
  return {{"latest", nullptr},
          {"checkedAt", k_check_now},
          {"state", state},
          {"authenticated", !token.empty()},
          {"tokenFp", fingerprint(token)},
          {"slug", slug},
          {"attempted", true},
          {"status", status},
          {"rateLimited", limited},
          {"rateLimitEvidenced", evidenced},
          {"resetAt", reset_at}};
}

// The lines every report of an unsettled check ends with.
const std::string k_tail =
    "  Nothing about your brain is affected: it keeps working exactly as it is, and no command needs this check.\n"
    "  (Contacting GitHub is what this check is for. The only commands that reach the network are "
    "`brain:check:updates`, `brain:version --check-updates`, and `brain:upgrade`; every other brain command is "
    "local.)\n";

// Runs one check per row and compares each place where the result shows: exit code, summary, typed
// result, JSON verdict, the header sent and the cache file.
TEST_F(CheckUpdatesOverCurl, EachAnswerOfTheCodeHostIsAStateTheCommandReports) {
  struct Case {
    std::string repo;
    std::string token;
    // 2 is expected for a refused token alone; the same 401 without a token gives 0, as do the
    // rate limits, the outage and the timeout.
    int exit;
    std::string state;
    std::string text;
    nlohmann::ordered_json cache;
  };
  // Ends in a bare "v" so that a row can append its version number: upgrade + "0.4.0" +
  // run_upgrade makes the whole first line.
  const std::string upgrade = "\u2b06 Upgrade Zuv Izive: v0.3.0 \u2192 v";
  const std::string run_upgrade = " available. Run `node tools/brain/brain-upgrade.mjs`.\n";
  const std::vector<Case> cases = {
      {"ok", "", 0, "behind", upgrade + "0.4.0" + run_upgrade + "  current: v0.3.0   latest: v0.4.0   (o/ok)\n",
       success_record("v0.4.0", "", "o/ok")},
      {"moved", "tok-0", 0, "behind",
       upgrade + "0.4.0" + run_upgrade + "  current: v0.3.0   latest: v0.4.0   (o/moved)\n",
       success_record("v0.4.0", "tok-0", "o/moved")},
      {"denied", "tok-1", 2, "rejected",
       "Brain kit v0.3.0 \u2014 GitHub refused your token (HTTP 401).\n"
       "  The request reached GitHub and GitHub rejected the credential: it is invalid, expired,\n"
       "  or has been revoked. Your connection is fine \u2014 this is an access problem.\n"
       "  Next: issue a fresh token and set GH_TOKEN (or GITHUB_TOKEN) \u2014 see docs/GETTING-STARTED.md \u00a75.\n" +
           k_tail,
       failure_record("rejected", "tok-1", "o/denied", 401, false, false)},
      {"denied", "", 0, "rejected",
       "Brain kit v0.3.0 \u2014 GitHub returned 401 (unauthorized) for o/denied, and no token is set.\n"
       "  No credential was presented, so none was accepted \u2014 the request was refused for lack of one.\n"
       "  Next: set GH_TOKEN (or GITHUB_TOKEN) \u2014 see docs/GETTING-STARTED.md \u00a75.\n" +
           k_tail,
       failure_record("rejected", "", "o/denied", 401, false, false)},
      {"limited", "", 0, "forbidden",
       "Brain kit v0.3.0 \u2014 GitHub is rate-limiting this check (HTTP 403).\n"
       "  No token is set, so this is the anonymous per-IP limit (~60 requests/hour without one) \u2014\n"
       "  a shared office IP or a CI runner reaches it routinely. No credential was accepted.\n"
       "  Next: wait until 2027-01-15T09:00:00.000Z, or set GH_TOKEN to raise the limit \u2014 see "
       "docs/GETTING-STARTED.md \u00a75.\n" +
           k_tail,
       failure_record("forbidden", "", "o/limited", 403, true, true, "2027-01-15T09:00:00.000Z")},
      {"busy", "tok-2", 0, "forbidden",
       "Brain kit v0.3.0 \u2014 GitHub is rate-limiting this check (HTTP 429).\n"
       "  Your token was accepted; too many requests have been made from it recently.\n"
       "  Next: wait a while and re-run. Nothing needs fixing.\n" +
           k_tail,
       failure_record("forbidden", "tok-2", "o/busy", 429, true, true)},
      {"hidden", "", 0, "behind", upgrade + "0.5.0" + run_upgrade + "  current: v0.3.0   latest: v0.5.0   (o/hidden)\n",
       success_record("v0.5.0", "", "o/hidden")},
      {"broken", "", 0, "offline",
       "Brain kit v0.3.0 \u2014 HTTP 502 came back and the check could not be completed.\n"
       "  That is a failure at GitHub's end. Nothing is wrong with your token or your install.\n"
       "  Next: try again later.\n" +
           k_tail,
       failure_record("offline", "", "o/broken", 502, false, false)},
      {"html", "", 0, "malformed",
       "Brain kit v0.3.0 \u2014 an answer came back (HTTP 200) that could not be read as a release.\n"
       "  Something replied to the request; the reply was not release data this can parse\n"
       "  \u2014 a proxy page, a truncated body, or an unexpected format. No conclusion about available\n"
       "  versions can be drawn from a response we could not read, so none is: this is not \"up to\n"
       "  date\" and it is not \"no releases\".\n"
       "  Next: try again later; if it persists, something between this machine and GitHub is rewriting the "
       "response.\n" +
           k_tail,
       failure_record("malformed", "", "o/html", 200, false, false)},
      {"slow", "", 0, "offline",
       "Brain kit v0.3.0 \u2014 couldn't reach GitHub just now (offline, or the request failed).\n"
       "  Nothing answered, so nothing about the repository was observed \u2014 and no access token is set.\n"
       "  Once the network is back, an anonymous check can only see the releases of a repository that\n"
       "  needs no token to read; if o/slow needs one (a private repository does), set GH_TOKEN\n"
       "  (or GITHUB_TOKEN) first \u2014 see docs/GETTING-STARTED.md \u00a75 for how to get access.\n" +
           k_tail,
       failure_record("offline", "", "o/slow", nullptr, false, false)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.repo + " " + c.token);
    // Each row gets its own folder, so no row can be answered from the cache of the one before;
    // "denied" appears twice and would otherwise share a repository.
    testing::TempDir dir;
    plant_stamp(dir.path(), "o/" + c.repo);
    Environment environment;
    if (!c.token.empty()) environment.emplace_back("GH_TOKEN", c.token);
    const OperationOutcome out = check(dir.path(), {"--json"}, environment);
    EXPECT_EQ(outcome_exit_code(out.outcome), c.exit);
    // The summary must be the report's first line without its line feed, so the rows do not state
    // it separately.
    EXPECT_EQ(out.summary, c.text.substr(0, c.text.find('\n')));
    // The result is dereferenced next, so its absence ends the test here instead of continuing
    // with the following rows.
    ASSERT_TRUE(out.result);
    const auto& result = std::get<CheckUpdatesResult>(*out.result);
    EXPECT_EQ(result.state, c.state);
    EXPECT_TRUE(result.attempted);
    EXPECT_EQ(result.text, c.text);
    EXPECT_EQ(result.verdict.get().at("state"), c.state);
    // The slow route records nothing, so for that row this sees the header left by "html". Both
    // rows run without a token, which is why the comparison holds; keep that in mind when
    // reordering rows or giving "slow" a token.
    EXPECT_EQ(authorization_, c.token.empty() ? "" : "Bearer " + c.token);
    EXPECT_EQ(testing::read_file(dir / "tools/brain/.update-cache.json"), cache_file(c.cache));
  }
  // The fallback to the release list is made once, without a repeat.
  EXPECT_EQ(hits("/repos/o/hidden/releases"), 1);
}

// The steps share one folder and depend on their order: the first check fills the cache that the
// second replays. The request count goes 1, 1, 2, 2 across the first, quiet, forced and refused
// checks.
TEST_F(CheckUpdatesOverCurl, AFreshAnswerIsReplayedAndForceAsksAgain) {
  testing::TempDir dir;
  plant_stamp(dir.path(), "o/ok");
  const auto first = check(dir.path(), {});
  EXPECT_EQ(hits("/repos/o/ok/releases/latest"), 1);
  EXPECT_EQ(std::get<CheckUpdatesResult>(*first.result).verdict.get().at("cached"), false);
  // The bytes are written out here, so the file's layout is pinned independently of success_record
  // and cache_file.
  EXPECT_EQ(testing::read_file(dir / "tools/brain/.update-cache.json"),
            "{\n  \"latest\": \"v0.4.0\",\n  \"checkedAt\": 1800000000000,\n  \"state\": \"ok\",\n  "
            "\"authenticated\": false,\n  \"tokenFp\": \"\",\n  \"slug\": \"o/ok\",\n  \"attempted\": true\n}\n");

  // The clock has not moved, so the cached answer has age zero and no second request may be made.
  // With --quiet the report loses its "current" line.
  const auto replay = check(dir.path(), {"--quiet"});
  EXPECT_EQ(hits("/repos/o/ok/releases/latest"), 1);
  const auto& replayed = std::get<CheckUpdatesResult>(*replay.result);
  EXPECT_EQ(replayed.verdict.get().at("cached"), true);
  EXPECT_EQ(replayed.text,
            "\u2b06 Upgrade Zuv Izive: v0.3.0 \u2192 v0.4.0 available. Run `node tools/brain/brain-upgrade.mjs`.\n");
  EXPECT_EQ(replay.outcome, EngineOutcome::Note);

  // Force asks again even though the cached answer is as fresh as it can be. Repeating --json is
  // accepted.
  const auto forced = check(dir.path(), {"--force", "--json", "--json"});
  EXPECT_EQ(hits("/repos/o/ok/releases/latest"), 2);
  EXPECT_EQ(std::get<CheckUpdatesResult>(*forced.result).verdict.get().at("cached"), false);

  // An unknown word refuses the whole command before any request, even with --force present, so
  // the count stays at 2.
  const auto refused = check(dir.path(), {"--force", "--force", "--nope"});
  EXPECT_EQ(refused.outcome, EngineOutcome::CouldNotRun);
  ASSERT_TRUE(refused.error);
  EXPECT_EQ(refused.error->kind, EngineErrorKind::InvalidRequest);
  EXPECT_EQ(hits("/repos/o/ok/releases/latest"), 2);
  // Help wins over the unknown word that stands before it. The usage text travels in the error's
  // detail.
  const auto help = check(dir.path(), {"--nope", "-h"});
  EXPECT_EQ(help.summary,
            "brain:check:updates \u2014 ask whether a newer Morvik release exists (opt-in, cached, offline-safe)");
  EXPECT_EQ(help.error->detail, update_check_usage());
}

TEST(CheckUpdatesProgram, TheBuiltProgramAnswersFromTheStampAndTheCache) {
  testing::TempDir dir;
  plant_stamp(dir.path(), "o/r");
  const auto now =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  // Dated 60,000 ms before now, so the record is one minute old when the program reads it. The
  // empty tokenFp goes with a run that has no token.
  testing::write_file(
      dir / "tools/brain/.update-cache.json",
      R"({"latest": "v0.4.0", "checkedAt": )" + std::to_string(now - 60'000) +
          R"(, "state": "ok", "authenticated": false, "tokenFp": "", "slug": "o/r", "attempted": true})");
  // Puts the subcommand and the repository ahead of the given flags and returns the captured exit
  // status and output. A program that could not be run throws, which fails the test.
  const auto run = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"brain", "check-updates", "--repo", dir.path().string()});
    // Both token variables are removed so that a token on the developer's machine cannot make the
    // run differ from the planted record.
    platform::Command command{.program = (testing::build_dir() / "engine" / "morvik").string(),
                              .args = std::move(args),
                              .env_remove = {"GH_TOKEN", "GITHUB_TOKEN"}};
    auto captured = platform::run_captured(std::move(command), {.limit = std::chrono::seconds(20)});
    if (!captured) throw std::runtime_error("morvik did not run");
    return *captured;
  };
  // The "[cached]" mark in the expected text shows that the planted file was the source of the
  // answer.
  const auto plain = run({});
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(plain.out,
            "\u2b06 Upgrade Zuv Izive: v0.3.0 \u2192 v0.4.0 available. Run `node tools/brain/brain-upgrade.mjs`.\n"
            "  current: v0.3.0   latest: v0.4.0   (o/r)  [cached]\n");
  const auto json = run({"--json"});
  EXPECT_EQ(json.status, 0);
  const auto envelope = nlohmann::json::parse(json.out);
  EXPECT_EQ(envelope.at("operation"), "BrainCheckUpdates");
  EXPECT_EQ(envelope.at("outcome"), "note");
  EXPECT_EQ(envelope.at("result").at("kind"), "check-updates");
  EXPECT_EQ(envelope.at("result").at("state"), "behind");
  EXPECT_EQ(envelope.at("result").at("latest"), "v0.4.0");
  EXPECT_EQ(envelope.at("result").at("verdict").at("authority").at("state"), "parsed");

  // The cache file stays in place; without the stamp the program must say so and still exit with
  // 0.
  fs::remove(dir / "tools/brain/brain-kit.json");
  const auto bare = run({});
  EXPECT_EQ(bare.status, 0);
  EXPECT_TRUE(bare.out.starts_with("No brain-kit stamp found")) << bare.out;
  // A bad flag exits with 3, apart from the 2 that a refused token gives.
  const auto refused = run({"--frobnicate"});
  EXPECT_EQ(refused.status, 3);
}

}  // namespace
}  // namespace morvik::engine
