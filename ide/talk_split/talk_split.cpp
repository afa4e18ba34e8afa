/*
 * Derives the seat key of a session and reads which seats are split from the data folder. The key
 * is what the seats map is looked up by, so a change to its form would orphan the choices already
 * kept in the file.
 */
#include "ide/talk_split/talk_split.hpp"

#include "common/fs/read_file.hpp"
#include "common/json/read.hpp"
#include "common/text/slug.hpp"
#include "common/text/utf8.hpp"

namespace morvik::ide {
namespace {

struct TalkSplitFile {
  std::map<std::string, bool> seats;
};

const json::Record<TalkSplitFile>& json_codec(json::Tag<TalkSplitFile>) {
  static const auto codec = json::record<TalkSplitFile>("TalkSplitFile").field("seats", &TalkSplitFile::seats);
  return codec;
}

}  // namespace

std::optional<std::string> talk_seat_key(const Session& session) {
  if (session.role != SessionRole::orchestrator) return std::nullopt;
  if (!session.level) return session.project ? "project:" + text::slugify(*session.project) : "main";
  switch (*session.level) {
    case OrchestratorLevel::main:
      return "main";
    case OrchestratorLevel::project:
      // A stated project level without a project has no seat, whereas a missing level without a
      // project falls back to "main" above.
      if (!session.project) return std::nullopt;
      return "project:" + text::slugify(*session.project);
    case OrchestratorLevel::repository:
      if (!session.project) return std::nullopt;
      // The project is slugged but the repository name is kept as it is: "Shop" and "Web.App" give
      // "repo:shop/Web.App".
      return "repo:" + text::slugify(*session.project) + "/" + session.repo_name;
  }
  return std::nullopt;
}

std::map<std::string, bool> read_talk_split_seats(const std::filesystem::path& data_folder) {
  auto text = fs::read_state_file(data_folder / "talk-split.json", fs::k_state_file_limit);
  // Each kind of failure ends as an empty map, so to callers an unreadable file looks like one
  // with no seat split.
  if (!text || !text::is_valid_utf8(*text)) return {};
  auto file = json::read_text<TalkSplitFile>(*text);
  return file ? std::move(file->seats) : std::map<std::string, bool>{};
}

}  // namespace morvik::ide
