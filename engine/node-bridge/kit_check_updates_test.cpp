// The kit's update check held to the engine's: against a loopback HTTPS server playing the code
// host, with certificates from a test authority both trust, each answer of the host gives the same
// words, exit code and update cache from the kit's own https as from the engine's curl.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "engine/core/setup/check_updates.hpp"
#include "engine/node-bridge/swap_race_test_support.hpp"
#include "testsupport/https_server.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::engine::kit_check_updates {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Returns null when the run left no cache file, so "neither wrote one" compares equal. A record
// that is an object loses its checkedAt, because the two checks run one after the other and would
// differ there by the clock alone.
json cache_without_time(const fs::path& root) {
  const fs::path cache = root / "tools/brain/.update-cache.json";
  if (!fs::exists(cache)) return json();
  json record = json::parse(testing::read_file(cache), nullptr, false);
  if (record.is_object()) record.erase("checkedAt");
  return record;
}

// Holds what both engines are run against: one HTTPS server with its fixed answers, a curl
// transport aimed at it, and a temporary folder for the repositories.
class KitCheckUpdates : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp here and the test body is not run, so the body can use curl_
    // without asking whether it was set.
    if (!system_curl_path()) GTEST_SKIP() << "/usr/bin/curl is not installed";
    ::setenv("CURL_CA_BUNDLE", https_.ca_file().c_str(), 1);
    // Gives the header list a default, so only the answers that need headers, the two rate-limit
    // cases, have to spell them out.
    const auto route = [&](const std::string& path, int status, std::string body,
                           testing::TestHttpsServer::Headers headers = {}) {
      https_.answer(path, status, std::move(body), std::move(headers));
    };
    // The body opens with a UTF-8 byte order mark, so both engines meet one in front of otherwise
    // plain JSON. The tag v0.4.0 is newer than the default stamp's 0.3.0 and older than 1.2.0,
    // which lets this one answer serve the "behind" and the "ahead" case.
    route("/repos/o/ok/releases/latest", 200, "\xEF\xBB\xBF{\"tag_name\": \"v0.4.0\"}");
    route("/repos/o/same/releases/latest", 200, R"({"tag_name": "release-0.3.0"})");
    route("/repos/o/major/releases/latest", 200, R"({"tag_name": "v1.0.0"})");
    route("/repos/o/denied/releases/latest", 401, R"({"message": "Bad credentials"})");
    route("/repos/o/limited/releases/latest", 403, R"({"message": "API rate limit exceeded for 127.0.0.1."})",
          {{"X-RateLimit-Remaining", "0"}, {"X-RateLimit-Reset", "1800003600"}});
    route("/repos/o/refused/releases/latest", 403, R"({"message": "Resource not accessible"})");
    route("/repos/o/unreadable/releases/latest", 403, "<html>no</html>");
    route("/repos/o/busy/releases/latest", 429, R"({"message": "slow down"})", {{"Retry-After", "30"}});
    // The latest release is a 404 while the list of releases answers. The list puts a prerelease
    // first, so an engine that simply took the first entry would report v0.5.0-rc.1 instead of
    // v0.5.0.
    route("/repos/o/hidden/releases/latest", 404, R"({"message": "Not Found"})");
    route("/repos/o/hidden/releases", 200,
          R"([{"tag_name": "v0.5.0-rc.1", "prerelease": true}, {"tag_name": "v0.5.0"}])");
    route("/repos/o/gone/releases/latest", 404, R"({"message": "Not Found"})");
    route("/repos/o/gone/releases", 404, R"({"message": "Not Found"})");
    // A successful status whose JSON has no tag_name, unlike the 404 answers above.
    route("/repos/o/empty/releases/latest", 200, R"({"message": "no release"})");
    route("/repos/o/broken/releases/latest", 502, "bad gateway");
    route("/repos/o/html/releases/latest", 200, "<html><body>Sign in to the proxy</body></html>");
    // This route needs a handler of its own: the Location is built when the request arrives, by
    // which time the server below has started and its address is settled.
    https_.server().Get("/repos/o/moved/releases/latest", [this](const httplib::Request&, httplib::Response& res) {
      res.status = 302;
      res.set_header("Location", https_.address("/repos/o/ok/releases/latest"));
    });
    https_.start();
    // Built after start() because its base is the running server's address. The kit gets the same
    // address through MORVIK_KIT_UPDATE_API_BASE.
    curl_ = std::make_unique<CurlTransport>(system_curl_path(), https_.address(""));
  }
  // The variable was set for the whole process, so it is removed again before another test in the
  // same binary runs curl.
  void TearDown() override { ::unsetenv("CURL_CA_BUNDLE"); }

  struct Run {
    std::string out, err;
    int exit = -1;
  };

  // Runs the engine's check inside this process. The environment handed to it holds GH_TOKEN or
  // nothing, so a token set in the developer's own shell is not passed along; an empty token means
  // the variable is absent, not empty.
  Run native(const fs::path& root, const std::vector<std::string>& words, const std::string& token) {
    Environment environment;
    if (!token.empty()) environment.emplace_back("GH_TOKEN", token);
    const auto now =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    const UpdateCheckAnswer a = update_check_script(words, root, environment, now, *curl_, https_.address(""));
    return {a.out, a.err, a.exit};
  }

  // Runs the kit's script as a node process with `root` as its working folder. `env -i` drops the
  // inherited environment, PATH is put back so that node is found, and the test authority is added
  // through NODE_EXTRA_CA_CERTS, without which node would refuse the server's certificate.
  Run kit(const fs::path& root, const std::vector<std::string>& words, const std::string& token) {
    const fs::path script = testing::source_dir() / "kit/tools/brain/brain-check-updates.mjs";
    std::string command =
        "env -i PATH=\"$PATH\" NODE_EXTRA_CA_CERTS=" + testing::shell_quoted(https_.ca_file().string()) +
        " MORVIK_KIT_UPDATE_API_BASE=" + testing::shell_quoted(https_.address(""));
    if (!token.empty()) command += " GH_TOKEN=" + testing::shell_quoted(token);
    command += " node " + testing::shell_quoted(script.string());
    for (const std::string& word : words) command += " " + testing::shell_quoted(word);
    // Standard error goes to a file so that it can be compared apart from standard output. The
    // file is read and then removed, which leaves the repository as the check itself left it for
    // the next round.
    const auto out = testing::sh(command + " 2>" + testing::shell_quoted((root / "err.txt").string()), root);
    Run run{out.output, testing::read_file(root / "err.txt"), out.status};
    fs::remove(root / "err.txt");
    return run;
  }

  // Declared before curl_, so it is destroyed after it: the transport goes away while the server
  // it points at still exists.
  testing::TestHttpsServer https_;
  std::unique_ptr<CurlTransport> curl_;
  testing::TempDir dir_;
};

TEST_F(KitCheckUpdates, EachAnswerOfTheCodeHostReadsTheSameFromTheKit) {
  struct Case {
    std::string label, stamp;
    std::vector<std::string> words;
    std::string token;
  };
  // The version is pasted in as raw JSON, quotes included, which is how a case can give something
  // other than a string: stamp("o/ok", "null") yields {"version": null, "repo": "o/ok"}.
  const auto stamp = [](const std::string& repo, const std::string& version = "\"0.3.0\"") {
    return R"({"version": )" + version + R"(, "repo": ")" + repo + "\"}\n";
  };
  const std::vector<Case> cases = {
      {"behind", stamp("o/ok"), {}, ""},
      {"behind, quietly", stamp("o/ok"), {"--quiet"}, ""},
      {"current", stamp("o/same"), {}, ""},
      {"a major release", stamp("o/major", "\"0.9.0\""), {}, ""},
      {"ahead", stamp("o/ok", "\"1.2.0\""), {}, ""},
      {"a refused token", stamp("o/denied"), {}, "t0ken"},
      {"no token refused", stamp("o/denied"), {}, ""},
      {"rate limited", stamp("o/limited"), {}, "t0ken"},
      {"forbidden with a token", stamp("o/refused"), {}, "t0ken"},
      {"forbidden unreadably", stamp("o/unreadable"), {}, ""},
      {"throttled", stamp("o/busy"), {"--force"}, ""},
      {"hidden latest, listed release", stamp("o/hidden"), {}, ""},
      {"unseen without a token", stamp("o/gone"), {}, ""},
      {"unseen with a token", stamp("o/gone"), {}, "t0ken"},
      {"no release", stamp("o/empty"), {}, ""},
      {"a server fault", stamp("o/broken"), {}, ""},
      {"a page instead of JSON", stamp("o/html"), {}, ""},
      {"redirected", stamp("o/moved"), {}, ""},
      {"no slug", R"({"version": "0.3.0"})", {}, ""},
      {"an invalid slug", stamp("o/../x"), {}, ""},
      {"a corrupt version", stamp("o/ok", "\"banana\""), {}, ""},
      {"no local version", stamp("o/ok", "null"), {}, ""},
      {"a stamp that is a list", "[1, 2]", {}, ""},
      {"a stamp that is not JSON", "{", {}, ""},
      {"a stamp declaring a key twice", R"({"repo": "o/ok", "repo": "o/ok"})", {}, ""},
      {"no stamp", "", {}, ""},
      {"a flag it does not take", stamp("o/ok"), {"--fresh", "x"}, ""},
      {"help", stamp("o/ok"), {"--help"}, ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The engines get separate folders with the same content, numbered by case: native-0 and
    // kit-0, then native-1 and kit-1. Sharing one would let the second engine answer from the
    // cache the first had just written.
    const fs::path a = dir_.path() / ("native-" + std::to_string(n)), b = dir_.path() / ("kit-" + std::to_string(n));
    ++n;
    for (const fs::path& root : {a, b}) {
      fs::create_directories(root / ".git");
      fs::create_directories(root / "tools/brain");
      // An empty stamp text stands for no stamp file at all, not for an empty one.
      if (!c.stamp.empty()) testing::write_file(root / "tools/brain/brain-kit.json", c.stamp);
    }
    // Asked twice: the second answer comes from the cache the first wrote, where it may.
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round == 0 ? "asked" : "asked again");
      const Run want = native(a, c.words, c.token);
      const Run got = kit(b, c.words, c.token);
      EXPECT_EQ(got.out, want.out);
      EXPECT_EQ(got.err, want.err);
      EXPECT_EQ(got.exit, want.exit);
      // Compared after both rounds, so a cache that one engine writes and the other does not shows
      // up even where their words agree.
      EXPECT_EQ(cache_without_time(b), cache_without_time(a));
    }
  }
}

// With the kit's folder a link to a folder outside the repository, or swapped for one again and
// again while the check runs, neither engine's check ever writes, replaces or deletes anything
// outside: not the cache, not its temporary file, not a dead check's leftovers there (named as either
// engine names them). Every run still answers its verdict. Standing, the link gives both engines the
// same answer.
TEST_F(KitCheckUpdates, AKitFolderThatIsALinkOrIsSwappedForOneNeverTakesTheCache) {
  const std::string gone = std::to_string(testing::gone_pid());
  // Lays out `side` with a repository and a folder beside it. Standing, tools/brain is itself the
  // link to that folder; otherwise tools/brain is a real folder and the link waits next to it as
  // brain.swap, ready to be exchanged with it.
  const auto plant = [&](const fs::path& side, bool standing) {
    const fs::path repo = side / "repo", outside = side / "outside";
    fs::create_directories(repo / ".git");
    fs::create_directories(repo / "tools");
    const std::string stamp = R"({"version": "0.3.0", "repo": "o/ok"})";
    // The outside folder carries the same stamp as the real one, so a check finds a valid stamp
    // whichever of the two tools/brain leads to at that moment. The other three files are what a
    // stray write, rename or clean-up would disturb.
    for (const auto& [name, text] : std::initializer_list<std::pair<std::string, std::string>>{
             {"brain-kit.json", stamp},
             {".update-cache.json", "the outside file's own text\n"},
             {".update-cache.json.tmp-" + gone + "-0a1b2c3d4e5f60718293a4b5", "outside\n"},
             {".update-cache." + gone + "-1.part", "outside\n"}})
      testing::write_file(outside / name, text);
    if (!standing) testing::write_file(repo / "tools/brain/brain-kit.json", stamp);
    // The link's target is relative to the folder that holds it: from repo/tools it reads
    // ../../outside.
    fs::create_directory_symlink(fs::relative(outside, repo / "tools"),
                                 repo / "tools" / (standing ? "brain" : "brain.swap"));
    return std::pair{repo, outside};
  };
  const std::vector<std::string> words = {"--force"};
  {
    SCOPED_TRACE("a link standing");
    const auto [a, outside_a] = plant(dir_.path() / "standing-native", true);
    const auto [b, outside_b] = plant(dir_.path() / "standing-kit", true);
    // One snapshot serves both sides, since plant writes the same files with the same text into
    // each outside folder.
    const auto planted = testing::entries_below(outside_a);
    const Run want = native(a, words, "");
    const Run got = kit(b, words, "");
    EXPECT_EQ(want.exit, 0) << want.out << want.err;
    EXPECT_EQ(got.out, want.out);
    EXPECT_EQ(got.exit, want.exit);
    EXPECT_EQ(testing::entries_below(outside_a), planted)
        << testing::what_changed(planted, testing::entries_below(outside_a));
    EXPECT_EQ(testing::entries_below(outside_b), planted)
        << testing::what_changed(planted, testing::entries_below(outside_b));
  }
  const int runs = testing::swap_race_runs(40);
  for (const bool native_engine : {true, false}) {
    SCOPED_TRACE(native_engine ? "native, swapped" : "kit, swapped");
    const auto [repo, outside] = plant(dir_.path() / (native_engine ? "swap-native" : "swap-kit"), false);
    const auto planted = testing::entries_below(outside);
    // A second copy of the planted files, kept beside the repository, from which the outside
    // folder is rebuilt after a run that changed it.
    const fs::path kept = repo.parent_path() / "outside-as-planted";
    fs::copy(outside, kept, fs::copy_options::recursive);
    int touched = 0, answered = 0;
    std::string first;
    long flips = 0;
    {
      // Exchanges the folder and the link for as long as this block lasts. Its swap count is read
      // before the block ends, and the checks below run once it is gone.
      testing::Swapper swapper({{repo / "tools" / "brain", repo / "tools" / "brain.swap"}});
      for (int run = 0; run < runs; ++run) {
        const Run r = native_engine ? native(repo, words, "") : kit(repo, words, "");
        answered += r.exit == 0;
        const auto now = testing::entries_below(outside);
        // An undisturbed run needs no repair. After a disturbed one the outside folder is put back
        // as planted, so that one change is counted once and not again for each run that follows.
        if (now == planted) continue;
        ++touched;
        if (first.empty()) first = testing::what_changed(planted, now);
        fs::remove_all(outside);
        fs::copy(kept, outside, fs::copy_options::recursive);
      }
      flips = swapper.flips();
    }
    std::printf("%s check-updates: %d of %d runs changed something outside (%ld swaps)\n",
                native_engine ? "native" : "kit", touched, runs, flips);
    // Guards against a test that passes for want of a race: there must have been more swaps than
    // runs, so with 40 runs at least 41.
    EXPECT_GT(flips, runs);
    EXPECT_EQ(answered, runs) << "a run did not answer its verdict";
    EXPECT_EQ(touched, 0) << "first changed: " << first;
  }
}

}  // namespace
}  // namespace morvik::engine::kit_check_updates
