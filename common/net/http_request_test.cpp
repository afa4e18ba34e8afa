/*
 * Runs the request reader over a table of requests, each fed whole and then one byte at a time,
 * and expects the same state, status and body both ways. The helper drives the reader in the order
 * it needs: feed while the state is head or body, with start_body between the two once the head is
 * read. Two further tests use a reader directly: one looks fields up in a parsed head, the other
 * bounds the memory a body holds while it arrives.
 */
#include "common/net/http_request.hpp"

#include <gtest/gtest.h>

namespace morvik::net {
namespace {

// Small enough for short literals to cross: five fields pass the count of 4, 300 letters pass the
// 256 bytes of the head, and a declared length of 33 is one past the body's 32.
constexpr HttpReadLimits k_limits{.head_bytes = 256, .header_count = 4, .body_bytes = 32};

struct Outcome {
  HttpRequestReader::State state;
  int status = 0;
  std::string body;
  std::size_t left = 0;  // bytes not used
};

// Feeds `bytes` in pieces of `piece` bytes, starting the body once the head is read.
Outcome read_request(std::string_view bytes, std::size_t piece) {
  HttpRequestReader reader(k_limits);
  std::size_t at = 0;
  while (at < bytes.size()) {
    const auto state = reader.state();
    // This pass feeds nothing and leaves `at` alone, so body bytes that came in the same piece as
    // the end of the head are offered again once the body is started.
    if (state == HttpRequestReader::State::head_read) {
      reader.start_body();
      continue;
    }
    if (state != HttpRequestReader::State::head && state != HttpRequestReader::State::body) break;
    const std::size_t used = reader.feed(bytes.substr(at, std::min(piece, bytes.size() - at)));
    at += used;
    // A feed may take nothing as long as it changes the state. With neither bytes taken nor a new
    // state, the same call would repeat forever.
    if (used == 0 && reader.state() == state) break;
  }
  // When the input ends exactly with the head, the loop stops before its own head_read branch can
  // run, so a request that is all head is started here.
  if (reader.state() == HttpRequestReader::State::head_read) reader.start_body();
  // Braces evaluate from left to right, so the state and status are read before take_body empties
  // the reader.
  return {reader.state(), reader.failure_status(), reader.take_body(), bytes.size() - at};
}

// Where a request breaks two rules, its row fixes which one wins, however the bytes were split. A
// trailer that is too long and also holds \x01 gives 431, while a chunk size of fff on a size line
// that is itself too long gives 400.
TEST(HttpRequestReader, ReadsEachRequestTheSameInWholeOrByteByByte) {
  using State = HttpRequestReader::State;
  // One row: the bytes to feed, then the expected outcome in the order of Outcome's fields.
  struct Case {
    std::string label;
    std::string bytes;
    State state;
    int status;
    std::string body;
    std::size_t left;
  };
  const std::string get = "GET /mcp HTTP/1.1\r\nHost: h\r\n\r\n";
  // Chunk sizes are hexadecimal: in "chunks past the limit", 10 is 16 bytes and 11 is 17, together
  // 33 against a limit of 32. Running out of input is not a failure, so the body cut short stays
  // in the body state with status 0.
  const std::vector<Case> cases = {
      {"no body, the next request left", get + "GET", State::done, 0, "", 3},
      {"blank lines before, bare line feeds", "\r\n\nPOST / HTTP/1.0\nContent-Length: 2\n\nab", State::done, 0, "ab",
       0},
      {"a declared body", "POST / HTTP/1.1\r\nContent-Length: 3\r\n\r\nabcdef", State::done, 0, "abc", 3},
      {"chunks with extensions and trailers",
       "POST / HTTP/1.1\r\nTransfer-Encoding: Chunked\r\n\r\n3;x=1\r\nabc\r\n2\r\nde\r\n0\r\nT: 1\r\n\r\nX",
       State::done, 0, "abcde", 1},
      {"no chunk but the last", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\nX", State::done, 0, "",
       1},
      {"a body cut short", "POST / HTTP/1.1\r\nContent-Length: 9\r\n\r\nabc", State::body, 0, "abc", 0},
      {"a folded line", "GET / HTTP/1.1\r\nA: 1\r\n  2\r\n\r\n", State::failed, 400, "", 0},
      {"a space before the colon", "GET / HTTP/1.1\r\nA : 1\r\n\r\n", State::failed, 400, "", 0},
      {"another version", "GET / HTTP/2.0\r\n\r\n", State::failed, 400, "", 0},
      {"a control byte in a value", std::string("GET / HTTP/1.1\r\nA: \x01\r\n\r\n"), State::failed, 400, "", 0},
      {"a length that is not a number", "POST / HTTP/1.1\r\nContent-Length: 1x\r\n\r\n", State::failed, 400, "", 0},
      {"a chunk size that is not a number", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
       State::failed, 400, "", 0},
      {"chunk data not ended by a line end", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nab\r\n",
       State::failed, 400, "", 0},
      {"chunk data ended by what could be a chunk size",
       "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1\r\na" + std::string(20, 'C') + "\r\n", State::failed,
       400, "", 0},
      {"a line end before the first chunk size",
       "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n\r\n" + std::string(20, 'f') + "\r\n", State::failed, 400,
       "", 0},
      {"a later chunk size past any number",
       "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1\r\na\r\n" + std::string(20, 'f') + "\r\n", State::failed,
       413, "", 0},
      {"trailer fields past the head's bytes, with a byte no field may hold",
       "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nA: " + std::string(300, 'a') + "\x01\r\n\r\n",
       State::failed, 431, "", 0},
      {"trailer fields within the head's bytes",
       "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1\r\na\r\n0\r\nA: " + std::string(200, 'a') + "\r\n\r\n",
       State::done, 0, "a", 0},
      {"a size line of no digits with a bare line feed",
       "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nL\n" + std::string(300, 'L') + "\r\n", State::failed, 400,
       "", 0},
      {"a last chunk's section past the head's bytes, with extensions no line holds",
       "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\x05\nA" + std::string(300, 'a') + "\r\n\r\n",
       State::failed, 431, "", 0},
      {"a last chunk's line broken by a carriage return alone, then more than the head's bytes",
       "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n00\rh" + std::string(300, 'h') + "\r\n\r\n", State::failed,
       400, "", 0},
      {"a last chunk's section past the head's bytes before a carriage return alone",
       "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\n" + std::string(300, 'h') + "\rh\r\n\r\n",
       State::failed, 431, "", 0},
      {"a line end before the first chunk, then a last chunk's section past the head's bytes",
       "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n\r\n0\r\nA: " + std::string(300, 'a') + "\r\n\r\n",
       State::failed, 400, "", 0},
      {"a blank line after a chunk's data, then a last chunk's section past the head's bytes",
       "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1\r\na\r\n\r\n0\r\nA: " + std::string(300, 'a') +
           "\r\n\r\n",
       State::failed, 400, "", 0},
      {"a chunk's extensions that run on past its size line",
       "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5;a=\"\xff\r\n" + std::string(300, '\0'), State::failed,
       400, "", 0},
      {"a chunk size past the body's limit on a size line past its own",
       "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nfff;" + std::string(1100, 'a') + "\r\n", State::failed,
       400, "", 0},
      {"a last chunk's size line past its own limit before its line end",
       "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0;" + std::string(1100, 'a') + "\r\n\r\n", State::failed,
       400, "", 0},
      {"a length and chunks", "POST / HTTP/1.1\r\nContent-Length: 1\r\nTransfer-Encoding: chunked\r\n\r\n",
       State::failed, 400, "", 0},
      {"a coding other than chunked", "POST / HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n", State::failed, 501,
       "", 0},
      {"fields past the count", "GET / HTTP/1.1\r\nA: 1\r\nB: 1\r\nC: 1\r\nD: 1\r\nE: 1\r\n\r\n", State::failed, 431,
       "", 0},
      {"a head past the bytes", "GET / HTTP/1.1\r\nA: " + std::string(300, 'a') + "\r\n\r\n", State::failed, 431, "",
       0},
      {"a declared body past the limit", "POST / HTTP/1.1\r\nContent-Length: 33\r\n\r\n", State::failed, 413, "", 0},
      {"chunks past the limit",
       "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n10\r\n" + std::string(16, 'a') + "\r\n11\r\n",
       State::failed, 413, "", 0},
      {"a chunk size past any number", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffffff\r\n",
       State::failed, 413, "", 0},
  };
  for (const auto& c : cases) {
    // Single bytes split every token and line end at each place they can be split.
    for (const std::size_t piece : {c.bytes.size(), std::size_t{1}}) {
      const Outcome got = read_request(c.bytes, piece);
      EXPECT_EQ(got.state, c.state) << c.label << " in pieces of " << piece;
      EXPECT_EQ(got.status, c.status) << c.label << " in pieces of " << piece;
      EXPECT_EQ(got.body, c.body) << c.label << " in pieces of " << piece;
      // What is left over is not compared for a failed request, so the 0 in those rows says
      // nothing about how many bytes were taken.
      if (got.state != State::failed) {
        EXPECT_EQ(got.left, c.left) << c.label << " in pieces of " << piece;
      }
    }
  }
}

TEST(HttpRequestReader, KeepsAFieldsValueAsSentButForTheSpaceBeforeIt) {
  HttpRequestReader reader(k_limits);
  const std::string head =
      "POST /mcp?x=1 HTTP/1.1\r\nAuthorization:  Bearer k \r\nconnection: Close\r\nExpect: 100-continue\r\n"
      "Content-Length: 1\r\n\r\n";
  // The count covers the blank line too: it belongs to the head and is consumed with it.
  EXPECT_EQ(reader.feed(head), head.size());
  ASSERT_EQ(reader.state(), HttpRequestReader::State::head_read);
  // Names match in any letter case. Both spaces before "Bearer" are dropped and the one after "k"
  // stays. An absent field gives a null pointer, as Origin does below, so this dereference relies
  // on the field being there.
  EXPECT_EQ(*reader.head().field("AUTHORIZATION"), "Bearer k ");
  EXPECT_EQ(reader.head().path(), "/mcp");
  EXPECT_EQ(reader.head().field("Origin"), nullptr);
  // HTTP/1.1 keeps a connection open by default, so the false comes from the connection field,
  // whose name and value are written here in unusual letter case.
  EXPECT_FALSE(reader.keeps_alive());
  EXPECT_TRUE(reader.expects_continue());
  EXPECT_EQ(reader.declared_length(), 1u);
}

// After each piece the memory held is checked against two bounds: what the reader promised just
// before the feed, and about twice the bytes that have come. A declared length alone must
// therefore reserve nothing.
TEST(HttpRequestReader, ABodyHoldsMemoryAsItsBytesComeNotAsItsHeadDeclaresAndKeepsThemWhole) {
  constexpr std::size_t mib = std::size_t{1} << 20;
  constexpr std::size_t first_room = 16 * 1024;
  constexpr std::size_t page = 4096;
  for (const bool chunked : {false, true}) {
    HttpRequestReader reader({.head_bytes = 256, .header_count = 4, .body_bytes = 16 * mib});
    // A repeating alphabet shows bytes lost, doubled or moved as the buffer grows: 26 divides no
    // power of two, so a shift by such a size changes the letters.
    const std::string body = [] {
      std::string bytes(3 * mib + 5, '\0');
      for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
      return bytes;
    }();
    // Sixteen MiB declared, or nothing declared (chunks); a little over 3 MiB of it sent.
    reader.feed(chunked ? "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"
                        : "POST / HTTP/1.1\r\nContent-Length: " + std::to_string(16 * mib) + "\r\n\r\n");
    reader.start_body();
    ASSERT_EQ(reader.state(), HttpRequestReader::State::body) << chunked;
    EXPECT_EQ(reader.body_memory(), 0u) << chunked;
    EXPECT_LE(reader.first_body_room(), first_room) << chunked;
    std::size_t came = 0;
    // The step sets the piece size rather than adding to it: 1000 bytes first, then 65543 each
    // time, neither a multiple of a page.
    for (std::size_t piece = 1000; came < body.size(); piece = 64 * 1024 + 7) {
      std::string bytes = body.substr(came, piece);
      if (chunked) {
        char size[16];
        // The size line is hexadecimal, so 1000 bytes are announced as 3e8.
        std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
        bytes = size + bytes + "\r\n";
      }
      // Asked before the feed and with the framed size, since by now the bytes include the size
      // line and the closing line end.
      const std::size_t promised = reader.body_room_for(bytes.size());
      reader.feed(bytes);
      // Counts body bytes without chunk framing; the minimum covers the shorter last piece.
      came += std::min(piece, body.size() - came);
      EXPECT_LE(reader.body_memory(), promised) << chunked << " at " << came;
      // After the first piece the bound is 16384 + 4096 = 20480 bytes. After the second, 66543
      // bytes have come and it is 133086 + 4096 = 137182.
      EXPECT_LE(reader.body_memory(), std::max(first_room, 2 * came) + page) << chunked << " at " << came;
    }
    if (chunked) reader.feed("0\r\n\r\n");
    // The last chunk ends the chunked body, while the declared one is still almost 13 MiB short
    // and stays open. take_body hands over what has come in both cases.
    EXPECT_EQ(reader.state(), chunked ? HttpRequestReader::State::done : HttpRequestReader::State::body);
    EXPECT_EQ(reader.take_body(), body) << chunked;
    EXPECT_EQ(reader.body_memory(), 0u) << chunked;
  }
}

}  // namespace
}  // namespace morvik::net
