/*
 * Pins the exact wording of the update reports by feeding JSON verdicts through the public
 * functions. One test runs a table of states against their first lines and then compares a few
 * whole reports; the other follows the upgrade banner through changes of package.json and the
 * proxy lines through routed, bypassed and unrouted cases. The texts are spelled out in full, so a
 * change of wording in the report must be repeated here.
 */
#include "engine/core/setup/update_report.hpp"

#include <gtest/gtest.h>

#include "engine/core/js/js_parse.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::engine {
namespace {

// The parse result is dereferenced unchecked, so the verdict must be valid JSON. The default root
// holds no package.json, which matters only to verdicts that reach the banner: they get the direct
// node command.
std::string report_of(std::string_view verdict, const std::filesystem::path& root = "/nonexistent") {
  return update_verdict_message(*js_parse(verdict), root);
}

// Without a line feed `find` gives npos, and `substr` then returns the whole text, so one-line
// reports work too.
std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

// Written out instead of being built from the report's own helpers, which are not visible outside
// their file. It has no final line feed, so the whole-report comparisons also prove that none is
// added.
const std::string k_tail =
    "  Nothing about your brain is affected: it keeps working exactly as it is, and no command needs this check.\n"
    "  (Contacting GitHub is what this check is for. The only commands that reach the network are "
    "`brain:check:updates`, `brain:version --check-updates`, and `brain:upgrade`; every other brain command is "
    "local.)";

// The table covers the choice of branch and the fallbacks; the full comparisons after it cover
// line joins, closing notes and the tail.
TEST(UpdateReport, EachStateSaysOnlyWhatItsEvidenceShows) {
  struct Case {
    std::string verdict;
    std::string first;
  };
  // Several rows pair a state with awkward members. The `rejected` row has a truthy `behind` and
  // still gets no banner, since the state decides. Status "x" and status 99 both print as 403. The
  // array row shows escaping at work: the escape character is gone and the bracket after it became
  // a full-width one. The `offline` row with 502 must report the answer, not a dead network.
  const std::vector<Case> cases = {
      {R"({"state":"current","current":"release-v1.2.0-beta","latest":"v1.2.0","cached":true})",
       "Brain kit v1.2.0 is up to date (latest: v1.2.0).  [cached]"},
      {R"({"state":"ahead","current":"0.5.0","latest":"v0.4.0"})",
       "Brain kit v0.5.0 is NEWER than the latest published release (v0.4.0) \u2014 you are ahead of it, not behind. "
       "Nothing to upgrade to."},
      {R"({"state":"rejected","current":123,"authenticated":true,"behind":true})",
       "Brain kit (invalid version stamped) \u2014 GitHub refused your token (HTTP 401)."},
      {R"({"state":"forbidden","current":"","status":"x"})",
       "Brain kit (no version stamped) \u2014 GitHub refused this request (HTTP 403) and no token is set."},
      {R"({"state":"forbidden","status":99,"rateLimited":true,"rateLimitEvidenced":false})",
       "Brain kit (no version stamped) \u2014 GitHub refused this check (HTTP 403) and its reply could not be read."},
      {R"({"state":"corrupt-version","current":"banana"})",
       "Brain kit \u2014 the recorded version is not a valid version string (it says \"banana\")."},
      {R"({"state":"corrupt-version","current":["a\u001b[2Jb"]})",
       "Brain kit \u2014 the recorded version is not a valid version string (it says a \uff3b2Jb)."},
      {R"({"state":"corrupt-version"})",
       "Brain kit \u2014 the recorded version is not a valid version string (it says undefined)."},
      {R"({"state":"no-fetch","transport":"curl-too-old:7.1"})",
       "Brain kit (no version stamped) \u2014 this machine's curl is too old (it reports 7.1; 7.76 or newer is "
       "needed), so the update check could not run."},
      {R"({"state":"offline","status":502})",
       "Brain kit (no version stamped) \u2014 HTTP 502 came back and the check could not be completed."},
      {R"({"state":"no-slug","authority":{"state":"absent","detail":""}})",
       "No brain-kit stamp found, so there is nothing to compare a release against."},
      {R"({"state":"configuration-unavailable","authority":{"state":"duplicate-keys","detail":""}})",
       "Brain kit \u2014 tools/brain/brain-kit.json is present but could not be read as this install's update "
       "configuration (duplicate-keys: the file could not be read as a configuration.)"},
  };
  // The verdict is streamed so that a failing row can be told from the others.
  for (const Case& c : cases) EXPECT_EQ(first_line(report_of(c.verdict)), c.first) << c.verdict;

  // A verdict with nothing in it reads as offline, anonymous, without a status.
  EXPECT_EQ(report_of("{}"),
            "Brain kit (no version stamped) \u2014 couldn't reach GitHub just now (offline, or the request failed).\n"
            "  Nothing answered, so nothing about the repository was observed \u2014 and no access token is set.\n"
            "  Once the network is back, an anonymous check can only see the releases of a repository that\n"
            "  needs no token to read; if the kit repository needs one (a private repository does), set GH_TOKEN\n"
            "  (or GITHUB_TOKEN) first \u2014 see docs/GETTING-STARTED.md \u00a75 for how to get access.\n" +
                k_tail);
  // A slug with a line break and escapes never reaches the report raw.
  const std::string odd = report_of(R"({"state":"no-releases","slug":"o/r\n\u001b]8;;x"})");
  // The escape character is looked for on its own, because it could act on a terminal even if the
  // line count came out right.
  EXPECT_EQ(odd.find('\x1b'), std::string::npos);
  // Two is the count for a one-line state: one after the line itself and one inside the tail. A
  // third would be the slug's own line break getting through.
  EXPECT_EQ(std::ranges::count(odd, '\n'), 2);
  // Throttles, with the clock note and the last known release.
  EXPECT_EQ(report_of(R"({"state":"forbidden","status":429,"rateLimited":true,"rateLimitEvidenced":true,)"
                      R"("latest":"v0.4.0","stale":true,"cacheSuspect":true})"),
            "Brain kit (no version stamped) \u2014 GitHub is rate-limiting this check (HTTP 429).\n"
            "  No token is set, so this is the anonymous per-IP limit (~60 requests/hour without one) \u2014\n"
            "  a shared office IP or a CI runner reaches it routinely. No credential was accepted.\n"
            "  Next: wait a while, or set GH_TOKEN to raise the limit \u2014 see docs/GETTING-STARTED.md \u00a75.\n"
            "  (The saved update-check timestamp was in the future \u2014 a clock change or skew \u2014 so it was "
            "ignored and the check re-run.)\n"
            "  Last known release: v0.4.0 (from the cached check, not from just now).\n" +
                k_tail);
}

// Both parts depend on more than `state`: the banner on the files under the root, the proxy lines
// on the members of the proxy record.
TEST(UpdateReport, TheBannerAndTheProxyLinesFollowTheVerdict) {
  testing::TempDir dir;
  // Carries both the state and the `behind` flag, as the report branches on the first and the
  // banner on the second. The stale flag adds the "last known" remark.
  const std::string behind = R"({"state":"behind","current":"0.3.0","latest":"v0.4.0","behind":true,"stale":true,)"
                             R"("slug":"o/r"})";
  // The directory is still empty here, so the default command is expected. The text ends at the
  // slug: this state gets no tail, and the stale remark appears in the banner and not as a closing
  // note.
  EXPECT_EQ(report_of(behind, dir.path()),
            "\u2b06 Upgrade Zuv Izive: v0.3.0 \u2192 v0.4.0 available. Run `node tools/brain/brain-upgrade.mjs`. (last "
            "known \u2014 the live check didn't complete)\n  current: v0.3.0   latest: v0.4.0   (o/r)");
  // Only the presence of a text entry counts. Its content, "node x", does not appear in the
  // banner, which names the npm script.
  testing::write_file(dir / "package.json", R"({"scripts": {"brain:upgrade": "node x"}})");
  EXPECT_EQ(upgrade_banner(*js_parse(behind), dir.path()),
            "\u2b06 Upgrade Zuv Izive: v0.3.0 \u2192 v0.4.0 available. Run `npm run brain:upgrade`. (last known "
            "\u2014 the live check didn't complete)");
  // A number under the script's name is not something npm could run, so the banner must return to
  // the direct command.
  testing::write_file(dir / "package.json", R"({"scripts": {"brain:upgrade": 5}})");
  EXPECT_NE(upgrade_banner(*js_parse(behind), dir.path()).find("node tools/brain/brain-upgrade.mjs"),
            std::string::npos);
  // No root lookup is needed to get the empty text, since the flag is tested first.
  EXPECT_EQ(upgrade_banner(*js_parse(R"({"behind":false})"), dir.path()), "");

  // Names an opt-in but not that it is available, so the expected wording credits curl with
  // reading the variables and the opt-in's name stays out of the lines.
  const auto proxy = js_parse(R"({"configured":true,"governing":["HTTPS_PROXY"],"bypassedForHost":false,)"
                              R"("honoured":true,"optIn":"NODE_USE_ENV_PROXY","host":"api.github.com"})");
  EXPECT_TRUE(request_went_through_proxy(&*proxy));
  EXPECT_EQ(proxy_factor_lines(&*proxy, true),
            (std::vector<std::string>{
                "  A proxy is configured in this environment (HTTPS_PROXY), and this check went through it: curl reads",
                "  those variables itself, so the request went to that proxy rather than to api.github.com directly.",
                "  So this reply may be the proxy's own rather than api.github.com's \u2014 nothing above establishes "
                "which.",
                "  Next: check what the proxy returns for api.github.com before reading this as a problem at GitHub's "
                "end."}));
  // The same proxy record is embedded in a whole verdict. The first line still reports the status
  // alone; the proxy shows only further down.
  EXPECT_EQ(first_line(report_of(R"({"state":"offline","status":503,"proxy":)" + json_stringify(*proxy) + "}")),
            "Brain kit (no version stamped) \u2014 HTTP 503 came back and the check could not be completed.");
  // With a proxy in the route the 503 must not be pinned on GitHub, so the neutral sentence is
  // expected.
  EXPECT_NE(report_of(R"({"state":"offline","status":503,"proxy":)" + json_stringify(*proxy) + "}")
                .find("A 5xx is a fault at the answering server's end"),
            std::string::npos);
  // The bypass removes the proxy as a factor even though it is configured and governed by a
  // variable, so no line may mention it.
  const auto bypassed = js_parse(R"({"configured":true,"governing":["HTTPS_PROXY"],"bypassedForHost":true})");
  EXPECT_TRUE(proxy_factor_lines(&*bypassed, true).empty());
  // Not honoured, yet still a factor: the five lines explain that the request went around the
  // proxy, as against the four given when it went through.
  const auto unrouted = js_parse(R"({"configured":true,"governing":["ALL_PROXY"],"honoured":false,"host":"h"})");
  EXPECT_EQ(proxy_factor_lines(&*unrouted, false).size(), 5U);
}

}  // namespace
}  // namespace morvik::engine
