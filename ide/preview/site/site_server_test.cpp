/*
 * Checks the static site server from outside, by sending hand-written HTTP over loopback sockets
 * and comparing what comes back. The fixture lays out a small folder with links, a hidden file and
 * an empty subfolder, then serves it on a port the system picks. Requests go through one raw
 * exchange helper, and another shortens the reply to its status and body, so most cases compare a
 * single string. The stop test also calls the handler directly, since no request can reach a
 * stopped server.
 */
#include "ide/preview/site/site_server.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;
using morvik::testing::TempDir;
using morvik::testing::write_file;

// One raw HTTP/1.1 exchange, so that the test chooses every byte of the request (its Host header
// above all). Answers everything the server sent until it closed.
std::string http_exchange(std::uint16_t port, const std::string& request) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  // The socket API takes port and address in network byte order, hence htons and htonl.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    // The stop test compares against these exact words to tell that nothing listens on the port
    // any more.
    return "no connection";
  }
  (void)!::write(fd, request.data(), request.size());
  // Reading goes on until the server closes the connection. A request that leaves it open would
  // block here, so callers either ask for "Connection: close" or expect an answer after which the
  // server closes by itself.
  std::string answer;
  char buffer[8192];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return answer;
}

// Names the server's own address and port in Host, without which the answer would be 421 whatever
// the target.
std::string get(std::uint16_t port, std::string_view target, std::string_view method = "GET") {
  return http_exchange(port, std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                                 std::to_string(port) + "\r\nConnection: close\r\n\r\n");
}

// The status sits after the nine characters of "HTTP/1.1 ", so "HTTP/1.1 200 OK" gives "200". The
// body is what follows the first blank line, or empty when there is none. An answer shorter than
// nine characters makes substr throw.
std::string status_and_body(const std::string& answer) {
  const auto blank = answer.find("\r\n\r\n");
  return answer.substr(9, 3) + " " + (blank == std::string::npos ? "" : answer.substr(blank + 4));
}

class SiteServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(dir_ / "site/index.html", "<p>home</p>");
    write_file(dir_ / "site/app.js", "run()");
    // The upper-case extension shows that the type lookup ignores case.
    write_file(dir_ / "site/LOGO.PNG", "png");
    write_file(dir_ / "site/archive.tar.gz", "gz");
    write_file(dir_ / "site/.env", "SECRET=1");
    write_file(dir_ / "site/assets/index.html", "<p>assets</p>");
    // A folder with no index.html of its own: asking for it must give 404, not the home page.
    stdfs::create_directories(dir_ / "site/empty");
    write_file(dir_ / "outside.txt", "outside");
    // Two links with opposite outcomes: this one leads out of the served folder and is refused,
    // while alias.txt leads to a file inside it and is served.
    stdfs::create_symlink(dir_ / "outside.txt", dir_ / "site/out.txt");
    stdfs::create_symlink(dir_ / "site/app.js", dir_ / "site/alias.txt");
    auto server = serve_site_folder(dir_ / "site");
    // A fatal failure in SetUp keeps the test body from running, so no test dereferences an empty
    // server_.
    ASSERT_TRUE(server) << server.error();
    server_ = *server;
  }
  std::uint16_t port() const { return server_->state()->port; }

  // Members are destroyed in reverse order, so the server is let go before the folder it serves
  // from.
  TempDir dir_;
  std::shared_ptr<SiteServer> server_;
};

TEST_F(SiteServerTest, ServesTheFolderItsRoutesAndNothingOutsideIt) {
  struct Case {
    std::string_view target;
    std::string_view answer;
  };
  // "/about" has no extension and names nothing, so it counts as a route and gets the home page,
  // while "/missing.js" has one and is 404. The refused targets include a parent step, plain or
  // percent-encoded, an encoded backslash or zero byte, a broken or cut-off escape, and a byte
  // that is not valid UTF-8.
  for (const Case& c : std::initializer_list<Case>{
           {"/", "200 <p>home</p>"},
           {"/about", "200 <p>home</p>"},
           {"/app.js?v=3", "200 run()"},
           {"//assets/", "200 <p>assets</p>"},
           {"/empty/", "404 There is no such file here."},
           {"/missing.js", "404 There is no such file here."},
           {"/alias.txt", "200 run()"},
           {"/out.txt", "403 Only the app's own files are served here."},
           {"/.env", "403 Only the app's own files are served here."},
           {"/a/../b", "403 Only the app's own files are served here."},
           {"/%2e%2e/outside.txt", "403 Only the app's own files are served here."},
           {"/a%2F..%2F..%2Foutside.txt", "403 Only the app's own files are served here."},
           {"/a%5Cb", "403 Only the app's own files are served here."},
           {"/C:%5Cx", "403 Only the app's own files are served here."},
           {"/a%00b", "403 Only the app's own files are served here."},
           {"/%zz", "403 Only the app's own files are served here."},
           {"/app.js%4", "403 Only the app's own files are served here."},
           {"/%FF", "403 Only the app's own files are served here."},
           {"/app.j%+3", "404 There is no such file here."},
       }) {
    EXPECT_EQ(status_and_body(get(port(), c.target)), c.answer) << c.target;
  }
}

TEST_F(SiteServerTest, AnswersCarryTheirTypeAndAreNeverKept) {
  // A refusal ends its connection, even one the browser asked to keep.
  const std::string refused =
      http_exchange(port(), "GET /missing.js HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port()) + "\r\n\r\n");
  // This request did not ask for a close, so the header shows the server's own choice; the
  // exchange returns only because the connection really ends.
  EXPECT_NE(refused.find("Connection: close\r\n"), std::string::npos) << refused;
  EXPECT_EQ(refused.find("Cache-Control"), std::string::npos) << refused;
  const std::string answer = get(port(), "/app.js");
  EXPECT_NE(answer.find("Content-Type: text/javascript; charset=utf-8\r\n"), std::string::npos) << answer;
  EXPECT_NE(answer.find("Cache-Control: no-store\r\n"), std::string::npos);
  EXPECT_NE(answer.find("X-Content-Type-Options: nosniff\r\n"), std::string::npos);
  // HEAD must announce the length GET would send, here the 11 bytes of "<p>home</p>", yet send no
  // body.
  const std::string head = get(port(), "/index.html", "HEAD");
  EXPECT_EQ(head.substr(0, 12), "HTTP/1.1 200");
  EXPECT_NE(head.find("Content-Length: 11\r\n"), std::string::npos) << head;
  // First and last occurrence being the same means the header is there exactly once.
  EXPECT_EQ(head.find("Content-Length"), head.rfind("Content-Length")) << head;
  EXPECT_TRUE(head.ends_with("\r\n\r\n")) << head;
  // Only the last extension counts, so "archive.tar.gz" is looked up by "gz", which has no type of
  // its own here.
  for (const auto& [file, type] : std::initializer_list<std::pair<std::string_view, std::string_view>>{
           {"LOGO.PNG", "image/png"},
           {"archive.tar.gz", "application/octet-stream"},
           {"README", "application/octet-stream"}}) {
    EXPECT_EQ(site_content_type(file), type) << file;
  }
}

TEST_F(SiteServerTest, OnlyReadsAddressedToItsOwnAddressAreAnswered) {
  const std::string p = std::to_string(port());
  // The host line brings its own line end, so an empty string sends a request with no Host header
  // at all.
  const auto with_host = [&](std::string host_line) {
    return status_and_body(http_exchange(port(), "GET / HTTP/1.1\r\n" + host_line + "Connection: close\r\n\r\n"));
  };
  // Blanks around the value and upper-case letters in the host name are accepted.
  EXPECT_EQ(with_host("Host:  LOCALHOST:" + p + " \r\n"), "200 <p>home</p>");
  EXPECT_TRUE(http_exchange(port(), "GET / HTTP/1.1\r\nHost: elsewhere\r\n\r\n")
                  .starts_with("HTTP/1.1 421 Misdirected Request\r\n"));
  // In turn: the port left out, the IPv6 loopback, another port, and no Host header.
  for (const std::string& bad : std::initializer_list<std::string>{"Host: 127.0.0.1\r\n", "Host: [::1]:" + p + "\r\n",
                                                                   "Host: 127.0.0.1:1\r\n", std::string()}) {
    EXPECT_EQ(with_host(bad), "421 This preview answers only to its own address.") << bad;
  }
  // A field with a control byte in it is no request at all.
  EXPECT_EQ(with_host("Host: 127.0.0.1:" + p + "\x7f\r\n").substr(0, 3), "400");
  // The Host is wrong here too, so 405 instead of 421 shows that the method is checked first.
  EXPECT_EQ(status_and_body(http_exchange(
                port(), "POST / HTTP/1.1\r\nHost: example.com\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")),
            "405 A preview is only read.");
}

TEST_F(SiteServerTest, ServersKeepToTheirOwnFoldersAndStopWhenTold) {
  write_file(dir_ / "other/index.html", "other");
  auto other = serve_site_folder(dir_ / "other");
  ASSERT_TRUE(other);
  EXPECT_NE((*other)->state()->port, port());
  EXPECT_EQ(status_and_body(get((*other)->state()->port, "/")), "200 other");
  // A shared copy of the state, so the handler can still be called on it after the stop.
  const auto state = server_->state();
  server_->stop();
  EXPECT_FALSE(state->serving);
  // A POST would otherwise give 405; 503 shows that the stopped state is checked before the
  // method.
  EXPECT_EQ(serve_site_request(*state, "POST", "/", std::nullopt).status, 503);
  EXPECT_EQ(get(port(), "/"), "no connection");
}

TEST(SiteServerStart, AFolderThatIsNotThereOrNotAFolderIsRefused) {
  TempDir dir;
  write_file(dir / "file", "x");
  // Only the beginning is compared, because the reason in the brackets is the system's own
  // wording.
  EXPECT_TRUE(serve_site_folder(dir / "nope").error().starts_with((dir / "nope").string() + " cannot be served ("));
  EXPECT_EQ(serve_site_folder(dir / "file").error(), stdfs::canonical(dir / "file").string() + " is not a folder.");
}

}  // namespace
}  // namespace morvik::ide
