/*
 * Keeps the person's split choices in a file, passes them on to the orchestrator loop and builds
 * the rows that show the result. A change is written first under the file lock; the loop is asked
 * after that lock is released, and the rows are then built from the file and the memory. The
 * memory's told set records what the loop has accepted, and its notes hold failed attempts to end
 * a seat's Talk, so that turning the seat off again retries.
 */
#include "ide/talk_split/talk_split_choice.hpp"

#include "common/fs/read_file.hpp"
#include "common/fs/set_aside.hpp"
#include "common/fs/write_atomic.hpp"
#include "common/json/read.hpp"
#include "common/json/write.hpp"
#include "common/text/os_error.hpp"
#include "common/text/slug.hpp"
#include "ide/loop/ask_loop.hpp"
#include "ide/loop/loop_slot.hpp"
#include "ide/projects/projects_store.hpp"

namespace morvik::ide {

const json::Record<SeatRow>& json_codec(json::Tag<SeatRow>) {
  static const auto codec = json::Record<SeatRow>("SeatRow")
                                .field("seat", &SeatRow::seat)
                                .field("label", &SeatRow::label)
                                .field("on", &SeatRow::on)
                                .field("chosen", &SeatRow::chosen)
                                .field("session", &SeatRow::session, json::optional)
                                .field("note", &SeatRow::note, json::optional);
  return codec;
}

namespace {

struct SplitFile {
  std::map<std::string, bool> seats;
};
const json::Record<SplitFile>& json_codec(json::Tag<SplitFile>) {
  static const auto codec = json::Record<SplitFile>("SplitFile").field("seats", &SplitFile::seats);
  return codec;
}

std::filesystem::path split_file(const std::filesystem::path& data_folder) { return data_folder / "talk-split.json"; }

// The seats, none for a missing file; why, for a file that is there and cannot be read.
std::expected<std::map<std::string, bool>, std::string> parse_split(const std::filesystem::path& data_folder) {
  auto bytes = fs::read_state_file(split_file(data_folder), fs::k_state_file_limit);
  if (!bytes) {
    // A missing file counts as no choices yet, so the first choice can create it. Other read
    // errors go back to the caller, which sets the file aside before writing.
    if (bytes.error().kind == fs::ReadError::Kind::missing) return std::map<std::string, bool>{};
    return std::unexpected(bytes.error().reason);
  }
  auto file = json::read_text<SplitFile>(*bytes);
  if (!file) return std::unexpected(std::move(file.error()));
  return std::move(file->seats);
}

bool is_told(const std::string& entry, const std::string& seat) {
  // The "=" closes the seat name: "project:shop" matches "project:shop=o1" but not
  // "project:shop-2=o1".
  return entry == seat || entry.starts_with(seat + "=");
}

// Drops the seat's told entries and its failure note, so that a later split announces its sessions
// afresh. Each lock is released before the next is taken, and a lock that cannot be had skips its
// step.
void forget_told_seat(TalkSplitMemory& memory, const std::string& seat) {
  if (auto told = memory.told.lock()) std::erase_if(**told, [&](const std::string& e) { return is_told(e, seat); });
  if (auto notes = memory.notes.lock()) (*notes)->erase(seat);
}

bool is_live_orchestrator(const Session& s) { return s.live && s.role == SessionRole::orchestrator; }

// Asks the loop to take each live orchestrator session whose seat is split and that it has not
// accepted yet. Entries carry the session id, so a new session on the same seat is announced even
// after "main=o1" was told.
void announce_talk_sessions(TalkSplitContext& split, const TalkLoop& loop) {
  TalkSplitMemory& memory = split.memory;
  // Calling an empty std::function throws, so its presence is tested first.
  if (!loop.attached || !loop.attached()) return;
  for (const Session& s : sessions_snapshot(*split.sessions)) {
    if (!s.live) continue;
    const auto seat = talk_seat_key(s);
    if (!seat) continue;
    // Read again for each session, so a choice changed while an earlier ask was waiting is taken
    // into account.
    const auto seats = read_talk_split_seats(split.data_folder);
    const auto found = seats.find(*seat);
    if (found == seats.end() || !found->second) continue;
    const std::string entry = *seat + "=" + s.id;
    // The guard lives no longer than this statement, so the set is not locked while the loop is
    // asked.
    if (auto told = memory.told.lock(); told && (*told)->contains(entry)) continue;
    // Recorded on success alone; after a failure the next list or switch-on asks again.
    if (loop.ask("talkSession", *seat, s.id))
      if (auto told = memory.told.lock()) (*told)->insert(entry);
  }
}

// Ends the seat's Talk in the loop, if the loop was ever told of it. With no loop attached there
// is nobody to ask and the memory is just cleared. When the loop refuses, the told entries stay
// and its error becomes the note, which is what makes a second switch-off ask again.
void turn_seat_off(TalkSplitMemory& memory, const TalkLoop& loop, const std::string& seat) {
  bool told = false;
  if (auto set = memory.told.lock())
    for (const std::string& e : **set) told = told || is_told(e, seat);
  if (!told) return;
  if (!loop.attached || !loop.attached()) return forget_told_seat(memory, seat);
  if (auto ended = loop.ask("endTalk", seat, std::nullopt); ended)
    return forget_told_seat(memory, seat);
  else if (auto notes = memory.notes.lock())
    (**notes)[seat] = ended.error();
}

std::vector<SeatRow> talk_seat_rows(TalkSplitContext& split) {
  std::vector<Session> orchestrators;
  for (Session& s : sessions_snapshot(*split.sessions))
    if (is_live_orchestrator(s)) orchestrators.push_back(std::move(s));
  // The main seat comes first whether or not a session holds it, then one row per project, then
  // the seats of live repository orchestrators, which have no row without a session.
  std::vector<SeatRow> rows{{.seat = "main", .label = "Main orchestrator"}};
  if (split.projects)
    if (auto projects = split.projects->projects_snapshot())
      for (const Project& p : *projects)
        rows.push_back({.seat = "project:" + text::slugify(p.name), .label = "Orchestrator · " + p.name});
  for (const Session& s : orchestrators)
    if (auto seat = talk_seat_key(s); seat && seat->starts_with("repo:"))
      rows.push_back({.seat = *seat, .label = s.label});
  const auto seats = read_talk_split_seats(split.data_folder);
  std::map<std::string, std::string> notes;
  // Copied under the lock, so the rows are built with it released.
  if (auto locked = split.memory.notes.lock()) notes = **locked;
  for (SeatRow& row : rows) {
    const auto found = seats.find(row.seat);
    // A stored false still counts as chosen: {"main": false} gives chosen true and on false, while
    // a seat absent from the file gives false for both.
    row.chosen = found != seats.end();
    row.on = row.chosen && found->second;
    for (const Session& s : orchestrators)
      if (talk_seat_key(s) == row.seat) {
        // The first live orchestrator in snapshot order wins when several share the seat.
        row.session = s.id;
        break;
      }
    // A note left by a failed switch-off is hidden while the seat is on, since its advice to turn
    // it off again would not fit.
    if (auto note = notes.find(row.seat); note != notes.end() && !row.on)
      row.note = "The loop couldn't be told, so it still keeps this seat apart. Turn it off again to retry. (" +
                 note->second + ")";
  }
  return rows;
}

}  // namespace

std::string write_talk_split_seats(const std::map<std::string, bool>& seats) {
  std::string out = "{\n  \"seats\": {";
  if (seats.empty()) return out + "}\n}";
  bool first = true;
  for (const auto& [seat, on] : seats) {
    // The comma goes before each entry but the first, so none trails the last one.
    out += first ? "\n    " : ",\n    ";
    first = false;
    json::append_quoted(out, seat);
    out += on ? ": true" : ": false";
  }
  return out + "\n  }\n}";
}

TalkLoop program_talk_loop() {
  return {.attached = [] { return process_loop_sender() != nullptr; },
          .ask = [](std::string_view kind, const std::string& seat,
                    const std::optional<std::string>& session) -> std::expected<void, std::string> {
            // Looked up anew on each call, since the loop may go away between attached() and
            // ask().
            const auto sender = process_loop_sender();
            if (!sender) return std::unexpected(std::string(k_loop_not_running));
            // Kinds other than "endTalk" are sent as talk_session, with an empty id when no
            // session is given.
            loop_host::HostCall call =
                kind == "endTalk" ? loop_host::HostCall{loop_host::HostCallKind::end_talk, loop_host::SeatRef{seat}}
                                  : loop_host::HostCall{loop_host::HostCallKind::talk_session,
                                                        loop_host::TalkSession{seat, session.value_or("")}};
            auto answer = ask_loop_within(*sender, std::move(call), k_loop_answer_limit);
            if (!answer) return std::unexpected(std::move(answer.error()));
            return {};
          }};
}

std::vector<SeatRow> talk_split_list(TalkSplitContext& split, const TalkLoop& loop) {
  // Announcing here catches sessions that started after their seat was split.
  announce_talk_sessions(split, loop);
  return talk_seat_rows(split);
}

std::expected<std::vector<SeatRow>, std::string> talk_split_set(TalkSplitContext& split, const TalkLoop& loop,
                                                                const std::string& seat, bool on) {
  {
    // Held from the read to the write, so two changes at once cannot lose one another's seat. The
    // block ends before the loop is asked, so a slow answer does not hold up other changes.
    std::lock_guard<std::mutex> serialised(split.memory.file_lock);
    const auto file = split_file(split.data_folder);
    auto seats = parse_split(split.data_folder);
    // A file that is there but does not read is kept aside rather than written over.
    if (auto aside = fs::set_aside_unread(file, seats, "talk split"); !aside)
      return std::unexpected(std::move(aside.error()));
    // After an unreadable file was set aside this starts empty; otherwise the other seats' choices
    // are carried over.
    std::map<std::string, bool> updated = seats.value_or(std::map<std::string, bool>{});
    // Switching off stores false instead of removing the key, which keeps the seat marked as
    // chosen.
    updated[seat] = on;
    if (auto written = fs::write_file_atomic(file, write_talk_split_seats(updated)); !written)
      return std::unexpected("The choice could not be kept (" + text::os_error_text(written.error().error) + ").");
  }
  // Relies on the finished write, because announcing reads the choices back from the file. A
  // failed write has already returned, so the loop never hears of a choice that was not kept.
  if (on)
    announce_talk_sessions(split, loop);
  else
    turn_seat_off(split.memory, loop, seat);
  return talk_seat_rows(split);
}

}  // namespace morvik::ide
