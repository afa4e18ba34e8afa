/*
 * Exercises the update check against a scripted transport, a fixed clock and temporary install
 * folders, so no network or real time is involved. Table-driven tests put a stamp, a cache file
 * and a token in place, run the check, then compare the verdict and count the requests made. The
 * cache file is inspected afterwards too, since it must be rewritten after a request and left
 * alone otherwise. The remaining tests cover refused cache writes, the stamp as authority, and how
 * token and proxy variables are read.
 */
#include "engine/core/setup/update_check.hpp"

#include <gtest/gtest.h>

#include <deque>

#include "engine/core/js/js_parse.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::engine {
namespace {

namespace fs = std::filesystem;

// A transport answering from a queue (nothing once it is empty) and counting what it was asked.
class QueuedTransport final : public UpdateTransport {
 public:
  // An empty queue with `ready` true is a transport that can be asked but fails every request,
  // which differs from `ready` false, where the check must not ask at all.
  QueuedTransport(std::deque<std::optional<HttpReply>> replies, bool ready)
      : replies_(std::move(replies)), ready_(ready) {}
  // A default TransportReadiness counts as ready. The other answer surfaces in the verdict as
  // state "no-fetch" with "transport":"curl-missing".
  TransportReadiness transport_readiness() override {
    return ready_ ? TransportReadiness{} : TransportReadiness{TransportReadiness::Kind::curl_missing, ""};
  }
  std::optional<HttpReply> fetch_release_resource(std::string_view, const std::optional<std::string>&) override {
    // Counted before the queue is looked at, so a request that fails still counts as one that went
    // out.
    ++asked;
    if (replies_.empty()) return std::nullopt;
    auto r = std::move(replies_.front());
    replies_.pop_front();
    return r;
  }
  // 2 stands for curl, which picks up proxy variables by itself; the run test relies on this to
  // see "honoured":true without an opt-in.
  int proxy_support() const override { return 2; }
  int asked = 0;

 private:
  std::deque<std::optional<HttpReply>> replies_;
  bool ready_;
};

// The clock of every check here, in milliseconds: 2027-01-15T08:00:00Z. Reset times in the tests
// are written relative to it.
constexpr std::int64_t k_t0 = 1'800'000'000'000;
constexpr std::int64_t k_hour = 3'600'000;

// Builds the record of a successful earlier check. `authenticated` and `tokenFp` both follow from
// `token`, so a record made with "t" matches only a check that runs with "t".
std::string cache_text(std::int64_t checked_at, std::string_view token, std::string_view extra = "") {
  return R"({"latest":"v0.4.0","checkedAt":)" + std::to_string(checked_at) + R"(,"state":"ok","authenticated":)" +
         (token.empty() ? "false" : "true") + R"(,"tokenFp":")" + token_fingerprint(token) +
         R"(","slug":"o/r","attempted":true)" + std::string(extra) + "}";
}

// Each row gives the starting state and the exact verdict. A row that expects no request has an
// empty queue, so an unexpected request shows up in `asked` as well as in the verdict.
TEST(UpdateCheck, TheVerdictComesFromTheStampTheCacheOrOneProbe) {
  const HttpReply tag{.body = R"({"tag_name":"v0.4.0"})", .status = 200};
  const HttpReply bad_gateway{.body = "bad gateway", .status = 502};
  // A recorded throttle checked at 07:00 whose reset is 09:00, an hour after k_t0, so at 08:00 it
  // is still in force and is replayed without a request.
  const std::string limited_cache =
      R"({"latest":null,"checkedAt":)" + std::to_string(k_t0 - k_hour) +
      R"(,"state":"forbidden","authenticated":false,"tokenFp":"","slug":"o/r","attempted":true,"status":403,)"
      R"("rateLimited":true,"rateLimitEvidenced":true,"resetAt":"2027-01-15T09:00:00.000Z"})";
  std::string unlimited_cache = limited_cache;
  // 19 is the length of `"rateLimited":true,` with its comma, so the record stays valid JSON.
  // `rateLimitEvidenced` does not match the search and remains. If the text above changes so that
  // find fails, replace throws.
  unlimited_cache.replace(unlimited_cache.find(R"("rateLimited":true,)"), 19, "");
  struct Case {
    const char* label;
    std::string stamp;
    std::string cache;
    std::string token;
    // Becomes longest_cache_age_ms. With 86'400'000 a record 1 hour old (3'600'000) is replayed
    // and one 25 hours old (90'000'000) is not; with 0 even the 1-hour record leads to a request.
    std::int64_t longest;
    std::deque<std::optional<HttpReply>> replies;
    // Compared as text, so the order of members and the presence of optional ones such as
    // `cacheSuspect` or `transport` are part of the expectation.
    std::string verdict;
    int asked;
    bool ready = true;
  };
  const std::string base_tail = R"("slug":"o/r","authenticated":false,"status":null,)";
  // Two rows show what a failed request may fall back on. The forced row has a usable record, so
  // v0.4.0 is reported again with "stale":true and "behind":true. The row with a record dated one
  // hour ahead gets a 502 and must not use it: `latest` is null and `cacheSuspect` is true.
  const std::vector<Case> cases = {
      {"a null version",
       R"({"version":null,"repo":"o/r"})",
       "",
       "",
       86'400'000,
       {},
       R"({"current":null,"latest":null,"behind":false,"offline":false,"attempted":false,"cached":false,)" + base_tail +
           R"("state":"corrupt-version","stale":false})",
       0},
      {"a version that is none, and no repo",
       R"({"version":"banana"})",
       "",
       "",
       86'400'000,
       {},
       R"({"current":"banana","latest":null,"behind":false,"offline":false,"attempted":false,"cached":false,)"
       R"("slug":"","authenticated":false,"status":null,"state":"corrupt-version","stale":false})",
       0},
      {"a repo of 0",
       R"({"version":"0.3.0","repo":0})",
       "",
       "",
       86'400'000,
       {},
       R"({"current":"0.3.0","latest":null,"behind":false,"offline":false,"attempted":false,"cached":false,)"
       R"("slug":0,"authenticated":false,"status":null,"state":"no-slug","stale":false})",
       0},
      {"two slashes",
       R"({"version":"0.3.0","repo":"a/b/c"})",
       "",
       "",
       86'400'000,
       {},
       R"({"current":"0.3.0","latest":null,"behind":false,"offline":false,"attempted":false,"cached":false,)"
       R"("slug":"a/b/c","authenticated":false,"status":null,"state":"invalid-slug","stale":false})",
       0},
      {"no version, a live tag",
       R"({"repo":"o/r"})",
       "",
       "",
       86'400'000,
       {tag},
       R"({"current":null,"latest":"v0.4.0","behind":false,"offline":false,"attempted":true,"cached":false,)"
       R"("slug":"o/r","authenticated":false,"status":200,"state":"no-local-version","stale":false})",
       1},
      {"a fresh answer replayed",
       R"({"version":"0.3.0","repo":"o/r"})",
       cache_text(k_t0 - k_hour, "t"),
       "t",
       86'400'000,
       {},
       R"({"current":"0.3.0","latest":"v0.4.0","behind":true,"offline":false,"attempted":true,"cached":true,)"
       R"("slug":"o/r","authenticated":true,"status":null,"state":"behind","stale":false})",
       0},
      {"the token changed",
       R"({"version":"0.4.0","repo":"o/r"})",
       cache_text(k_t0 - k_hour, "t"),
       "u",
       86'400'000,
       {tag},
       R"({"current":"0.4.0","latest":"v0.4.0","behind":false,"offline":false,"attempted":true,"cached":false,)"
       R"("slug":"o/r","authenticated":true,"status":200,"state":"current","stale":false})",
       1},
      {"the token removed",
       R"({"version":"0.5.0","repo":"o/r"})",
       cache_text(k_t0 - k_hour, "t"),
       "",
       86'400'000,
       {tag},
       R"({"current":"0.5.0","latest":"v0.4.0","behind":false,"offline":false,"attempted":true,"cached":false,)"
       R"("slug":"o/r","authenticated":false,"status":200,"state":"ahead","stale":false})",
       1},
      {"an answer 25 hours old",
       R"({"version":"0.4.0","repo":"o/r"})",
       cache_text(k_t0 - 25 * k_hour, ""),
       "",
       86'400'000,
       {tag},
       R"({"current":"0.4.0","latest":"v0.4.0","behind":false,"offline":false,"attempted":true,"cached":false,)"
       R"("slug":"o/r","authenticated":false,"status":200,"state":"current","stale":false})",
       1},
      {"forced, and the request fails",
       R"({"version":"0.3.0","repo":"o/r"})",
       cache_text(k_t0 - k_hour, ""),
       "",
       0,
       {std::nullopt},
       R"({"current":"0.3.0","latest":"v0.4.0","behind":true,"offline":true,"attempted":true,"cached":true,)"
       R"("cacheSuspect":false,"slug":"o/r","authenticated":false,"status":null,"rateLimited":false,)"
       R"("rateLimitEvidenced":false,"resetAt":null,"state":"offline","stale":true})",
       1},
      {"a cache from the future",
       R"({"version":"0.3.0","repo":"o/r"})",
       cache_text(k_t0 + k_hour, ""),
       "",
       86'400'000,
       {bad_gateway},
       R"({"current":"0.3.0","latest":null,"behind":false,"offline":false,"attempted":true,"cached":false,)"
       R"("cacheSuspect":true,"slug":"o/r","authenticated":false,"status":502,"rateLimited":false,)"
       R"("rateLimitEvidenced":false,"resetAt":null,"state":"offline","stale":false})",
       1},
      {"a throttle replayed",
       R"({"version":"0.3.0","repo":"o/r"})",
       limited_cache,
       "",
       86'400'000,
       {},
       R"({"current":"0.3.0","latest":null,"behind":false,"offline":false,"attempted":true,"cached":true,)"
       R"("slug":"o/r","authenticated":false,"status":403,"rateLimited":true,"resetAt":"2027-01-15T09:00:00.000Z",)"
       R"("state":"forbidden","stale":false})",
       0},
      {"a failure recorded without rateLimited",
       R"({"version":"0.4.0","repo":"o/r"})",
       unlimited_cache,
       "",
       86'400'000,
       {tag},
       R"({"current":"0.4.0","latest":"v0.4.0","behind":false,"offline":false,"attempted":true,"cached":false,)"
       R"("slug":"o/r","authenticated":false,"status":200,"state":"current","stale":false})",
       1},
      {"no curl",
       R"({"version":"0.3.0","repo":"o/r"})",
       "",
       "",
       86'400'000,
       {},
       R"({"current":"0.3.0","latest":null,"behind":false,"offline":false,"attempted":false,"cached":false,)"
       R"("slug":"o/r","authenticated":false,"status":null,"state":"no-fetch","stale":false,)"
       R"("transport":"curl-missing"})",
       0,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testing::TempDir dir;
    const fs::path cache = dir / "tools/brain/.update-cache.json";
    // An empty `cache` means no file at all, not an empty file; the comparison after the check
    // uses the same convention.
    if (!c.cache.empty()) testing::write_file(cache, c.cache);
    QueuedTransport transport(c.replies, c.ready);
    const UpdateCheckRequest request{
        .environment = {}, .transport = transport, .now_ms = k_t0, .longest_cache_age_ms = c.longest};
    // Kept in a local because the check is handed a pointer obtained from it. Each stamp in the
    // table is a JSON object, so that pointer is not null.
    const auto stamp = js_parse(c.stamp);
    const JsValue verdict = check_against_configuration(dir.path(), stamp->object(), c.token, request);
    EXPECT_EQ(json_stringify(verdict), c.verdict);
    EXPECT_EQ(transport.asked, c.asked);
    // Without a request the file must be byte for byte what it was, or still be absent. Replaying
    // a record must therefore not refresh its `checkedAt`, which would let an old answer live on.
    if (c.asked == 0) {
      EXPECT_EQ(fs::exists(cache) ? testing::read_file(cache) : "", c.cache);  // nothing written
    } else {
      // This holds for failed requests too: the forced row and the 502 row also leave a record
      // stamped with the current time.
      const auto written = js_parse(testing::read_file(cache));
      // ASSERT leaves the whole test on failure, which protects the dereferences below; later rows
      // are then not run.
      ASSERT_TRUE(written && written->object());
      // JSON numbers are doubles here; 1.8e12 is far below 2^53, so the comparison is exact.
      EXPECT_EQ(*written->object()->find("checkedAt")->number(), static_cast<double>(k_t0));
      // The record belongs to the token of this check, not the earlier one: after "the token
      // removed" the fingerprint is the empty string.
      EXPECT_EQ(*written->object()->find("tokenFp")->string(), token_fingerprint(c.token));
    }
  }
}

// Follows one cache path through its states in order: a regular file, a symbolic link, then a hard
// link. Each step removes the name left by the one before, so the blocks cannot be reordered
// freely.
TEST(UpdateCheck, TheCacheIsWrittenWholeAndNeverThroughALink) {
  testing::TempDir dir;
  const fs::path cache = dir / "tools/brain/.update-cache.json";
  const auto stamp = js_parse(R"({"version":"0.3.0","repo":"o/r"})");
  // The reset header is in seconds: 1800003600 is k_t0 plus 3600 s, which the record must hold as
  // 2027-01-15T09:00:00.000Z.
  QueuedTransport throttled({HttpReply{.headers = {{"X-RateLimit-Remaining", "0"}, {"X-RateLimit-Reset", "1800003600"}},
                                       .body = R"({"message":"API rate limit exceeded"})",
                                       .status = 403}},
                            true);
  const UpdateCheckRequest request{.environment = {}, .transport = throttled, .now_ms = k_t0};
  // What killed checks left: of an earlier release, and of this one (as the kit names it too).
  const fs::path leftover = dir / "tools/brain/.update-cache.999999999-1.part";
  const fs::path temporary = dir / "tools/brain/.update-cache.json.tmp-999999999-0a1b2c3d4e5f60718293a4b5";
  // Both leftovers hold JSON cut off in the middle, and writing them also creates tools/brain
  // before the check runs.
  testing::write_file(leftover, "{\"lat");
  testing::write_file(temporary, "{\"lat");
  (void)check_against_configuration(dir.path(), stamp->object(), "secret", request);
  EXPECT_FALSE(fs::exists(leftover));
  EXPECT_FALSE(fs::exists(temporary));
  // Pins the exact bytes: two-space indentation, member order, `checkedAt` without an exponent and
  // a final newline.
  EXPECT_EQ(testing::read_file(cache),
            "{\n  \"latest\": null,\n  \"checkedAt\": 1800000000000,\n  \"state\": "
            "\"forbidden\",\n  \"authenticated\": true,\n  \"tokenFp\": \"" +
                token_fingerprint("secret") +
                "\",\n  \"slug\": \"o/r\",\n  \"attempted\": true,\n  \"status\": 403,\n  "
                "\"rateLimited\": true,\n  \"rateLimitEvidenced\": true,\n  \"resetAt\": "
                "\"2027-01-15T09:00:00.000Z\"\n}\n");
  // The token may reach the disk only as its fingerprint, never as text.
  EXPECT_EQ(testing::read_file(cache).find("secret"), std::string::npos);

  // A cache that is a link to a file outside, or a folder that leads outside, is not written.
  testing::TempDir outside;
  testing::write_file(outside / "victim.json", "theirs");
  // The check above left a regular file here, and create_symlink fails on a name that is taken.
  fs::remove(cache);
  fs::create_symlink(outside / "victim.json", cache);
  QueuedTransport ok({HttpReply{.body = R"({"tag_name":"v0.4.0"})", .status = 200}}, true);
  const UpdateCheckRequest again{.environment = {}, .transport = ok, .now_ms = k_t0};
  // A refused cache write must not change the verdict: 0.3.0 against v0.4.0 is still "behind".
  EXPECT_EQ(*check_against_configuration(dir.path(), stamp->object(), "", again).object()->find("state")->string(),
            "behind");
  EXPECT_EQ(testing::read_file(outside / "victim.json"), "theirs");
  // Checked besides the target's content, because renaming a new file over the link would spare
  // the target yet replace the link.
  EXPECT_TRUE(fs::is_symlink(cache));
  testing::TempDir second;
  fs::create_directories(second / "tools");
  fs::create_directory_symlink(outside.path(), second / "tools/brain");
  // Calls the writer directly, as only the destination matters. Here the file name itself is no
  // link; its parent folder is, and resolves outside `second`.
  write_update_cache(second / "tools/brain/.update-cache.json", JsValue(1), second.path());
  EXPECT_FALSE(fs::exists(outside / ".update-cache.json"));
  // Removes the link itself, not the file it points to, which the hard link below still needs.
  fs::remove(cache);
  // A hard link looks like a regular file and its folder is inside the root, so only its count of
  // names gives it away.
  fs::create_hard_link(outside / "victim.json", cache);
  write_update_cache(cache, JsValue(1), dir.path());
  EXPECT_EQ(testing::read_file(outside / "victim.json"), "theirs");
}

TEST(UpdateCheck, TheRunReadsTheStampAsItsAuthority) {
  struct Case {
    const char* label;
    // No value means that no stamp file is written. An empty `detail` below means that the detail
    // is not compared.
    std::optional<std::string> stamp;
    std::string state, authority, detail;
  };
  const std::string seventy(70, 'x');
  // The long text shows the cut: 70 characters are quoted as 60 and an ellipsis. 1e21 comes back
  // as 1e+21, the way JavaScript prints it. The last row starts with a UTF-8 byte order mark,
  // which is skipped; it parses, and ends as "no-slug" because it has a version but no repo.
  const std::vector<Case> cases = {
      {"no stamp", std::nullopt, "no-slug", "absent", "the file does not exist."},
      {"an array", "[1, 2, 3]", "configuration-unavailable", "not-an-object",
       "the file parsed as JSON but holds an array of 3 item(s), not a configuration object."},
      {"a long text", "\"" + seventy + "\"", "configuration-unavailable", "not-an-object",
       "the file parsed as JSON but holds \"" + std::string(60, 'x') + "\u2026\", not a configuration object."},
      {"a number", "1e21", "configuration-unavailable", "not-an-object",
       "the file parsed as JSON but holds 1e+21, not a configuration object."},
      {"a repeated key", R"({"repo": "o/r", "repo": "o/s"})", "configuration-unavailable", "duplicate-keys",
       "it is valid JSON but declares the same key more than once, so two values claim one field and which one the "
       "file means is ambiguous."},
      {"a marked object", "\xEF\xBB\xBF{\"version\": \"0.3.0\"}", "no-slug", "parsed", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testing::TempDir dir;
    if (c.stamp) testing::write_file(dir / "tools/brain/brain-kit.json", *c.stamp);
    QueuedTransport transport({}, true);
    // A proxy is set on purpose, so that a missing `proxy` member below is due to no request being
    // attempted and not to an empty environment.
    const UpdateCheckRequest request{
        .environment = {{"HTTPS_PROXY", "http://proxy:3128"}}, .transport = transport, .now_ms = k_t0};
    const JsValue verdict = run_update_check(dir.path(), request);
    const JsObject& v = *verdict.object();
    EXPECT_EQ(*v.find("state")->string(), c.state);
    EXPECT_EQ(*v.find("authority")->object()->find("state")->string(), c.authority);
    if (!c.detail.empty()) {
      EXPECT_EQ(*v.find("authority")->object()->find("detail")->string(), c.detail);
    }
    EXPECT_EQ(v.find("proxy"), nullptr);  // nothing was attempted
    EXPECT_EQ(v.entries().back().key, "authority");
  }
  // With a request made, the proxy is described.
  testing::TempDir dir;
  testing::write_file(dir / "tools/brain/brain-kit.json", R"({"version": "0.3.0", "repo": "o/r"})");
  QueuedTransport transport({HttpReply{.body = R"({"tag_name":"v0.3.0"})", .status = 200}}, true);
  // The upper-case host with a port must be described as plain "api.example.test". GH_TOKEN holds
  // only blanks, so it trims to nothing and the request counts as unauthenticated.
  const UpdateCheckRequest request{.environment = {{"https_proxy", "http://p:1"}, {"GH_TOKEN", "  "}},
                                   .transport = transport,
                                   .now_ms = k_t0,
                                   .api_base = "https://API.example.test:8443"};
  const JsValue verdict = run_update_check(dir.path(), request);
  EXPECT_EQ(json_stringify(*verdict.object()->find("proxy")),
            R"({"host":"api.example.test","configured":true,"variables":["https_proxy"],)"
            R"("governing":["https_proxy"],"bypassedForHost":false,"optIn":"NODE_USE_ENV_PROXY",)"
            R"("optInSet":false,"optInAvailable":false,"honoured":true})");
  EXPECT_FALSE(*verdict.object()->find("authenticated")->boolean());
}

TEST(UpdateCheck, TokenAndProxyVariablesAreReadAsTheirNamesSay) {
  EXPECT_EQ(read_update_token({{"GH_TOKEN", ""}, {"GITHUB_TOKEN", " g "}}), "g");
  // The variable is chosen before trimming: GH_TOKEN is not empty, so GITHUB_TOKEN is not
  // consulted even though the trimmed result is empty. The no-break space is trimmed as well.
  EXPECT_EQ(read_update_token({{"GH_TOKEN", " \u00a0"}, {"GITHUB_TOKEN", "g"}}), "");
  EXPECT_EQ(read_update_token({{"gh_token", "x"}}), "");
  EXPECT_EQ(read_update_token({}), "");
  struct Case {
    Environment environment;
    int support;
    bool bypassed, opt_in, honoured;
  };
  // The target is https, so HTTP_PROXY alone routes nothing. A bypass entry covers subdomains with
  // or without a leading dot, and may carry a port; "44x" is no port, so that entry bypasses
  // nothing. With support 1 ALL_PROXY is honoured only with the opt-in, with support 2 regardless.
  // In the last row the empty `no_proxy` wins over NO_PROXY "*".
  const std::vector<Case> cases = {
      {{{"HTTP_PROXY", "http://p"}}, 2, false, false, false},
      {{{"HTTPS_PROXY", "http://p"}, {"NO_PROXY", "x.org, .github.com:443"}}, 2, true, false, false},
      {{{"HTTPS_PROXY", "http://p"}, {"NO_PROXY", "*"}}, 2, true, false, false},
      {{{"HTTPS_PROXY", "http://p"}, {"no_proxy", "github.com"}}, 2, true, false, false},
      {{{"HTTPS_PROXY", "http://p"}, {"NO_PROXY", "api.github.com:44x"}}, 2, false, false, true},
      {{{"ALL_PROXY", "http://p"}, {"NODE_USE_ENV_PROXY", " TRUE "}}, 2, false, true, true},
      {{{"ALL_PROXY", "http://p"}, {"NODE_USE_ENV_PROXY", "1"}}, 1, false, true, true},
      {{{"ALL_PROXY", "http://p"}}, 1, false, false, false},
      // curl reads https_proxy before HTTPS_PROXY, and an empty one means no proxy at all.
      {{{"https_proxy", ""}, {"HTTPS_PROXY", "http://p"}}, 2, false, false, false},
      {{{"HTTPS_PROXY", "http://p"}, {"no_proxy", ""}, {"NO_PROXY", "*"}}, 2, false, false, true},
  };
  for (const Case& c : cases) {
    const JsValue proxy = proxy_environment(c.environment, c.support, "api.github.com");
    const JsObject& p = *proxy.object();
    // The rows carry no label, so the description itself identifies a failing one.
    SCOPED_TRACE(json_stringify(proxy));
    EXPECT_EQ(*p.find("bypassedForHost")->boolean(), c.bypassed);
    EXPECT_EQ(*p.find("optInSet")->boolean(), c.opt_in);
    // Derived from `support` instead of the table: the opt-in variable matters only to a transport
    // of kind 1, even when it is set for another.
    EXPECT_EQ(*p.find("optInAvailable")->boolean(), c.support == 1);
    EXPECT_EQ(*p.find("honoured")->boolean(), c.honoured);
  }
}

}  // namespace
}  // namespace morvik::engine
