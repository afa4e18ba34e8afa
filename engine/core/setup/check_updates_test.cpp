#include "engine/core/setup/check_updates.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "engine/core/js/js_parse.hpp"
#include "platform/process.hpp"
#include "testsupport/https_server.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::engine {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t k_check_now = 1'800'000'000'000;  // 2027-01-15T08:00:00Z

void plant_stamp(const fs::path& root, std::string_view repo) {
  fs::create_directories(root / ".git");
  testing::write_file(root / "tools/brain/brain-kit.json",
                      R"({"version": "0.3.0", "repo": ")" + std::string(repo) + "\"}\n");
}

std::string cached_member(const fs::path& root, std::string_view name) {
  const auto cache = js_parse(testing::read_file(root / "tools/brain/.update-cache.json"));
  const JsValue* v = cache && cache->object() ? cache->object()->find(name) : nullptr;
  return v ? json_stringify(*v) : "missing";
}

// The real /usr/bin/curl against a loopback HTTPS server playing the code host.
class CheckUpdatesOverCurl : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!system_curl_path()) GTEST_SKIP() << "/usr/bin/curl is not installed";
    ::setenv("CURL_CA_BUNDLE", https_.ca_file().c_str(), 1);
    auto& s = https_.server();
    const auto route = [&](std::string path, int status, std::string body,
                           std::vector<std::pair<std::string, std::string>> headers = {}) {
      s.Get(path, [this, path, status, body, headers](const httplib::Request& req, httplib::Response& res) {
        {
          const std::lock_guard lock(mutex_);
          ++hits_[path];
          authorization_ = req.get_header_value("Authorization");
        }
        res.status = status;
        for (const auto& [k, v] : headers) res.set_header(k, v);
        res.set_content(body, body.starts_with('<') ? "text/html" : "application/json");
      });
    };
    route("/repos/o/ok/releases/latest", 200, R"({"tag_name": "v0.4.0"})");
    route("/repos/o/denied/releases/latest", 401, R"({"message": "Bad credentials"})");
    route("/repos/o/limited/releases/latest", 403, R"({"message": "API rate limit exceeded for 127.0.0.1."})",
          {{"X-RateLimit-Remaining", "0"}, {"X-RateLimit-Reset", "1800003600"}});
    route("/repos/o/busy/releases/latest", 429, R"({"message": "slow down"})", {{"Retry-After", "30"}});
    route("/repos/o/hidden/releases/latest", 404, R"({"message": "Not Found"})");
    route("/repos/o/hidden/releases", 200,
          R"([{"tag_name": "v0.5.0-rc.1", "prerelease": true}, {"tag_name": "v0.5.0"}])");
    route("/repos/o/broken/releases/latest", 502, "bad gateway");
    route("/repos/o/html/releases/latest", 200, "<html><body>Sign in to the proxy</body></html>");
    https_.start();
    curl_ = std::make_unique<CurlTransport>(system_curl_path(), https_.address(""));
  }
  void TearDown() override { ::unsetenv("CURL_CA_BUNDLE"); }

  OperationOutcome check(const fs::path& root, std::vector<std::string> words, const Environment& environment = {}) {
    return check_updates_command(words, root, environment, k_check_now, *curl_, https_.address(""));
  }
  int hits(const std::string& path) {
    const std::lock_guard lock(mutex_);
    return hits_[path];
  }

  testing::TestHttpsServer https_;
  std::unique_ptr<CurlTransport> curl_;
  std::mutex mutex_;
  std::map<std::string, int> hits_;
  std::string authorization_;
};

TEST_F(CheckUpdatesOverCurl, EachAnswerOfTheCodeHostIsAStateTheCommandReports) {
  struct Case {
    std::string repo;
    std::string token;
    EngineOutcome outcome;
    std::string state;
    std::string summary;
    std::string cached_status;
    std::string cached_rate_limited;
  };
  const std::vector<Case> cases = {
      {"denied", "tok-1", EngineOutcome::Attention, "rejected",
       "Brain kit v0.3.0 \u2014 GitHub refused your token (HTTP 401).", "401", "false"},
      {"denied", "", EngineOutcome::Note, "rejected",
       "Brain kit v0.3.0 \u2014 GitHub returned 401 (unauthorized) for o/denied, and no token is set.", "401", "false"},
      {"limited", "", EngineOutcome::Note, "forbidden",
       "Brain kit v0.3.0 \u2014 GitHub is rate-limiting this check (HTTP 403).", "403", "true"},
      {"busy", "tok-2", EngineOutcome::Note, "forbidden",
       "Brain kit v0.3.0 \u2014 GitHub is rate-limiting this check (HTTP 429).", "429", "true"},
      {"hidden", "", EngineOutcome::Note, "behind",
       "\u2b06 Upgrade Zuv Izive: v0.3.0 \u2192 v0.5.0 available. Run `node tools/brain/brain-upgrade.mjs`.", "missing",
       "missing"},
      {"broken", "", EngineOutcome::Note, "offline",
       "Brain kit v0.3.0 \u2014 HTTP 502 came back and the check could not be completed.", "502", "false"},
      {"html", "", EngineOutcome::Note, "malformed",
       "Brain kit v0.3.0 \u2014 an answer came back (HTTP 200) that could not be read as a release.", "200", "false"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.repo + " " + c.token);
    testing::TempDir dir;
    plant_stamp(dir.path(), "o/" + c.repo);
    Environment environment;
    if (!c.token.empty()) environment.emplace_back("GH_TOKEN", c.token);
    const OperationOutcome out = check(dir.path(), {"--json"}, environment);
    EXPECT_EQ(out.outcome, c.outcome);
    EXPECT_EQ(out.summary, c.summary);
    ASSERT_TRUE(out.result);
    const auto& result = std::get<CheckUpdatesResult>(*out.result);
    EXPECT_EQ(result.state, c.state);
    EXPECT_TRUE(result.attempted);
    EXPECT_EQ(result.text.substr(0, result.text.find('\n')), c.summary);
    EXPECT_EQ(result.verdict.get().at("state"), c.state);
    EXPECT_EQ(authorization_, c.token.empty() ? "" : "Bearer " + c.token);
    EXPECT_EQ(cached_member(dir.path(), "state"), c.state == "behind" ? "\"ok\"" : "\"" + c.state + "\"");
    EXPECT_EQ(cached_member(dir.path(), "status"), c.cached_status);
    EXPECT_EQ(cached_member(dir.path(), "rateLimited"), c.cached_rate_limited);
  }
  EXPECT_EQ(hits("/repos/o/hidden/releases"), 1);
  testing::TempDir dir;
  plant_stamp(dir.path(), "o/limited");
  EXPECT_NE(std::get<CheckUpdatesResult>(*check(dir.path(), {}).result)
                .text.find("  Next: wait until 2027-01-15T09:00:00.000Z, or set GH_TOKEN to raise the limit"),
            std::string::npos);
}

TEST_F(CheckUpdatesOverCurl, AFreshAnswerIsReplayedAndForceAsksAgain) {
  testing::TempDir dir;
  plant_stamp(dir.path(), "o/ok");
  const auto first = check(dir.path(), {});
  EXPECT_EQ(hits("/repos/o/ok/releases/latest"), 1);
  EXPECT_EQ(std::get<CheckUpdatesResult>(*first.result).verdict.get().at("cached"), false);
  EXPECT_EQ(testing::read_file(dir / "tools/brain/.update-cache.json"),
            "{\n  \"latest\": \"v0.4.0\",\n  \"checkedAt\": 1800000000000,\n  \"state\": \"ok\",\n  "
            "\"authenticated\": false,\n  \"tokenFp\": \"\",\n  \"slug\": \"o/ok\",\n  \"attempted\": true\n}\n");

  const auto replay = check(dir.path(), {"--quiet"});
  EXPECT_EQ(hits("/repos/o/ok/releases/latest"), 1);
  const auto& replayed = std::get<CheckUpdatesResult>(*replay.result);
  EXPECT_EQ(replayed.verdict.get().at("cached"), true);
  EXPECT_EQ(replayed.text,
            "\u2b06 Upgrade Zuv Izive: v0.3.0 \u2192 v0.4.0 available. Run `node tools/brain/brain-upgrade.mjs`.\n");
  EXPECT_EQ(replay.outcome, EngineOutcome::Note);

  const auto forced = check(dir.path(), {"--force", "--json", "--json"});
  EXPECT_EQ(hits("/repos/o/ok/releases/latest"), 2);
  EXPECT_EQ(std::get<CheckUpdatesResult>(*forced.result).verdict.get().at("cached"), false);

  const auto refused = check(dir.path(), {"--force", "--force", "--nope"});
  EXPECT_EQ(refused.outcome, EngineOutcome::CouldNotRun);
  ASSERT_TRUE(refused.error);
  EXPECT_EQ(refused.error->kind, EngineErrorKind::InvalidRequest);
  EXPECT_EQ(hits("/repos/o/ok/releases/latest"), 2);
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
  testing::write_file(
      dir / "tools/brain/.update-cache.json",
      R"({"latest": "v0.4.0", "checkedAt": )" + std::to_string(now - 60'000) +
          R"(, "state": "ok", "authenticated": false, "tokenFp": "", "slug": "o/r", "attempted": true})");
  const auto run = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"brain", "check-updates", "--repo", dir.path().string()});
    platform::Command command{.program = (testing::build_dir() / "engine" / "morvik").string(),
                              .args = std::move(args),
                              .env_remove = {"GH_TOKEN", "GITHUB_TOKEN"}};
    auto captured = platform::run_captured(std::move(command), {.limit = std::chrono::seconds(20)});
    if (!captured) throw std::runtime_error("morvik did not run");
    return *captured;
  };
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

  fs::remove(dir / "tools/brain/brain-kit.json");
  const auto bare = run({});
  EXPECT_EQ(bare.status, 0);
  EXPECT_TRUE(bare.out.starts_with("No brain-kit stamp found")) << bare.out;
  const auto refused = run({"--frobnicate"});
  EXPECT_EQ(refused.status, 3);
}

}  // namespace
}  // namespace morvik::engine
