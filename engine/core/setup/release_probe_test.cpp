/*
 * Runs the release probe against a scripted transport and a fixed clock, so no request leaves the
 * process. The first test walks a table: each case feeds its replies to probe_latest_release,
 * compares every reported field, then checks the addresses that were asked for. Reply order
 * matters, because a 404 on the latest release leads to a second request for the release list,
 * which takes the next scripted reply. The second test covers the paths that must end before any
 * request: an unusable slug, or a transport that is not ready.
 */
#include "engine/core/setup/release_probe.hpp"

#include <gtest/gtest.h>

#include <deque>

namespace morvik::engine {
namespace {

// A transport that answers from a script: each fetch takes the next reply (nothing when empty).
class ScriptedTransport final : public UpdateTransport {
 public:
  explicit ScriptedTransport(std::deque<std::optional<HttpReply>> replies, bool ready = true)
      : replies_(std::move(replies)), ready_(ready) {}
  // The readiness is fixed when the object is built: a not-ready transport reports curl_missing,
  // which the second test expects back as "curl-missing".
  TransportReadiness transport_readiness() override {
    return ready_ ? TransportReadiness{} : TransportReadiness{TransportReadiness::Kind::curl_missing, ""};
  }
  // The address is recorded before the script is consulted, so a request that gets no answer still
  // shows in `asked`. A nullopt entry in the script and an exhausted script look the same to the
  // caller: no reply at all.
  std::optional<HttpReply> fetch_release_resource(std::string_view url, const std::optional<std::string>&) override {
    asked.emplace_back(url);
    if (replies_.empty()) return std::nullopt;
    auto r = std::move(replies_.front());
    replies_.pop_front();
    return r;
  }
  int proxy_support() const override { return 2; }
  std::vector<std::string> asked;

 private:
  std::deque<std::optional<HttpReply>> replies_;
  bool ready_;
};

HttpReply reply(std::int64_t status, std::string body, std::vector<std::pair<std::string, std::string>> headers = {}) {
  return {.headers = std::move(headers), .body = std::move(body), .status = status};
}

// Milliseconds since the epoch. The Retry-After dates are judged against it: the one in 1994 is
// past and gives no limit, the one in 2094 is ahead and does. The reset 1700000000 is in seconds
// and also lies before this moment, yet it is still reported.
constexpr std::int64_t k_now = 1'800'000'000'000;  // 2027-01-15

TEST(ReleaseProbe, EachAnswerNamesWhatItShows) {
  struct Case {
    const char* label;
    std::deque<std::optional<HttpReply>> replies;
    // Decides how two 404 answers are read: with a token the state is "not-found", without one it
    // is "no-token".
    std::string token;
    std::string state;
    std::optional<std::int64_t> status;
    // The fields from here on default to nullopt, and the loop compares them too, so a case that
    // leaves them out asserts that the probe left them unset.
    std::optional<std::string> tag = std::nullopt;
    // Two separate claims. The 403 with an unreadable body expects limited true but evidenced
    // false, because a reset header alone does not prove a limit; a bare 429 expects both true.
    std::optional<bool> limited = std::nullopt, evidenced = std::nullopt;
    std::optional<std::string> reset = std::nullopt;
  };
  const std::string no_limit = R"({"message": "Resource not accessible"})";
  // Cases with two replies exercise the fallback after a 404. If the second request gets nothing,
  // the first 404 stands as the status; if it gets a 500, the result is "offline" with 500. The
  // reset 8640000000000 is the last second a JavaScript date can hold, so it still yields a time,
  // while 99999999999999999 yields none and leaves the throttle itself reported.
  const std::vector<Case> cases = {
      {"a tag", {reply(200, "\xEF\xBB\xBF{\"tag_name\": \"v0.5.0\"}")}, "", "ok", 200, "v0.5.0"},
      {"an implausible tag", {reply(200, R"({"tag_name": "latest"})")}, "", "no-releases", 200},
      {"html", {reply(200, "<html></html>")}, "", "malformed", 200},
      {"refused", {reply(401, "{}")}, "t", "rejected", 401},
      {"remaining 0 and a reset",
       {reply(403, no_limit, {{"X-RateLimit-Remaining", "0"}, {"x-ratelimit-reset", "1700000000"}})},
       "",
       "forbidden",
       403,
       std::nullopt,
       true,
       true,
       "2023-11-14T22:13:20.000Z"},
      {"a refusal without a limit", {reply(403, no_limit)}, "", "forbidden", 403, std::nullopt, false, false},
      {"retry after 0",
       {reply(403, no_limit, {{"Retry-After", "0"}})},
       "",
       "forbidden",
       403,
       std::nullopt,
       false,
       false},
      {"retry after a past date",
       {reply(403, no_limit, {{"Retry-After", "Sun, 06 Nov 1994 08:49:37 GMT"}})},
       "",
       "forbidden",
       403,
       std::nullopt,
       false,
       false},
      {"retry after a later date",
       {reply(403, no_limit, {{"Retry-After", "Sun, 06 Nov 2094 08:49:37 GMT"}})},
       "",
       "forbidden",
       403,
       std::nullopt,
       true,
       true},
      {"retry after 30",
       {reply(403, no_limit, {{"retry-after", " 30 "}})},
       "",
       "forbidden",
       403,
       std::nullopt,
       true,
       true},
      {"a message naming the limit",
       {reply(403, R"({"message": "API Rate Limit exceeded"})")},
       "",
       "forbidden",
       403,
       std::nullopt,
       true,
       true},
      {"an unreadable 403",
       {reply(403, "nope", {{"x-ratelimit-reset", "1700000000"}})},
       "",
       "forbidden",
       403,
       std::nullopt,
       true,
       false},
      {"a reset out of range",
       {reply(429, "{}", {{"x-ratelimit-reset", "99999999999999999"}})},
       "",
       "forbidden",
       429,
       std::nullopt,
       true,
       true},
      {"a reset in a far year",
       {reply(429, "{}", {{"x-ratelimit-reset", "8640000000000"}})},
       "",
       "forbidden",
       429,
       std::nullopt,
       true,
       true,
       "+275760-09-13T00:00:00.000Z"},
      {"429 bare", {reply(429, "")}, "", "forbidden", 429, std::nullopt, true, true},
      {"404 then an empty list", {reply(404, "{}"), reply(200, "[]")}, "", "no-releases", 200},
      {"404 then a draft",
       {reply(404, "{}"), reply(200, R"([{"tag_name": "v1.0.0", "draft": true}])")},
       "",
       "no-releases",
       200},
      {"404 then a release", {reply(404, "{}"), reply(200, R"([{"tag_name": "v1.0.0"}])")}, "", "ok", 200, "v1.0.0"},
      {"404 twice with a token", {reply(404, "{}"), reply(404, "{}")}, "t", "not-found", 404},
      {"404 twice without", {reply(404, "{}"), reply(404, "{}")}, "", "no-token", 404},
      {"404 then nothing", {reply(404, "{}"), std::nullopt}, "t", "not-found", 404},
      {"404 then 500", {reply(404, "{}"), reply(500, "")}, "", "offline", 500},
      {"502", {reply(502, "bad gateway")}, "", "offline", 502},
      {"nothing", {std::nullopt}, "", "offline", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A fresh transport takes its own copy of the replies, since fetching consumes them and the
    // case is const.
    ScriptedTransport transport(c.replies);
    const JsValue slug(std::string("own-er/re.po_1"));
    const ReleaseProbe p = probe_latest_release(&slug, c.token, k_now, transport, "https://api.test");
    EXPECT_EQ(p.state, c.state);
    EXPECT_EQ(p.status, c.status);
    EXPECT_EQ(p.tag, c.tag);
    EXPECT_TRUE(p.attempted);
    EXPECT_EQ(p.rate_limited, c.limited);
    EXPECT_EQ(p.rate_limit_evidenced, c.evidenced);
    EXPECT_EQ(p.reset_at, c.reset);
    EXPECT_EQ(transport.asked.front(), "https://api.test/repos/own-er/re.po_1/releases/latest");
    // The list is asked for only in the 404 cases. Their expected states need the second reply, so
    // skipping that request would fail the state check above.
    if (transport.asked.size() > 1) {
      EXPECT_EQ(transport.asked[1], "https://api.test/repos/own-er/re.po_1/releases?per_page=1");
    }
  }
}

TEST(ReleaseProbe, NothingIsAskedWithoutAUsableSlugOrTransport) {
  // Each slug breaks one rule: a hyphen at either end of the owner, a name of dots only, an empty
  // name, a second slash, a space, an empty owner.
  for (std::string_view bad : {"-owner/repo", "owner-/repo", "owner/..", "owner/", "a/b/c", "owner/re po", "/x"}) {
    const JsValue value(bad);
    EXPECT_FALSE(is_release_slug(&value)) << bad;
  }
  const JsValue number(7);
  EXPECT_FALSE(is_release_slug(&number));
  ScriptedTransport ready({});
  // An empty string and a null pointer both count as no slug given; a slug that is present but
  // malformed is told apart as "invalid-slug".
  const JsValue empty(std::string(""));
  EXPECT_EQ(probe_latest_release(&empty, "", k_now, ready, "https://api.test").state, "no-slug");
  EXPECT_EQ(probe_latest_release(nullptr, "", k_now, ready, "https://api.test").state, "no-slug");
  const JsValue spaced(std::string("a/b c"));
  const ReleaseProbe invalid = probe_latest_release(&spaced, "", k_now, ready, "https://api.test");
  EXPECT_EQ(invalid.state, "invalid-slug");
  EXPECT_FALSE(invalid.attempted);
  ScriptedTransport missing({}, false);
  const JsValue slug(std::string("o/r"));
  const ReleaseProbe no_fetch = probe_latest_release(&slug, "", k_now, missing, "https://api.test");
  EXPECT_EQ(no_fetch.state, "no-fetch");
  EXPECT_FALSE(no_fetch.attempted);
  // ASSERT rather than EXPECT, because the next line dereferences the optional.
  ASSERT_TRUE(no_fetch.transport);
  EXPECT_EQ(readiness_word(*no_fetch.transport), "curl-missing");
  // Checked last, so that it covers all the probes made above with either transport.
  EXPECT_TRUE(ready.asked.empty());
  EXPECT_TRUE(missing.asked.empty());
}

}  // namespace
}  // namespace morvik::engine
