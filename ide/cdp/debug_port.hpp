#pragma once
// The plain HTTP/1.1 exchanges with a Chromium browser's debugging port on 127.0.0.1: listing,
// opening ("PUT /json/new?about:blank") and closing ("/json/close/ID") its pages. The browser keeps
// the socket open after it answers, so an answer ends at its Content-Length, not at the close.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace morvik::ide::cdp {

// Sends "METHOD PATH HTTP/1.1" with only Host and "Connection: close", and answers the body of the
// browser's answer whatever its status. Fails with "the browser's debugging port is not answering: "
// and the reason when nothing listens, "the browser sent no answer" when it closes before a whole
// answer, "the browser's debugging port did not answer" when `deadline` passes, or the socket's own
// words. Blocks the calling thread; safe from any thread.
std::expected<std::string, std::string> debug_port_request(
    std::uint16_t port, std::string_view method, std::string_view path,
    std::chrono::milliseconds deadline = std::chrono::seconds(10));

// The body of an answer received so far, or nothing while it is not complete: everything after the
// blank line, cut at the first usable Content-Length (an optional "+" and digits), or all of it
// when there is none, counted in bytes received. The body is read as UTF-8, invalid sequences
// replaced.
std::optional<std::string> cdp_answer_body(std::string_view received);

}  // namespace morvik::ide::cdp
