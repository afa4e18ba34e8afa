/*
 * Answers an agent's board tool call by choosing a handler from the tool's name and returning the
 * text the agent reads. `run_board_tool` works out the caller's seat once and passes it on in a
 * `Caller`; the seat, or its absence, then decides which items the handler will touch. Handlers
 * check arguments and access before they call the board operation, and the first check that fails
 * returns through `refuse`, so a refused call stops before the board is asked to change. Nothing
 * is kept between calls: board, inbox, sessions and projects are all reached through `BoardReach`.
 */
#include "ide/board/board_tools.hpp"

#include "common/json/read.hpp"
#include "common/json/value.hpp"
#include "common/json/write.hpp"
#include "common/text/unicode.hpp"
#include "ide/agents/session_record.hpp"
#include "ide/board/board_commands.hpp"
#include "ide/board/board_reach.hpp"
#include "ide/inbox/inbox_store.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/sessions/session_registry.hpp"

namespace morvik::ide {
namespace {

using ToolAnswer = std::expected<std::string, std::string>;

// The returned value converts to an expected of whatever success type the caller declares, be it a
// text, an item or void, so one helper serves every refusal here.
std::unexpected<std::string> refuse(std::string text) { return std::unexpected(std::move(text)); }

std::string value_text(const json::Value& value, json::Layout layout) {
  json::Writer writer(layout);
  writer.value(value);
  return writer.take();
}

// Handlers call this directly for optional arguments, where nullopt means "not given", and through
// `required` for the others. For example " h1 " gives "h1", while "  " and the number 3 both give
// nullopt.
std::optional<std::string> text_argument(const json::Value& args, std::string_view key) {
  const json::Value* value = args.find(key);
  if (!value || !value->is_string()) return std::nullopt;
  const std::string_view trimmed = text::trim_white_space(value->string());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// A blank text is refused in the same words as a missing key: {"id":" "} gives "`id` is required."
std::expected<std::string, std::string> required(const json::Value& args, std::string_view key) {
  if (auto text = text_argument(args, key)) return *text;
  return refuse("`" + std::string(key) + "` is required.");
}

// Items pretty-printed as an array, each in its stored form.
std::string items_text(const std::vector<BoardItem>& items) {
  // Two items come out as "[", a newline, the first item, a comma, a newline, the second item, a
  // newline and "]". An empty list gives "[]".
  std::string text = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    std::string line;
    serialize_board_item(items[i], line);
    // `serialize_board_item` writes the stored form, so the text is parsed again to lay it out
    // prettily. If that parse fails, the stored text is shown as it is.
    auto parsed = json::parse(line);
    std::string pretty = parsed ? value_text(parsed->root(), json::Layout::pretty) : line;
    // Each element indented one level.
    std::string indented = "\n  ";
    // JSON strings carry their newlines as escapes, so the newlines met here belong to the layout
    // and indenting after them leaves the values unchanged.
    for (const char c : pretty) {
      indented += c;
      if (c == '\n') indented += "  ";
    }
    // The next element brings its own leading newline, so a comma is enough between elements; the
    // last one gets the newline that puts the bracket on its own line.
    text += indented + (i + 1 < items.size() ? "," : "\n");
  }
  return text + "]";
}

// Answers write this status as one word, while `board_move` takes the spelling of `status_word`,
// "Needs you".
std::string answer_name(ItemStatus status) {
  return status == ItemStatus::needs_you ? "NeedsYou" : std::string(status_word(status));
}

// Lives for one tool call, as it refers to the session instead of copying it. With a seat the
// caller is judged by the board an item is on; without one, by whether the item is given to its
// session.
struct Caller {
  const Session& session;
  std::optional<Seat> seat;
};

// Tests the seat, not the session's role. `board_add` dereferences `caller.seat` on the strength
// of this check, so it has to stay ahead of that use.
std::expected<void, std::string> orchestrator_check(const Caller& caller) {
  if (caller.seat) return {};
  return refuse("Only an orchestrator has a board of its own; an agent reads the work given to it with board_read.");
}

// The gate for every handler that changes an existing item. What it returns is a copy taken before
// the change, which `board_move` relies on to name the former status.
std::expected<BoardItem, std::string> board_item_for_caller(const BoardReach& reach, const Caller& caller,
                                                            const std::string& id) {
  auto item = find_board_item(*reach.board, id);
  if (!item) return refuse("There is no work item " + id + "; board_read lists yours.");
  // A caller with a seat is judged by the seat alone; being the owner counts only without one. If
  // w1 is on Shop's board and given to h1, Shop's orchestrator and h1 pass, and Blog's
  // orchestrator is refused.
  if (caller.seat ? same_seat(item->seat, *caller.seat) : item->owner && item->owner->session == caller.session.id)
    return *item;
  return refuse("Work item " + id + " is not on your board" +
                (caller.session.role == SessionRole::orchestrator ? "" : " nor given to you") +
                ", so it is not yours to change.");
}

// Whether the caller looks after `other`'s project, by the rule every session tool applies.
bool looks_after(const BoardReach& reach, const Caller& caller, const Session& other) {
  // With no projects store, or one that cannot be read, the list stays empty and the scope rule
  // decides from the two sessions alone.
  std::vector<Project> projects;
  if (reach.projects) {
    if (auto listed = reach.projects->projects_snapshot()) projects = std::move(*listed);
  }
  return sessions_share_scope(projects, caller.session, other);
}

// Needs no access check, because it lists just the items selected by the caller's own seat or
// session id.
ToolAnswer board_read(const BoardReach& reach, const Caller& caller) {
  std::vector<BoardItem> items;
  std::string title;
  if (caller.seat) {
    title = "Your board";
    items = board_items_of_seat(*reach.board, *caller.seat);
  } else {
    title = "The work given to you";
    for (BoardItem& item : board_snapshot(*reach.board)) {
      if (item.owner && item.owner->session == caller.session.id) items.push_back(std::move(item));
    }
  }
  if (items.empty()) return title + " is empty.";
  return title + ", " + std::to_string(items.size()) + " item" + (items.size() == 1 ? "" : "s") + ":\n" +
         items_text(items);
}

ToolAnswer board_add(const BoardReach& reach, const Caller& caller, const json::Value& args) {
  if (auto ok = orchestrator_check(caller); !ok) return refuse(ok.error());
  auto title = required(args, "title");
  if (!title) return refuse(title.error());
  // Fetched raw because `work` is an object, not a text. An explicit null passes this test for
  // presence and is refused by `read_value` below instead.
  const json::Value* work_value = args.find("work");
  if (!work_value) return refuse("`work` is required: { \"kind\": \"engine\" }, for one.");
  auto work = json::read_value<WorkKind>(*work_value);
  if (!work) return refuse("`work` is not a kind of work this board knows (" + work.error() + ").");
  const auto repository = text_argument(args, "repository");
  // The parent is looked up on the whole board, not only among the caller's items, so its seat is
  // kept beside its id. An id that is not found refuses the call; the item is not added without
  // its parent.
  std::optional<Parent> parent;
  if (auto parent_id = text_argument(args, "parent")) {
    auto from = find_board_item(*reach.board, *parent_id);
    if (!from) return refuse("There is no work item " + *parent_id + " to come from.");
    parent = Parent{from->seat, from->id};
  }
  auto raised = raised_at_for(reach, *caller.seat, repository, caller.session.id);
  if (!raised) return refuse(raised.error());
  auto added = add_board_item(*reach.board, NewBoardItem{*title, *raised, *caller.seat, std::nullopt, parent, *work});
  if (!added) return refuse(added.error());
  std::string address;
  serialize_address(added->address, address);
  return "On your board as " + added->id + ", up next. It goes to " + address + ".\n" + items_text({*added});
}

// Gives an item to a session or takes it back. Leaving out `session`, or sending it blank, leaves
// `owner` empty, and that is the request to take the item back.
ToolAnswer board_assign(const BoardReach& reach, const Caller& caller, const json::Value& args) {
  if (auto ok = orchestrator_check(caller); !ok) return refuse(ok.error());
  auto id = required(args, "id");
  if (!id) return refuse(id.error());
  auto item = board_item_for_caller(reach, caller, *id);
  if (!item) return refuse(item.error());
  std::optional<Owner> owner;
  if (auto session = text_argument(args, "session")) {
    auto other = find_session(*reach.sessions, *session);
    if (!other) return refuse("There is no session " + *session + "; project_map lists them.");
    // The scope rule needs the whole session, so the lookup comes first; an unknown id and a
    // session of another project therefore get different refusals.
    if (!looks_after(reach, caller, *other)) return refuse("Session " + *session + " belongs to another project.");
    auto made = owner_from_session(reach, *session);
    if (!made) return refuse(made.error());
    owner = std::move(*made);
  }
  auto given = assign_board_item(*reach.board, item->id, owner);
  if (!given) return refuse(given.error());
  if (given->owner) return given->id + " is given to " + given->owner->label + ". Tell them with message_agent.";
  return given->id + " is taken back; no one has it.";
}

// Has no orchestrator check: an agent may move an item given to it, and `board_item_for_caller`
// alone decides.
ToolAnswer board_move(const BoardReach& reach, const Caller& caller, const json::Value& args) {
  auto id = required(args, "id");
  if (!id) return refuse(id.error());
  auto item = board_item_for_caller(reach, caller, *id);
  if (!item) return refuse(item.error());
  auto status_text = required(args, "status");
  if (!status_text) return refuse(status_text.error());
  std::optional<ItemStatus> status;
  // Tries every value from 0 to `investigating`, so a status placed after that one in the enum
  // would not be found. The match is exact: "Needs you" is found, "needs you" is not. "Quiet" is
  // matched here and refused later by `move_board_item`.
  for (int s = 0; s <= static_cast<int>(ItemStatus::investigating); ++s) {
    if (status_word(static_cast<ItemStatus>(s)) == *status_text) status = static_cast<ItemStatus>(s);
  }
  if (!status) {
    return refuse(
        "`status` is one of: Starting, Working, Waiting, Needs you, Blocked, Finished, Landed, Stopped, Paused. An "
        "item is never Quiet: queued is Waiting.");
  }
  // A card takes precedence: when both arguments are given, `waitingOn` is ignored. With neither,
  // `waiting` stays empty.
  std::optional<WaitingOn> waiting;
  if (auto card = text_argument(args, "waitingOnCard"))
    waiting = WaitingOnCard{*card};
  else if (auto reason = text_argument(args, "waitingOn"))
    waiting = WaitingOnReason{*reason};
  auto moved = move_board_item(*reach.board, item->id, *status, waiting);
  if (!moved) return refuse(moved.error());
  return moved->id + " moved from " + answer_name(item->status) + " to " + answer_name(moved->status) + ".";
}

ToolAnswer board_evidence_tool(const BoardReach& reach, const Caller& caller, const json::Value& args) {
  auto id = required(args, "id");
  if (!id) return refuse(id.error());
  auto item = board_item_for_caller(reach, caller, *id);
  if (!item) return refuse(item.error());
  // Copies just the three evidence keys into a new object, with null for an absent one, so that
  // `id` does not reach the typed read. {"id":"w1","pictures":"shots"} becomes
  // {"commit":null,"tests":null,"pictures":"shots"}.
  std::string object = "{";
  for (std::string_view key : {"commit", "tests", "pictures"}) {
    const json::Value* value = args.find(key);
    // The object starts as a single brace, so a size above 1 means a key has been written and a
    // comma is due.
    object += (object.size() > 1 ? ",\"" : "\"") + std::string(key) +
              "\":" + (value ? value_text(*value, json::Layout::compact) : std::string("null"));
  }
  object += "}";
  auto evidence = json::read_text<Evidence>(object);
  if (!evidence) {
    return refuse("The evidence could not be read (" + evidence.error() +
                  "): commit is { \"sha\", \"branch\" }, tests { \"passed\", \"failed\", \"suite\" }, pictures a "
                  "path.");
  }
  // Evidence whose parts are all null reads without error above; it is this operation that refuses
  // it.
  auto recorded = board_evidence(reach, item->id, *evidence);
  if (!recorded) return refuse(recorded.error());
  return recorded->id + " now carries its evidence.\n" + json::write_text(recorded->evidence, json::Layout::pretty);
}

ToolAnswer board_investigate(const BoardReach& reach, const Caller& caller, const json::Value& args) {
  if (auto ok = orchestrator_check(caller); !ok) return refuse(ok.error());
  auto id = required(args, "id");
  if (!id) return refuse(id.error());
  auto item = board_item_for_caller(reach, caller, *id);
  if (!item) return refuse(item.error());
  // Keeps "not given" apart from "given but empty": a missing key or a value that is no array
  // leaves nullopt, while an array without usable texts gives an empty list. ["", 3, " a.md "]
  // gives just "a.md".
  std::optional<std::vector<std::string>> outputs;
  if (const json::Value* value = args.find("outputs"); value && value->is_array()) {
    outputs.emplace();
    for (const json::Value& element : value->elements()) {
      if (!element.is_string()) continue;
      const std::string_view trimmed = text::trim_white_space(element.string());
      if (!trimmed.empty()) outputs->emplace_back(trimmed);
    }
  }
  auto changed = investigate_board_item(*reach.board, item->id, text_argument(args, "findings"), outputs);
  if (!changed) return refuse(changed.error());
  return changed->id + " is an investigation: " + answer_name(changed->status) +
         " until the person picks from its options. Evidence with cites, root causes, options with your "
         "recommendation; then ask them, and record their answer with board_pick.\n" +
         items_text({*changed});
}

// The caller names a card and the words are taken from that card, so an agent cannot supply the
// person's answer itself.
ToolAnswer board_pick(const BoardReach& reach, const Caller& caller, const json::Value& args) {
  if (auto ok = orchestrator_check(caller); !ok) return refuse(ok.error());
  auto id = required(args, "id");
  if (!id) return refuse(id.error());
  auto item = board_item_for_caller(reach, caller, *id);
  if (!item) return refuse(item.error());
  const auto card_id = text_argument(args, "answer");
  if (!card_id) {
    return refuse(
        "`answer` is required: the id (q…) of the card the person answered. A pick is theirs: ask them with "
        "ask_person, then record their answer here.");
  }
  // Without an inbox no card can be found, so any id is refused as unknown.
  const auto card = reach.inbox ? find_inbox_card(*reach.inbox, *card_id) : std::nullopt;
  if (!card) return refuse("There is no card " + *card_id + " in Needs you.");
  // A card without an answer and one with a blank answer both end as an empty text, and are
  // refused alike below.
  const std::string answer = card->answer ? std::string(text::trim_white_space(*card->answer)) : std::string();
  if (answer.empty()) {
    return refuse(*card_id +
                  " has not been answered yet, so there is no pick to record. Wait for the person's answer.");
  }
  // The card's id is stored with the words, as in "q1: the second", so the pick can be traced to
  // its card.
  auto picked = pick_board_item(*reach.board, item->id, *card_id + ": " + answer);
  if (!picked) return refuse(picked.error());
  return picked->id + " is picked by the person (" + *card_id + ": \"" + answer +
         "\"), and up next: plan the build from it.";
}

}  // namespace

// The board is tested once here, and the handlers dereference `reach.board` without testing again.
// Tool names are matched whole, so "board_list" falls through to the last refusal.
ToolAnswer run_board_tool(const BoardReach& reach, const Session& caller_session, std::string_view tool,
                          const json::Value& arguments) {
  if (!reach.board) return refuse(std::string(k_board_unreadable));
  const Caller caller{caller_session, orchestrator_seat_of_session(caller_session)};
  if (tool == "board_read") return board_read(reach, caller);
  if (tool == "board_add") return board_add(reach, caller, arguments);
  if (tool == "board_assign") return board_assign(reach, caller, arguments);
  if (tool == "board_move") return board_move(reach, caller, arguments);
  if (tool == "board_evidence") return board_evidence_tool(reach, caller, arguments);
  if (tool == "board_investigate") return board_investigate(reach, caller, arguments);
  if (tool == "board_pick") return board_pick(reach, caller, arguments);
  return refuse("There is no tool called " + std::string(tool) + ".");
}

}  // namespace morvik::ide
