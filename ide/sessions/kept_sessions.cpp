#include "ide/sessions/kept_sessions.hpp"

#include <pthread.h>

#include <algorithm>

#include "common/fs/paths.hpp"
#include "common/fs/read_file.hpp"
#include "common/fs/set_aside.hpp"
#include "common/fs/write_atomic.hpp"
#include "common/json/read.hpp"
#include "common/text/utf8.hpp"
#include "ide/sessions/sessions_context.hpp"
#include "ide/sessions/worktree_scan.hpp"

namespace morvik::ide {
namespace {

struct KeptFile {
  std::vector<Session> sessions;
  std::vector<std::string> dismissed;
};
const json::Record<KeptFile>& json_codec(json::Tag<KeptFile>) {
  static const auto codec = json::Record<KeptFile>("KeptSessions")
                                .field("sessions", &KeptFile::sessions)
                                .field("dismissed", &KeptFile::dismissed, json::defaulted);
  return codec;
}

// The dismissed folders that still matter: one that has gone cannot come back as a session, and
// one a kept session works in was taken up again after its dismissal (a dismissed session leaves
// the list, and the file is written whole).
std::vector<std::string> still_dismissed(const KeptFile& file) {
  std::vector<std::string> folders = file.dismissed;
  std::erase_if(folders, [&](const std::string& folder) {
    std::error_code ec;
    return !std::filesystem::is_directory(std::filesystem::symlink_status(folder, ec)) ||
           std::ranges::any_of(file.sessions, [&](const Session& s) { return fs::same_path_key(s.cwd, folder); });
  });
  return folders;
}

std::filesystem::path kept_file(const std::filesystem::path& data_folder) {
  return data_folder / std::string(k_kept_sessions_file);
}

// What this start found of the program of a kept session that was at work, when it kept it.
const ProgramLeft* left_of(const SessionsContext& context, const Session& kept) {
  if (!kept.live || !context.left) return nullptr;
  const auto found = context.left->find(kept.id);
  return found == context.left->end() ? nullptr : &found->second;
}

// The note on the terminal of a kept session that comes back without what its terminal showed.
std::string kept_note(const Session& kept, const ProgramLeft* left) {
  std::string first = kept.live ? kept.label + " was at work in " + kept.cwd + " when Morvik last closed.\n"
                                : kept.label + " had ended before Morvik last closed.\n";
  if (left && left->found != ProgramLeft::Found::ended) first += program_left_sentence(*left, kept.label) + "\n";
  return first + "What its terminal showed then is not kept.\n\nDismiss takes it off the list.\n";
}

// A kept session that was at work when the program closed was ended by the closing, unless its
// program outlived it: then by this start, or it still runs.
void end_as_kept(Session& session, const Session& kept, const ProgramLeft* left) {
  session.live = false;
  session.exit_code = kept.live ? std::nullopt : kept.exit_code;
  session.ended_by = kept.ended_by;
  if (!kept.live) return;
  session.ended_by = SessionEnd::closing;
  if (left && left->found == ProgramLeft::Found::ended_now) session.ended_by = SessionEnd::start;
  if (left && left->found == ProgramLeft::Found::still_running) session.ended_by = SessionEnd::still_running;
}

// Whether `restored`, given back by a scan at this start, is the session `kept` was.
bool same_session(const Session& restored, const Session& kept) {
  return !restored.live && restored.ended_by == SessionEnd::closing && restored.started_at == 0 &&
         restored.role == kept.role && fs::path_key(restored.cwd) == fs::path_key(kept.cwd);
}

}  // namespace

KeptSessions read_kept_sessions(const std::filesystem::path& data_folder) {
  const auto file = kept_file(data_folder);
  std::string why;
  if (auto bytes = fs::read_state_file(file, fs::k_state_file_limit); !bytes) {
    if (bytes.error().kind == fs::ReadError::Kind::missing) return {};
    why = bytes.error().reason;
  } else if (auto read = json::read_text<KeptFile>(*bytes); !read) {
    why = read.error();
  } else {
    std::vector<std::string> dismissed = still_dismissed(*read);
    return {std::move(read->sessions), std::move(dismissed), std::nullopt, true};
  }
  auto aside = fs::set_aside_before_writing(file, why);
  if (!aside) return {{}, {}, std::move(aside.error()), false};
  return {{}, {}, std::move(*aside), true};
}

std::string kept_sessions_text(const std::vector<Session>& sessions, const std::vector<std::string>& dismissed) {
  std::string text = "{\"sessions\":[";
  for (std::size_t i = 0; i < sessions.size(); ++i) text += (i == 0 ? "\n" : ",\n") + json::write_text(sessions[i]);
  text += sessions.empty() ? "]" : "\n]";
  if (!dismissed.empty()) text += ",\n\"dismissed\":" + json::write_text(dismissed);
  return text + "}\n";
}

void restore_kept_sessions(SessionsContext& context, const std::vector<Session>& kept) {
  if (kept.empty()) return;
  std::vector<std::pair<Session, std::string>> returning;  // with the note of its terminal
  bool changed = false;
  {
    auto sessions = context.sessions->lock();
    if (!sessions) return;
    std::vector<bool> matched((*sessions)->size(), false);
    for (const Session& k : kept) {
      bool found = false;
      for (std::size_t i = 0; i < (*sessions)->size() && !found; ++i) {
        Session& restored = (**sessions)[i];
        if (matched[i] || !same_session(restored, k)) continue;
        matched[i] = found = true;
        restored.started_at = k.started_at;
        restored.project = k.project;
        restored.opened_by = k.opened_by;
        restored.accounts = k.accounts;
        end_as_kept(restored, k, left_of(context, k));
        changed = true;
      }
      if (found || k.id.empty()) continue;
      const auto same_id = [&](const Session& s) { return s.id == k.id; };
      if (std::any_of((*sessions)->begin(), (*sessions)->end(), same_id) ||
          std::any_of(returning.begin(), returning.end(), [&](const auto& r) { return same_id(r.first); }))
        continue;
      Session back = k;
      back.key.clear();
      end_as_kept(back, k, left_of(context, k));
      returning.emplace_back(std::move(back), kept_note(k, left_of(context, k)));
    }
  }
  for (const auto& [back, note] : returning) {
    if (!context.terminals || !add_ended_terminal(*context.terminals, back.id, note, back.exit_code)) continue;
    if (register_session(*context.sessions, back)) changed = true;
  }
  if (changed && context.sessions_changed) context.sessions_changed();
}

KeptSessionsWriter::KeptSessionsWriter(std::filesystem::path data_folder, std::shared_ptr<SessionRegistry> sessions,
                                       bool writable, std::vector<std::string> dismissed,
                                       std::function<std::vector<Session>()> also)
    : file_(kept_file(data_folder)),
      sessions_(std::move(sessions)),
      also_(std::move(also)),
      writable_(writable),
      dismissed_(std::move(dismissed)) {
  if (writable_) thread_ = std::thread([this] { run(); });
}

KeptSessionsWriter::~KeptSessionsWriter() { freeze(); }

void KeptSessionsWriter::changed() {
  {
    std::lock_guard lock(mutex_);
    if (frozen_) return;
    due_ = true;
  }
  wake_.notify_one();
}

void KeptSessionsWriter::dismissed(const std::string& cwd) {
  {
    std::lock_guard lock(mutex_);
    if (frozen_) return;
    if (std::ranges::none_of(dismissed_, [&](const std::string& d) { return fs::same_path_key(d, cwd); }))
      dismissed_.push_back(cwd);
  }
  changed();
}

bool KeptSessionsWriter::is_dismissed(std::string_view cwd) {
  std::lock_guard lock(mutex_);
  return std::ranges::any_of(dismissed_, [&](const std::string& d) { return fs::same_path_key(d, cwd); });
}

void KeptSessionsWriter::freeze() {
  bool due = false;
  {
    std::lock_guard lock(mutex_);
    if (frozen_) return;
    frozen_ = true;
    due = due_;
    due_ = false;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
  if (due) write_now();
}

void KeptSessionsWriter::run() {
  pthread_setname_np(pthread_self(), "sessions-kept");
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [&] { return due_ || frozen_; });
    if (frozen_) return;
    due_ = false;
    lock.unlock();
    write_now();
    lock.lock();
  }
}

void KeptSessionsWriter::write_now() {
  if (!writable_) return;
  std::vector<std::string> dismissed;
  {
    std::lock_guard lock(mutex_);
    dismissed = dismissed_;
  }
  std::vector<Session> kept = sessions_snapshot(*sessions_);
  if (also_)
    for (Session& session : also_()) kept.push_back(std::move(session));
  std::string text = kept_sessions_text(kept, dismissed);
  // A change that leaves the text as last written (the start's sessions told twice) writes nothing.
  if (text == written_) return;
  // A write that fails leaves the last one in place; the next change tries again.
  if (fs::write_file_atomic(file_, text)) written_ = std::move(text);
}

}  // namespace morvik::ide
