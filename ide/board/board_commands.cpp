/*
 * Carries out the board commands: each handler fetches the shared BoardReach, answers with an
 * error while it is not there, and passes the work to a function that checks the request before
 * the board store is changed. Those functions draw on the session registry, the project list and
 * git to settle who raises an item, who may own it and whether a commit exists. They dereference
 * the session and board pointers without testing them, so a caller must have a filled reach.
 * Refusals travel back as sentences in the error half of the result.
 */
#include "ide/board/board_commands.hpp"

#include "common/fs/paths.hpp"
#include "common/json/read.hpp"
#include "common/text/unicode.hpp"
#include "ide/agents/session_record.hpp"
#include "ide/board/board_reach.hpp"
#include "ide/command/registry.hpp"
#include "ide/git/git.hpp"
#include "ide/projects/projects_store.hpp"

namespace morvik::ide {
namespace {

// Orchestrator levels map onto the tiers of the same name. The agent tier is never a result, since
// a seat belongs to an orchestrator.
Tier tier_of(OrchestratorLevel level) {
  switch (level) {
    case OrchestratorLevel::main:
      return Tier::main;
    case OrchestratorLevel::project:
      return Tier::project;
    case OrchestratorLevel::repository:
      return Tier::repository;
  }
  return Tier::main;
}

// True for empty text as well, so the caller has to check the length itself.
bool is_hex(std::string_view text) {
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

// The folders an item's work lives in, in the order the commit check tries them, repeats kept.
std::vector<std::string> commit_folders(const BoardReach& reach, const BoardItem& item) {
  // An owner whose session is no longer found adds no folder, and neither does an address without
  // a repository, so the list can be empty. For an item owned by a session working in /w,
  // addressed to a build agent of /r and with a seat in /r, it is /w, /r, /r.
  std::vector<std::string> folders;
  if (item.owner) {
    if (auto session = find_session(*reach.sessions, item.owner->session)) folders.push_back(session->cwd);
  }
  std::visit(
      [&](const auto& to) {
        using T = std::decay_t<decltype(to)>;
        if constexpr (std::is_same_v<T, DesignAgentAddress> || std::is_same_v<T, BuildAgentAddress> ||
                      std::is_same_v<T, RepositoryOrchestratorAddress>) {
          folders.push_back(to.repository);
        }
      },
      item.address);
  if (item.seat.repository) folders.push_back(*item.seat.repository);
  return folders;
}

}  // namespace

std::expected<Owner, std::string> owner_from_session(const BoardReach& reach, std::string_view id) {
  const auto session = find_session(*reach.sessions, id);
  if (!session) return std::unexpected("no session " + std::string(id) + " is open");
  if (session->role != SessionRole::agent && session->role != SessionRole::orchestrator) {
    return std::unexpected(session->label + " is not an agent or an orchestrator, so it cannot be given work");
  }
  // The owner keeps the label, role and level as they are now, together with the session's id.
  return Owner{session->id, session->label, session->role, session->level};
}

std::expected<RaisedAt, std::string> raised_at_for(const BoardReach& reach, const Seat& seat,
                                                   const std::optional<std::string>& repository, std::string session) {
  // The project list is needed even when the seat names no project and no repository is given, so
  // without it no work can be raised.
  if (!reach.projects) return std::unexpected(std::string(k_project_list_unavailable));
  const auto projects = reach.projects->projects_snapshot();
  if (!projects) return std::unexpected(projects.error());
  // Paths are compared without regard to case, so a repository typed in another case than the
  // project list has still matches.
  const auto holds = [&](const Project& project, std::string_view path) {
    for (const Repository& r : project.repositories) {
      if (fs::same_path_nocase(r.path, path)) return true;
    }
    return false;
  };
  RaisedAt raised;
  raised.tier = tier_of(seat.level);
  raised.session = std::move(session);
  raised.repository = repository;
  if (seat.project) {
    raised.project = seat.project;
    if (repository) {
      // Project and repository have to belong together: the path must be listed under a project of
      // the seat's name, and being in some other project is not enough. With no repository given,
      // the seat's project is taken without looking it up.
      bool found = false;
      for (const Project& project : *projects) {
        if (project.name == *seat.project && holds(project, *repository)) found = true;
      }
      if (!found) {
        return std::unexpected(*repository + " is not a repository of the project " + *seat.project);
      }
    }
  } else if (repository) {
    // A seat without a project takes the first project in the list that holds the repository. If
    // none does, the project stays empty and the work is still raised, unlike the refusal above.
    for (const Project& project : *projects) {
      if (holds(project, *repository)) {
        raised.project = project.name;
        break;
      }
    }
  }
  if (repository) {
    // Only a live orchestrator at repository level counts; a project orchestrator or a closed
    // session on the same path leaves the flag false. The answer describes this moment and is
    // stored with the item, so it does not follow sessions that start or end later.
    for (const Session& s : sessions_snapshot(*reach.sessions)) {
      if (s.live && s.role == SessionRole::orchestrator && s.level == OrchestratorLevel::repository &&
          fs::same_path_nocase(s.repo_path, *repository)) {
        raised.repository_orchestrator_runs = true;
        break;
      }
    }
  }
  return raised;
}

const json::Record<SeatWork>& json_codec(json::Tag<SeatWork>) {
  static const auto codec = json::Record<SeatWork>("BoardAddArgs")
                                .field("seat", &SeatWork::seat)
                                .field("title", &SeatWork::title)
                                .field("work", &SeatWork::work)
                                .field("repository", &SeatWork::repository, json::optional)
                                .field("parent", &SeatWork::parent, json::optional);
  return codec;
}

BoardAnswer add_work_for_seat(const BoardReach& reach, const SeatWork& request) {
  // The first live session sitting in the requested seat becomes the raiser. The name stays empty
  // when nobody sits there, which is accepted for other kinds of work and stored as an empty
  // session.
  std::string raiser;
  for (const Session& s : sessions_snapshot(*reach.sessions)) {
    if (!s.live) continue;
    if (auto seat = orchestrator_seat_of_session(s); seat && same_seat(*seat, request.seat)) {
      raiser = s.id;
      break;
    }
  }
  // A person's decision has to go back to the session that asked for it, so without a raiser it is
  // refused before anything is added.
  if (raiser.empty() && std::holds_alternative<PersonDecisionWork>(request.work)) {
    return std::unexpected(std::string("no orchestrator sits in that seat now to take the answer back"));
  }
  auto raised =
      raised_at_for(reach, request.seat, request.repository ? request.repository : request.seat.repository, raiser);
  if (!raised) return std::unexpected(raised.error());
  return add_board_item(*reach.board, NewBoardItem{request.title, std::move(*raised), request.seat, std::nullopt,
                                                   request.parent, request.work});
}

std::optional<std::string> check_item_commit(const BoardReach& reach, const BoardItem& item, std::string_view sha) {
  // The id becomes part of a git argument, so it is trimmed and limited to 7 to 64 hex digits
  // first. That keeps out option-like text, branch names and revision expressions: "abc12" is too
  // short, and "HEAD~1" is refused too.
  const std::string_view id = text::trim_white_space(sha);
  if (id.size() < 7 || id.size() > 64 || !is_hex(id)) return "\"" + std::string(id) + "\" is not a commit id";
  const std::vector<std::string> folders = commit_folders(reach, item);
  if (folders.empty()) return "this item's work is in no repository, so a commit cannot be checked for it";
  for (const std::string& folder : folders) {
    // The ^{commit} suffix makes git resolve the id to a commit, so the id of a file or a tree
    // fails even though the object exists. A git failure of another sort, such as a folder that is
    // no repository, also just moves on to the next folder; one success is enough.
    if (run_git(folder, {"cat-file", "-e", std::string(id) + "^{commit}"})) return std::nullopt;
  }
  std::string joined;
  for (const std::string& folder : folders) joined += (joined.empty() ? "" : " or ") + folder;
  return "commit " + std::string(id) + " is not in " + joined;
}

// All checks come before the store is touched, so evidence with a good test run and an unknown
// commit records neither. The item has to be looked up first because the folders to search for the
// commit come from it. Pictures are passed on without a check here.
BoardAnswer board_evidence(const BoardReach& reach, std::string_view id, const Evidence& evidence) {
  if (!evidence.commit && !evidence.tests && !evidence.pictures) {
    return std::unexpected(std::string("no evidence was given: a commit, a test run or pictures"));
  }
  const auto item = find_board_item(*reach.board, id);
  if (!item) return std::unexpected(no_such_item(id));
  if (evidence.commit) {
    if (auto refused = check_item_commit(reach, *item, evidence.commit->sha)) return std::unexpected(*refused);
  }
  if (evidence.tests && text::trim_white_space(evidence.tests->suite).empty()) {
    return std::unexpected(std::string("a test run says which suite it was"));
  }
  return record_board_evidence(*reach.board, id, evidence);
}

std::optional<Seat> board_seat_of(const BoardReach& reach, std::string_view session) {
  const auto found = find_session(*reach.sessions, session);
  if (!found) return std::nullopt;
  return orchestrator_seat_of_session(*found);
}

namespace {

template <class T>
using Answer = std::expected<T, std::string>;

struct SeatArgs {
  Seat seat;
};
const json::Record<SeatArgs>& json_codec(json::Tag<SeatArgs>) {
  static const auto codec = json::Record<SeatArgs>("SeatArgs").field("seat", &SeatArgs::seat);
  return codec;
}

struct SessionArgs {
  std::string session;
};
const json::Record<SessionArgs>& json_codec(json::Tag<SessionArgs>) {
  static const auto codec = json::Record<SessionArgs>("SessionArgs").field("session", &SessionArgs::session);
  return codec;
}

// The arguments of board_move. The waiting status is just the starting value of the member; the
// codec marks only waitingOn as optional.
struct MoveArgs {
  std::string id;
  ItemStatus status = ItemStatus::waiting;
  std::optional<WaitingOn> waiting_on;
};
const json::Record<MoveArgs>& json_codec(json::Tag<MoveArgs>) {
  static const auto codec = json::Record<MoveArgs>("BoardMoveArgs")
                                .field("id", &MoveArgs::id)
                                .field("status", &MoveArgs::status)
                                .field("waitingOn", &MoveArgs::waiting_on, json::optional);
  return codec;
}

// The arguments of board_assign; leaving out the session asks for an item without an owner.
struct AssignArgs {
  std::string id;
  std::optional<std::string> session;
};
const json::Record<AssignArgs>& json_codec(json::Tag<AssignArgs>) {
  static const auto codec = json::Record<AssignArgs>("BoardAssignArgs")
                                .field("id", &AssignArgs::id)
                                .field("session", &AssignArgs::session, json::optional);
  return codec;
}

struct EvidenceArgs {
  std::string id;
  Evidence evidence;
};
const json::Record<EvidenceArgs>& json_codec(json::Tag<EvidenceArgs>) {
  static const auto codec = json::Record<EvidenceArgs>("BoardEvidenceArgs")
                                .field("id", &EvidenceArgs::id)
                                .field("evidence", &EvidenceArgs::evidence);
  return codec;
}

Answer<std::vector<BoardItem>> list(const SeatArgs& a, CommandContext& ctx) {
  auto reach = ctx.state<BoardReach>();
  if (!reach || !reach->board) return not_built_yet();
  return board_items_of_seat(*reach->board, a.seat);
}

Answer<std::optional<Seat>> seat_of(const SessionArgs& a, CommandContext& ctx) {
  auto reach = ctx.state<BoardReach>();
  // This handler reads only the sessions, so unlike its neighbours it does not ask for a board.
  if (!reach) return not_built_yet();
  return board_seat_of(*reach, a.session);
}

Answer<BoardItem> add(const SeatWork& a, CommandContext& ctx) {
  auto reach = ctx.state<BoardReach>();
  if (!reach || !reach->board) return not_built_yet();
  return add_work_for_seat(*reach, a);
}

Answer<BoardItem> move(const MoveArgs& a, CommandContext& ctx) {
  auto reach = ctx.state<BoardReach>();
  if (!reach || !reach->board) return not_built_yet();
  return move_board_item(*reach->board, a.id, a.status, a.waiting_on);
}

Answer<BoardItem> assign(const AssignArgs& a, CommandContext& ctx) {
  auto reach = ctx.state<BoardReach>();
  if (!reach || !reach->board) return not_built_yet();
  // Without a session the empty owner is passed on as it is. With one, the session must exist and
  // have a suitable role, or the item is left as it was.
  std::optional<Owner> owner;
  if (a.session) {
    auto made = owner_from_session(*reach, *a.session);
    if (!made) return std::unexpected(made.error());
    owner = std::move(*made);
  }
  return assign_board_item(*reach->board, a.id, std::move(owner));
}

Answer<BoardItem> evidence(const EvidenceArgs& a, CommandContext& ctx) {
  auto reach = ctx.state<BoardReach>();
  if (!reach || !reach->board) return not_built_yet();
  return board_evidence(*reach, a.id, a.evidence);
}

}  // namespace

// The names are what callers use to reach the commands, so they must stay in step with them. The
// four that change the board are marked as blocking work, and evidence may also wait for git; the
// two that only read are added without options.
void register_board_commands(CommandRegistry& commands) {
  commands.add("board_list", list);
  commands.add("board_seat_of", seat_of);
  commands.add("board_add", add, {.work = Work::blocking, .stopped = "adding the work item"});
  commands.add("board_move", move, {.work = Work::blocking, .stopped = "moving the work item"});
  commands.add("board_assign", assign, {.work = Work::blocking, .stopped = "giving the work item"});
  commands.add("board_evidence", evidence, {.work = Work::blocking, .stopped = "recording the evidence"});
}

}  // namespace morvik::ide
