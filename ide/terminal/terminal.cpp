#include "ide/terminal/terminal.hpp"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "ide/terminal/output_decoder.hpp"

namespace morvik::ide {
namespace {

constexpr std::size_t k_read_size = 16 * 1024;
constexpr std::size_t k_most_waiting_output = 256 * 1024;
constexpr std::uint64_t k_replay_limit = 512 * 1024;
constexpr std::size_t k_most_watchers = 8;
constexpr std::size_t k_most_job_ids = 1024;
constexpr std::size_t k_tail_rows = 40;
constexpr auto k_quiet_to_settle = std::chrono::milliseconds(1500);
constexpr auto k_longest_startup = std::chrono::seconds(30);

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Time from `then` to `now`; none passed when the clock reads earlier.
std::chrono::steady_clock::duration since(std::chrono::steady_clock::time_point then,
                                          std::chrono::steady_clock::time_point now) {
  return now > then ? now - then : std::chrono::steady_clock::duration::zero();
}

// Removes trailing Unicode white space from `out` back to `floor`.
void trim_white_space_end(std::string& out, std::size_t floor) {
  while (out.size() > floor) {
    const auto last = static_cast<unsigned char>(out.back());
    if (last < 0x80) {
      if (last == ' ' || (last >= 0x09 && last <= 0x0D)) {
        out.pop_back();
        continue;
      }
      return;
    }
    std::size_t start = out.size() - 1;
    while (start > floor && text::is_utf8_continuation(out[start])) --start;
    const auto* p = reinterpret_cast<const unsigned char*>(out.data() + start);
    const std::size_t n = out.size() - start;
    char32_t c = n == 2   ? ((p[0] & 0x1F) << 6) | (p[1] & 0x3F)
                 : n == 3 ? ((p[0] & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F)
                 : n == 4 ? ((p[0] & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F)
                          : 0;
    if (!text::is_white_space(c)) return;
    out.resize(start);
  }
}

// How many cells of the row count: the rest are blank (or halves of nothing). Blank cells are 0,
// so most of a short row's tail is skipped two cells at a time.
std::size_t used_cells(std::span<const Cell> cells) {
  static_assert(sizeof(Cell) == 4);
  std::size_t end = cells.size();
  while (end >= 2) {
    std::uint64_t pair;
    std::memcpy(&pair, cells.data() + end - 2, sizeof pair);
    if (pair != 0) break;
    end -= 2;
  }
  while (end > 0 && (cells[end - 1].blank() || cells[end - 1].wide_tail())) --end;
  return end;
}

// Appends the characters of one row, leaving out its trailing blank cells. Rows are mostly ASCII:
// those cells are written straight into the text, and only the first other cell leaves that path.
void append_row(std::string& out, const Screen& screen, int row) {
  const std::span<const Cell> cells = screen.row_cells(row);
  const std::size_t end = used_cells(cells);
  const std::size_t base = out.size();
  out.resize(base + end);
  char* p = out.data() + base;
  std::size_t c = 0;
  for (; c < end; ++c) {
    const char32_t v = cells[c].value;
    if (v >= 0x80 || (v < 0x20 && v != Cell::k_blank)) break;
    p[c] = v == Cell::k_blank ? ' ' : static_cast<char>(v);
  }
  if (c == end) return;
  out.resize(base + c);
  for (; c < end; ++c) screen.append_cell_text(out, cells[c]);
}

enum class JoinWraps { yes, no };

// The screen's lines (soft-wrapped rows joined or not), each trimmed of trailing white space; the
// `count` lines that end with the last non-blank one, joined with line feeds.
std::string last_lines(const Screen& screen, std::size_t count, JoinWraps join) {
  std::string out;
  out.reserve(static_cast<std::size_t>(screen.rows()) * (static_cast<std::size_t>(screen.cols()) + 1));
  std::vector<std::size_t> starts;  // where each line begins in `out`
  std::size_t last_filled = std::string::npos;
  bool line_open = false;
  for (int r = 0; r < screen.rows(); ++r) {
    if (!line_open) {
      starts.push_back(out.size());
      line_open = true;
    }
    append_row(out, screen, r);
    if (join == JoinWraps::yes && screen.row_wrapped(r) && r + 1 < screen.rows()) continue;
    trim_white_space_end(out, starts.back());
    if (out.size() > starts.back()) last_filled = starts.size() - 1;
    out.push_back('\n');
    line_open = false;
  }
  if (last_filled == std::string::npos || count == 0) return {};
  const std::size_t first = last_filled + 1 > count ? last_filled + 1 - count : 0;
  const std::size_t end = last_filled + 1 < starts.size() ? starts[last_filled + 1] - 1 : out.size() - 1;
  return out.substr(starts[first], end - starts[first]);
}

void send_to_listeners(TerminalScreen& s, const std::string& json, bool drop_failed_watchers) {
  if (s.main_listener && *s.main_listener) (void)(*s.main_listener)(json);
  if (drop_failed_watchers) {
    std::erase_if(s.watchers, [&](const auto& w) { return !w.second || !w.second(json); });
  } else {
    for (const auto& w : s.watchers) {
      if (w.second) (void)w.second(json);
    }
  }
}

// What a listener gets when it joins: the replay, then the exit when the child has ended.
void greet(const TerminalScreen& s, const TerminalChannel& channel) {
  if (!channel) return;
  if (!s.replay.empty()) {
    // The replay's data is the output events' data joined: escaping takes each byte on its own.
    std::size_t size = 0;
    for (const ReplayPiece& piece : s.replay) size += piece.event.size();
    std::string replay = R"({"kind":"replay","data":")";
    replay.reserve(replay.size() + size);
    for (const ReplayPiece& piece : s.replay) replay += output_event_data(piece.event);
    replay += R"("})";
    (void)channel(replay);
  }
  if (s.exit_status.ended) {
    (void)send_terminal_event(channel, TerminalEvent{TerminalEvent::Kind::exit, {}, s.exit_status.code});
  }
}

}  // namespace

const platform::Job* TerminalProcess::job_or_null() const { return job ? &job->job() : nullptr; }

std::optional<SharedScreen> find_terminal(TerminalRegistry& registry, std::string_view session_id) {
  auto screens = registry.screens.lock();
  if (!screens) return std::nullopt;
  const auto it = (*screens)->find(session_id);
  if (it == (*screens)->end()) return std::nullopt;
  return it->second;
}

std::string screen_text(const Screen& emulator, std::size_t lines) {
  return last_lines(emulator, lines, JoinWraps::yes);
}

std::string terminal_screen_text(LockedScreen& screen, std::size_t lines) {
  auto guard = screen.lock();
  if (!guard) return {};
  return screen_text((**guard).emulator, lines);
}

std::expected<std::string, std::string> screen_tail_text(TerminalRegistry& registry, std::string_view session_id) {
  const auto screen = find_terminal(registry, session_id);
  if (!screen) return std::unexpected("there is no session " + std::string(session_id));
  auto guard = (*screen)->lock();
  if (!guard) return std::string();
  return last_lines((**guard).emulator, k_tail_rows, JoinWraps::no);
}

std::vector<std::uint32_t> session_process_ids(TerminalRegistry& registry, std::string_view session_id) {
  std::optional<platform::Job> job;
  std::optional<std::uint32_t> child;
  {
    auto terminals = registry.terminals.lock();
    if (!terminals) return {};
    const auto it = (*terminals)->find(session_id);
    if (it == (*terminals)->end()) return {};
    if (const platform::Job* j = it->second.job_or_null()) job = *j;
    child = it->second.process_id;
  }
  std::vector<std::uint32_t> ids;
  if (job) {
    for (const platform::ProcessRecord& p : job->processes()) {
      if (ids.size() == k_most_job_ids) break;
      ids.push_back(p.pid);
    }
  }
  if (child && std::find(ids.begin(), ids.end(), *child) == ids.end()) ids.push_back(*child);
  return ids;
}

void feed_terminal_output(LockedScreen& screen, std::string_view text, std::chrono::steady_clock::time_point now) {
  auto guard = screen.lock();
  if (!guard) return;
  TerminalScreen& s = **guard;
  // The screen writes the event's data as it reads the text.
  std::string event(k_output_event_head);
  const std::size_t length = s.emulator.feed(text, event);
  event += k_output_event_tail;
  if (s.main_listener || !s.watchers.empty()) send_to_listeners(s, event, true);
  s.replay_bytes += length;
  if (s.startup_watch) {
    settle_startup_when_quiet(s, now);
    s.startup_watch->last_output_at = now;
  }
  s.change_count = saturating_add(s.change_count, length);
  s.replay.push_back(ReplayPiece{std::move(event), length});
  while (s.replay_bytes > k_replay_limit && s.replay.size() > 1) {
    s.replay_bytes -= s.replay.front().text_bytes;
    s.replay.pop_front();
  }
}

void feed_terminal_screen(LockedScreen& screen, std::string text, std::chrono::steady_clock::time_point now) {
  feed_terminal_output(screen, text, now);
}

void settle_startup_when_quiet(TerminalScreen& s, std::chrono::steady_clock::time_point now) {
  if (!s.startup_watch) return;
  StartupWatch& w = *s.startup_watch;
  if (w.phase == StartupWatch::Phase::starting &&
      ((s.change_count > 0 && since(w.last_output_at, now) >= k_quiet_to_settle) ||
       since(w.started_at, now) >= k_longest_startup)) {
    w.phase = StartupWatch::Phase::settled;
    w.settled_at_change = s.change_count;
  }
}

void announce_terminal_exit(LockedScreen& screen, std::optional<int> code) {
  auto guard = screen.lock();
  if (!guard) return;
  TerminalScreen& s = **guard;
  s.exit_status = ExitStatus{true, code};
  send_to_listeners(s, terminal_event_json(TerminalEvent{TerminalEvent::Kind::exit, {}, code}), false);
}

void attach_terminal_listener(LockedScreen& screen, TerminalChannel channel) {
  auto guard = screen.lock();
  if (!guard) return;
  TerminalScreen& s = **guard;
  greet(s, channel);
  s.main_listener = std::move(channel);
}

std::optional<std::uint32_t> terminal_watch(LockedScreen& screen, TerminalChannel channel) {
  const auto started = start_terminal_watch(screen, std::move(channel));
  if (!started) return std::nullopt;
  return started->watch;
}

std::optional<TerminalWatchStart> start_terminal_watch(LockedScreen& screen, TerminalChannel channel) {
  auto guard = screen.lock();
  if (!guard) return std::nullopt;
  TerminalScreen& s = **guard;
  greet(s, channel);
  const std::uint32_t number = s.next_watch_number;
  s.next_watch_number = number == std::numeric_limits<std::uint32_t>::max() ? 1 : number + 1;
  s.watchers.emplace_back(number, std::move(channel));
  if (s.watchers.size() > k_most_watchers) s.watchers.erase(s.watchers.begin());
  return TerminalWatchStart{number, static_cast<std::uint16_t>(s.emulator.rows()),
                            static_cast<std::uint16_t>(s.emulator.cols())};
}

void end_terminal_watch(LockedScreen& screen, std::uint32_t watch) {
  auto guard = screen.lock();
  if (!guard) return;
  std::erase_if((**guard).watchers, [&](const auto& w) { return w.first == watch; });
}

std::expected<void, std::string> resize_terminal(TerminalRegistry& registry, std::string_view session_id,
                                                 platform::PtySize size) {
  std::shared_ptr<platform::PtyMaster> master;
  {
    auto terminals = registry.terminals.lock();
    if (!terminals) return std::unexpected(std::string("the terminal list is unavailable"));
    const auto it = (*terminals)->find(session_id);
    if (it == (*terminals)->end()) return std::unexpected("session " + std::string(session_id) + " has ended");
    master = it->second.master;
  }
  // The screen takes the new size before the child hears of it, under the lock its output is shown
  // under: what the child draws again for the new size is never laid out on the old grid, which would
  // leave its screen garbled until it next draws.
  const auto screen = find_terminal(registry, session_id);
  if (!screen) return master->resize(size);
  auto guard = (*screen)->lock();
  if (!guard) return master->resize(size);
  Screen& emulator = (**guard).emulator;
  const int rows = emulator.rows(), cols = emulator.cols();
  emulator.resize(size.rows, size.cols);
  if (auto resized = master->resize(size); !resized) {
    emulator.resize(rows, cols);
    return resized;
  }
  (**guard).change_count = saturating_add((**guard).change_count, 1);
  return {};
}

namespace {

// Output read but not yet taken by the screen, handed from the thread that reads the terminal to
// the one that feeds the screen while output flows. The reader does as little as it can then, since
// the child's output comes only as fast as it reads: it hands the bytes over and wakes the feeder
// only when the feeder has gone to sleep. A feeder that runs out of work first naps briefly, and
// takes what came in the meantime when the nap ends, so a fast child is read on without a wake-up
// for every read. Output that comes after a quiet spell, while the feeder holds nothing, the
// reader shows itself at once.
struct OutputHandoff {
  std::mutex mutex;
  std::condition_variable changed;
  std::string waiting;
  bool ended = false;
  bool napping = false;
  bool feeding = false;  // the feeder is showing output it took
};

constexpr auto k_feeder_nap = std::chrono::milliseconds(1);

// What shows the output on the screen: the decoder, which holds a character or sequence split
// between two reads, and the terminal's input while the cursor-position query is answered. Used by
// one thread at a time: the reader, or the feeder while it holds output.
class ScreenFeed {
 public:
  ScreenFeed(std::optional<TerminalInput> input, LockedScreen& screen) : input_(std::move(input)), screen_(screen) {}

  // Decodes `bytes`, answers the cursor-position query through the input when they hold it, and
  // feeds the text into the screen, in pieces no larger than one read, so the replay, which drops
  // whole pieces, stays within one read of its limit.
  void take(std::string_view bytes) {
    for (std::string_view rest = bytes; !rest.empty();) {
      const std::string_view piece = rest.substr(0, k_read_size);
      OutputDecoder::Piece decoded = decoder_.take(piece);
      if (decoded.answer_query && input_) (void)input_->send("\x1b[1;1R");  // the cursor at row 1, column 1
      if (!decoder_.answering()) input_.reset();
      if (!decoded.text.empty()) feed_terminal_output(screen_, decoded.text, std::chrono::steady_clock::now());
      rest.remove_prefix(piece.size());
    }
  }

  // The end of the output: what the decoder still holds.
  void finish() {
    if (std::string rest = decoder_.finish(); !rest.empty()) feed_terminal_screen(screen_, std::move(rest));
  }

 private:
  OutputDecoder decoder_;
  std::optional<TerminalInput> input_;
  LockedScreen& screen_;
};

// Takes what the reader hands over, all that waits at once, until the output has ended.
void feed_handed_output(OutputHandoff& handoff, ScreenFeed& feed) {
  pthread_setname_np(pthread_self(), "terminal-feed");
  std::string taken;
  for (;;) {
    bool was_full = false;
    {
      std::unique_lock lock(handoff.mutex);
      handoff.feeding = false;
      if (handoff.waiting.empty() && !handoff.ended) {
        handoff.napping = true;
        handoff.changed.wait_for(lock, k_feeder_nap,
                                 [&] { return handoff.ended || handoff.waiting.size() >= k_most_waiting_output; });
        handoff.napping = false;
        handoff.changed.wait(lock, [&] { return !handoff.waiting.empty() || handoff.ended; });
      }
      if (handoff.waiting.empty()) break;
      was_full = handoff.waiting.size() >= k_most_waiting_output;
      taken.swap(handoff.waiting);
      handoff.feeding = true;
    }
    // Only a reader that found no room waits for the feeder.
    if (was_full) handoff.changed.notify_all();
    feed.take(taken);
    taken.clear();
  }
}

}  // namespace

void pump_terminal_output(std::optional<TerminalInput> input, platform::PtyReader reader, SharedScreen screen) {
  pthread_setname_np(pthread_self(), "terminal-read");
  std::array<char, k_read_size> buffer;
  ScreenFeed feed(std::move(input), *screen);
  // While output flows the screen takes it on a thread of its own, started when it first flows, so
  // the terminal is read again while the last piece is being shown and a fast child is not held up
  // by the screen's work; output waiting for the screen is bounded, beyond which the child waits as
  // it would for a slow reader.
  OutputHandoff handoff;
  std::thread feeder;
  bool no_feeder = false;  // no thread to be had: the reader shows everything itself
  for (;;) {
    const auto got = reader.read(buffer);
    if (!got || *got == 0) break;
    const std::string_view bytes(buffer.data(), *got);
    std::unique_lock lock(handoff.mutex);
    // After a quiet spell, and once the feeder has shown all it was handed, the output is shown at
    // once: handing it over would wait for the feeder to wake.
    if (no_feeder || (reader.waited() && handoff.waiting.empty() && !handoff.feeding)) {
      lock.unlock();
      feed.take(bytes);
      continue;
    }
    if (!feeder.joinable()) {
      try {
        feeder = std::thread(feed_handed_output, std::ref(handoff), std::ref(feed));
      } catch (const std::system_error&) {
        no_feeder = true;
        lock.unlock();
        feed.take(bytes);
        continue;
      }
    }
    if (handoff.waiting.size() >= k_most_waiting_output) {
      handoff.changed.notify_all();
      handoff.changed.wait(lock, [&] { return handoff.waiting.size() < k_most_waiting_output; });
    }
    // A feeder that is busy or napping takes this when it looks next; only a sleeping one is woken.
    const bool wake = handoff.waiting.empty() && !handoff.napping;
    handoff.waiting.append(bytes);
    lock.unlock();
    if (wake) handoff.changed.notify_all();
  }
  if (feeder.joinable()) {
    {
      const std::lock_guard lock(handoff.mutex);
      handoff.ended = true;
    }
    handoff.changed.notify_all();
    feeder.join();
  }
  feed.finish();
}

}  // namespace morvik::ide
