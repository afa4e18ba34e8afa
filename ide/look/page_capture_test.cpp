#include "ide/look/page_capture.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <initializer_list>
#include <thread>

namespace morvik::ide {
namespace {

TEST(PageCapture, WritesTheChangeForThePageCompactlyWithItsKindFirst) {
  EXPECT_EQ(change_json_text(TokenChange{"--accent", "#fff"}), R"({"kind":"token","var":"--accent","before":"#fff"})");
  EXPECT_EQ(change_json_text(DeclarationChange{".a \"b\"", "color", "red"}),
            R"({"kind":"declaration","selector":".a \"b\"","property":"color","before":"red"})");
}

TEST(PageCapture, ReadsAPlaceAsAnObjectOrAListOfFourNumbers) {
  struct Case {
    std::string_view json;
    std::optional<Rect> rect;
  };
  for (const auto& c : std::initializer_list<Case>{
           {R"({"x":1,"y":2.5,"width":3,"height":4,"other":"kept out"})", Rect{1, 2.5, 3, 4}},
           {R"([1, 2, 3, 4])", Rect{1, 2, 3, 4}},
           {R"([1, 2, 3])", std::nullopt},
           {R"([1, 2, 3, "4"])", std::nullopt},
           {R"({"x":1,"y":2,"width":3})", std::nullopt},
           {R"({"x":1,"y":2,"width":3,"height":null})", std::nullopt},
           {R"("box")", std::nullopt},
       })
    EXPECT_EQ(read_rect(cdp::Json::parse(c.json)), c.rect) << c.json;
}

// A debugging port that answers one request with the body the test wrote. (A PUT without a body
// is what the browser takes; an HTTP library's server waits for a body instead.)
class OpeningAnswer {
 public:
  explicit OpeningAnswer(std::string body) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), length), 0);
    EXPECT_EQ(::listen(listener_, 4), 0);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this, body] {
      const int peer = ::accept(listener_, nullptr, nullptr);
      if (peer < 0) return;
      std::string request;
      char piece[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::read(peer, piece, sizeof piece);
        if (n <= 0) break;
        request.append(piece, static_cast<std::size_t>(n));
      }
      const std::string answer =
          "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
      (void)::write(peer, answer.data(), answer.size());
      ::close(peer);
    });
  }
  ~OpeningAnswer() {
    thread_.join();
    ::close(listener_);
  }
  std::uint16_t port() const { return port_; }

 private:
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

TEST(PageCapture, RefusesABrowserThatOpensNoPage) {
  struct Case {
    std::string body;
    std::string_view said;
  };
  for (const auto& c : std::initializer_list<Case>{
           {"not json", "the checking browser's answer was unreadable: "},
           {R"({"id": 7})", "the checking browser opened no page"},
           {R"([])", "the checking browser opened no page"},
       }) {
    OpeningAnswer browser(c.body);
    auto capture = capture_page(browser.port(), "http://127.0.0.1:1/", {"phone", 390, 844}, std::nullopt);
    ASSERT_FALSE(capture) << c.body;
    EXPECT_TRUE(capture.error().starts_with(c.said)) << c.body << " gave " << capture.error();
  }
}

}  // namespace
}  // namespace morvik::ide
