#pragma once
// A page's console as lines of text: what the page writes to its console and every exception it
// leaves uncaught, each cut to 500 characters, the last 200 kept, all counted.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json/fwd.hpp"
#include "ide/cdp/cdp_connection.hpp"

namespace morvik::ide {

struct PageConsole;

inline constexpr std::size_t k_console_kept = 200;

// The first `n` characters (scalar values) of valid UTF-8.
std::string cut_to_characters(std::string text, std::size_t n);

// The line an event makes, or none for an event that is not console output or an exception.
std::optional<std::string> console_line(const cdp::CdpEvent& event);
// Adds one line to both buffers and the count.
void keep_console_line(PageConsole& console, std::string line);
// Reads the page's events until their channel closes, keeping every line; lines lost while it was
// behind a burst are skipped. Blocks the calling thread.
void collect_page_console(cdp::CdpEventReceiver events, PageConsole& console);

// What `preview_console` answers: the lines since `since` when the buffer still holds them all
// (`whole` false), else every line it holds.
struct ConsoleAnswer {
  std::vector<std::string> lines;
  std::uint64_t upto = 0;
  bool whole = true;
  std::int64_t kept = k_console_kept;
};
const json::Record<ConsoleAnswer>& json_codec(json::Tag<ConsoleAnswer>);
ConsoleAnswer read_page_console(PageConsole& console, std::optional<std::uint64_t> since);

// The texts of protocol remote objects: a string "value", else a string "description", else "".
std::vector<std::string> remote_object_texts(const cdp::Json& objects);
// "uncaught: " and what the exception details say of the exception.
std::string uncaught_text(const cdp::Json& params);

}  // namespace morvik::ide
