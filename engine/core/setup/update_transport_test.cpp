/*
 * Tests the transport at three depths: the parsers on literal text, the early start against a
 * shell script standing in for curl, and the real curl against a loopback HTTPS server. The script
 * leaves marker files in its own directory, and the test reads them afterwards to learn how far
 * each child got. The real-curl test is skipped where /usr/bin/curl is absent.
 */
#include "engine/core/setup/update_transport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "common/fs/read_file.hpp"
#include "engine/core/setup/release_probe.hpp"
#include "testsupport/https_server.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::engine {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;
using Readiness = TransportReadiness::Kind;

TEST(UpdateTransport, TheVersionProbeAcceptsCurl776AndNewer) {
  struct Case {
    std::string_view output;
    Readiness kind;
    std::string word;
  };
  // 7.76.0 is the lowest release accepted and 7.75.0 falls just below. "curl 8" has no dot and so
  // no minor number. In the U+00A0 case the no-break space splits the words, which leaves "x.1",
  // whose major part is not a number.
  for (const Case& c : std::initializer_list<Case>{
           {"curl 8.4.0 (x86_64-pc-linux-gnu) libcurl/8.4.0\nRelease-Date: 2023-10-11\n", Readiness::ready, ""},
           {"curl 7.76.0 (x86_64)", Readiness::ready, ""},
           {"curl 7.76-DEV", Readiness::ready, ""},
           {"curl 7.75.0 (x86_64)", Readiness::curl_unusable, "curl-too-old:7.75.0"},
           {"curl 8", Readiness::curl_unusable, "curl-too-old:8"},
           {"curl\u00a0x.1", Readiness::curl_unusable, "curl-too-old:x.1"},
           {"", Readiness::curl_unusable, "curl-too-old:an unreadable version"},
       }) {
    SCOPED_TRACE(std::string(c.output));
    const TransportReadiness r = readiness_of_version_output(c.output);
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(readiness_word(r), c.word);
  }
  // Without a path readiness is settled with no process run, and the fetch is refused before the
  // address matters.
  CurlTransport missing(std::nullopt, "https://127.0.0.1:1");
  EXPECT_EQ(readiness_word(missing.transport_readiness()), "curl-missing");
  EXPECT_FALSE(missing.fetch_release_resource("https://127.0.0.1:1/repos/a/b", std::nullopt));
}

TEST(UpdateTransport, CurlsOutputGivesTheFinalResponse) {
  // Two responses, as curl prints them after following a redirect. Location and X-Old belong to
  // the first and must be gone; the line without a colon is dropped, and the line feed before 200
  // is not part of the body.
  const std::string redirected =
      "HTTP/1.1 302 Found\r\nLocation: /b\r\nX-Old: 1\r\n\r\nHTTP/2 200\r\ncontent-type: text/json\r\n"
      "X-Empty:\r\nno colon here\r\n\r\n{\"a\":1}\n200";
  const auto reply = parse_curl_output(redirected);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->headers, (Headers{{"content-type", "text/json"}, {"X-Empty", ""}}));
  EXPECT_EQ(reply->body, "{\"a\":1}");
  // Output that does not begin with "HTTP/" is all body, its inner line feed included.
  const auto plain = parse_curl_output("no headers\nat all\n404");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->body, "no headers\nat all");
  EXPECT_TRUE(plain->headers.empty());
  // In order: no line feed, a status of zero, a negative one, a leftover character, a header block
  // with no blank line to end it, and a number too large for 64 bits.
  for (std::string_view bad :
       {"200", "body\n000", "body\n-3", "body\n2x", "HTTP/1.1 200 OK\r\nA: b\n200", "body\n99999999999999999999"})
    EXPECT_FALSE(parse_curl_output(bad)) << bad;
  // Seventeen fixed arguments, then --write-out, its format and the address. A token adds two,
  // placed before those three so that the address stays last.
  EXPECT_EQ(build_curl_arguments("u", false).size(), 20U);
  const auto with_token = build_curl_arguments("u", true);
  ASSERT_EQ(with_token.size(), 22U);
  EXPECT_EQ(std::vector<std::string>(with_token.end() - 5, with_token.end()),
            (std::vector<std::string>{"--header", "@-", "--write-out", "\n%{http_code}", "u"}));
}

// A stand-in for curl: its version probe waits until the request has been started beside it (and
// notes that it saw it); the request takes its authorization header from standard input as curl
// does, keeps what it got, and answers a release.
std::filesystem::path fake_curl(const std::filesystem::path& dir, std::string_view version) {
  const std::filesystem::path program = dir / "curl";
  // The probe passes --version as its second argument, which tells it from a request. Its wait
  // could last 1000 times 10 ms, longer than the 5 s probe deadline, so a request not started
  // beside it fails the case. The header file is written even when empty, so its presence shows
  // that the request got past its read.
  testing::write_file(program,
                      "#!/bin/sh\n"
                      "dir=$(dirname \"$0\")\n"
                      "if [ \"$2\" = --version ]; then\n"
                      "  i=0\n"
                      "  while [ ! -e \"$dir/started\" ] && [ $i -lt 1000 ]; do sleep 0.01; i=$((i+1)); done\n"
                      "  [ -e \"$dir/started\" ] && touch \"$dir/beside\"\n"
                      "  echo \"curl " +
                          std::string(version) +
                          " (x86_64-pc-linux-gnu) libcurl\"\n"
                          "  exit 0\n"
                          "fi\n"
                          "touch \"$dir/started\"\n"
                          "header=\n"
                          "case \" $* \" in *' @- '*) IFS= read -r header;; esac\n"
                          "printf '%s' \"$header\" > \"$dir/header\"\n"
                          "printf 'HTTP/1.1 200 OK\\r\\nServer: fake\\r\\n\\r\\n{\"tag_name\": \"v0.5.0\"}\\n200'\n");
  // The transport runs the file directly, so it needs the execute permission.
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  return program;
}

TEST(UpdateTransport, TheFirstRequestStartsBesideTheProbeAndIsHeardOnlyFromAReadyCurl) {
  struct Case {
    std::string_view version;
    std::string token;
    std::string state;
    std::optional<std::string> header;  // what the request read from standard input; none: it never got that far
  };
  const Case cases[] = {
      {"8.4.0", "tok", "ok", "Authorization: Bearer tok"},
      {"8.4.0", "", "ok", ""},
      // Too old: the request was started, but is killed while it waits for its header.
      {"7.75.0", "tok", "no-fetch", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.version) + " token " + c.token);
    // A new directory for each case keeps one case's markers from satisfying the next.
    testing::TempDir dir;
    CurlTransport curl(fake_curl(dir.path(), c.version), "https://api.test");
    const JsValue slug(std::string("o/r"));
    const ReleaseProbe probe = probe_latest_release(&slug, c.token, 1'800'000'000'000, curl, "https://api.test");
    EXPECT_EQ(probe.state, c.state);
    // Holds for the old version too, since the request starts before any version is known.
    EXPECT_TRUE(std::filesystem::exists(dir / "beside"));
    if (c.header) {
      EXPECT_EQ(probe.tag, "v0.5.0");
      EXPECT_EQ(testing::read_file(dir / "header"), *c.header);
    } else {
      EXPECT_EQ(readiness_word(*probe.transport), "curl-too-old:" + std::string(c.version));
      // Had standard input been closed before the kill, the script's read would have returned and
      // could have left an empty file here.
      EXPECT_FALSE(std::filesystem::exists(dir / "header"));
    }
  }
}

// The real /usr/bin/curl against a loopback HTTPS server whose authority the child is told to trust.
class RealCurl : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running.
    if (!system_curl_path()) GTEST_SKIP() << "/usr/bin/curl is not installed";
    ::setenv("CURL_CA_BUNDLE", https_.ca_file().c_str(), 1);
  }
  // The variable belongs to the whole process, so it is removed before other tests run.
  void TearDown() override { ::unsetenv("CURL_CA_BUNDLE"); }
  testing::TestHttpsServer https_;
};

TEST_F(RealCurl, AnswersStatusesRedirectsAndTimeOutsAsTheCheckReadsThem) {
  // Set in the server's thread and polled in the reader's, hence atomic.
  std::atomic<bool> holding{false};
  std::string authorization;
  auto& s = https_.server();
  s.Get("/repos/o/r/releases/latest", [&](const httplib::Request& req, httplib::Response& res) {
    authorization = req.get_header_value("Authorization");
    holding = true;
    // Holds the request open so that curl is still running while the reader lists the processes.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    res.set_header("X-RateLimit-Remaining", "59");
    res.set_content(R"({"tag_name": "v0.4.0"})", "application/json");
  });
  s.Get("/repos/o/r/moved",
        [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/repos/o/r/releases/latest"); });
  s.Get("/repos/o/r/missing", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content(R"({"message": "Not Found"})", "application/json");
  });
  s.Get("/repos/o/r/slow", [](const httplib::Request&, httplib::Response& res) {
    // 3.5 s lies between curl's own limit of 2.5 s and the transport's 4.5 s, so curl's time-out
    // is what ends this request.
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    res.set_content("late", "text/plain");
  });
  https_.start();
  CurlTransport curl(system_curl_path(), https_.address(""));
  // Nothing was anticipated, so each accepted fetch below starts its own curl.
  ASSERT_EQ(curl.transport_readiness().kind, Readiness::ready);

  // The token reaches the server's header and no argument of the curl process.
  std::string command_lines;
  std::thread reader([&] {
    // The limit keeps the join below from hanging when the request never reaches the handler.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!holding && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // A process can end between the listing and the read: its file then reads as an error.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error))
      if (const auto line = morvik::fs::read_file(entry.path() / "cmdline", 1 << 20)) command_lines += *line;
  });
  const auto ok = curl.fetch_release_resource(https_.address("/repos/o/r/releases/latest"), "s3cret-token");
  // The reader appends to command_lines, so it must have ended before the text is searched.
  reader.join();
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(ok->body, R"({"tag_name": "v0.4.0"})");
  EXPECT_EQ(authorization, "Bearer s3cret-token");
  EXPECT_NE(command_lines.find("brain-kit-update-check"), std::string::npos);  // curl was seen
  // Means something only together with the check above: had curl not been listed, the token would
  // be missing for that reason alone.
  EXPECT_EQ(command_lines.find("s3cret-token"), std::string::npos);

  const auto moved = curl.fetch_release_resource(https_.address("/repos/o/r/moved"), std::nullopt);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->status, 200);
  // This header is set by the redirect's target alone, so finding it shows that the final
  // response's headers were kept.
  EXPECT_NE(std::ranges::find(moved->headers, std::pair<std::string, std::string>{"X-RateLimit-Remaining", "59"}),
            moved->headers.end());
  const auto missing = curl.fetch_release_resource(https_.address("/repos/o/r/missing"), std::nullopt);
  ASSERT_TRUE(missing);
  // curl exits with 22 here, which the transport accepts as an answer.
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->body, R"({"message": "Not Found"})");
  EXPECT_FALSE(curl.fetch_release_resource(https_.address("/repos/o/r/slow"), std::nullopt));
  EXPECT_FALSE(curl.fetch_release_resource(https_.address("/other"), std::nullopt));  // outside /repos/
  // The line break gets the token refused before a curl is started.
  EXPECT_FALSE(curl.fetch_release_resource(https_.address("/repos/o/r/releases/latest"), "two\nlines"));
}

}  // namespace
}  // namespace morvik::engine
