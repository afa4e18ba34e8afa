/*
 * Puts a program's troubles into three forms: a line in its log file, a sentence for a stopped
 * call, and a failure report to the host's services. Small helpers first make the text fit, by
 * cleaning and cutting it or writing numbers briefly. The three public functions do not call one
 * another; the HostError made from a stop can be handed on to the failure report.
 */
#include "extensions-host/extension_log.hpp"

#include <charconv>
#include <cstdio>
#include <system_error>

#include "common/text/utf8.hpp"

namespace morvik::extensions {
namespace {

// The message with control characters blanked, cut after `limit` characters. Bytes that are not
// UTF-8 count as one character each and become U+FFFD.
std::string clean(std::string_view message, std::size_t limit) {
  std::string out;
  // A UTF-8 character takes at most four bytes, so a long message reserves room for the limit and
  // not for its whole length.
  out.reserve(std::min(message.size(), limit * 4));
  std::size_t i = 0;
  for (std::size_t n = 0; n < limit && i < message.size(); ++n) {
    const text::CheckedUtf8Char c = text::decode_utf8_checked(message, i);
    if (!c.valid) {
      out += "\uFFFD";
      // Moves on by a single byte, so a valid character right after a bad byte is still read: "a",
      // 0xff, "b" keeps its "b".
      ++i;
      continue;
    }
    // Line feed and carriage return fall in this range too, which keeps one message on one line of
    // the log.
    if (c.value < 0x20 || (c.value >= 0x7f && c.value <= 0x9f)) {
      out += ' ';
    } else {
      out.append(message.substr(i, c.length));
    }
    i += c.length;
  }
  return out;
}

std::string seconds_text(std::chrono::nanoseconds d) {
  const double seconds = std::chrono::duration<double>(d).count();
  char buffer[32];
  // Gives the shortest digits that read back as the same number, whatever the locale: 10 s becomes
  // "10" and 1500 ms "1.5". Such a text fits well within 32 characters.
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, seconds).ptr;
  return std::string(buffer, end);
}

std::string first_line(std::string_view text) {
  const auto end = text.find_first_of("\r\n");
  return std::string(end == std::string_view::npos ? text : text.substr(0, end));
}

}  // namespace

void append_extension_log(const std::filesystem::path& folder, std::string_view message, const Clock& clock) {
  const std::string line =
      std::to_string(unix_seconds(clock.wall_now())) + " " + clean(message, k_log_characters) + "\n";
  const auto log = folder / "log.txt";
  std::error_code error;
  const auto size = std::filesystem::file_size(log, error);
  // A log that does not exist yet sets the error and skips this step. The size is taken before the
  // new line is added, so a file may pass the limit by one line. An older log.old.txt is replaced.
  if (!error && size > k_log_rotation) std::filesystem::rename(log, folder / "log.old.txt", error);
  // "a" writes at the end of the file and "e" closes it in programs started by exec.
  std::FILE* file = std::fopen(log.c_str(), "ae");
  if (!file) return;
  std::fwrite(line.data(), 1, line.size(), file);
  std::fclose(file);
}

HostError describe_program_stop(ProgramState& state, const wasm::CallError& error) {
  const StopReason reason = state.stop_reason;
  // Cleared at once, so that a later stop is not explained by this one's reason.
  state.stop_reason = StopReason::none;
  const std::string& name = state.name;
  switch (reason) {
    case StopReason::out_of_time:
      return {ErrorCause::timed_out,
              name + " ran longer than its " + seconds_text(state.limits.call_time) + " s and was stopped."};
    case StopReason::over_memory:
      return {ErrorCause::too_large, name + " needed more memory than its " +
                                         std::to_string(state.limits.memory_bytes / 1'048'576) +
                                         " MiB and was stopped."};
    case StopReason::turned_off:
      return {ErrorCause::refused, name + " was turned off."};
    case StopReason::none:
      break;
  }
  switch (error.kind) {
    case wasm::CallError::Kind::out_of_fuel:
      return {ErrorCause::timed_out, name + " used up its computation for one call and was stopped."};
    case wasm::CallError::Kind::trap:
      return {ErrorCause::failed, name + " stopped with a fault: " + error.message + "."};
    case wasm::CallError::Kind::error:
      break;
  }
  // An error text that is empty or begins with a line break leaves nothing here, hence the
  // stand-by words.
  std::string why = first_line(error.message);
  if (why.empty()) why = "for no reason it gave";
  return {ErrorCause::failed, name + " stopped: " + why};
}

void report_program_failure(ExtensionHost& host, const std::shared_ptr<RunningExtension>& program,
                            const HostError& failure, const Clock& clock) {
  // Holds the record once it is out of the table, so that the services are called after the lock
  // is released at the end of the block.
  std::shared_ptr<RunningExtension> taken;
  {
    auto table = host.running.lock();
    if (!table) return;
    const auto it = (*table)->find(program->id);
    // Compares the record itself and not just the id, because the same extension may have been
    // started again since. A second report of one failure also ends here.
    if (it == (*table)->end() || it->second != program) return;
    taken = std::move(it->second);
    (*table)->erase(it);
  }
  remove_extension_registrations(host.services(), *taken);
  // Keeps the bare sentence, while the event and the report use the display form, which adds the
  // cause, as in "(timed-out)".
  if (auto failures = host.last_failures.lock()) (**failures)[taken->id] = failure.says;
  const std::string display = display_host_error(failure);
  HostEvent event;
  event.at = unix_seconds(clock.wall_now());
  event.kind = "extension-failed";
  event.label = taken->id;
  event.summary = taken->name + " (" + taken->id + ") failed and was stopped: " + display;
  host.services().post_event(std::move(event));
  host.services().report_failure(taken->id, display);
}

}  // namespace morvik::extensions
