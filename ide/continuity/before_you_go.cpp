/*
 * Sorts copies of the inbox and the board into the parts of the sheet and puts the machine's and
 * the accounts' figures into words. `before_you_go` leads: it moves cards out of its sources, has
 * the board split by `plan_lines` and `not_tonight_lines`, and then lets `meet_the_request` update
 * the away record, the one place here that writes to disk. The two board functions share
 * `will_not_move` and `held`, so an item never appears in both lists. The codecs set the names and
 * the order of the members in the JSON answer.
 */
#include "ide/continuity/before_you_go.hpp"

#include <algorithm>
#include <cstdio>

#include "common/json/read.hpp"
#include "ide/machine/heavy_window.hpp"
#include "ide/wording/away_words.hpp"

namespace morvik::ide {
namespace {

// Works with `is_approval` to place an unanswered card. A kind that neither names, such as
// "error", is left off the sheet and is not counted in `can_wait` either.
bool is_question(std::string_view kind) {
  return kind == "question" || kind == "choice" || kind == "capture" || kind == "stopped";
}

bool is_approval(std::string_view kind) {
  return kind == "landing" || kind == "change" || kind == "overlap" || kind == "action" || kind == "install" ||
         kind == "adopt" || kind == "money" || kind == "publish";
}

// Looks at the status alone, whatever the group. `plan_lines` leaves these items out and
// `not_tonight_lines` takes them in unless they are done, so a status added here moves work from
// one list to the other.
bool will_not_move(ItemStatus status) {
  return status == ItemStatus::needs_you || status == ItemStatus::blocked || status == ItemStatus::stopped ||
         status == ItemStatus::paused;
}

std::string blocked_state(const BoardItem& item) {
  if (!item.waiting_on) return "Blocked";
  if (std::holds_alternative<WaitingOnCard>(*item.waiting_on)) return "Blocked: waits for your answer";
  // Only the plain words are shown and the details are dropped: "Fix src/auth.rs first" becomes
  // "Blocked: Fix first".
  return "Blocked: " + words_and_why(std::get<WaitingOnReason>(*item.waiting_on).reason).words;
}

// Called only for items that `will_not_move` accepts, so the default case stands for blocked, the
// one such status without a case of its own.
std::string not_tonight_state(const BoardItem& item) {
  switch (item.status) {
    case ItemStatus::needs_you:
      return "Waits for your answer";
    case ItemStatus::stopped:
      return "Stopped";
    case ItemStatus::paused:
      return "Paused";
    default:
      return blocked_state(item);
  }
}

WorkLine work_line(const BoardItem& item, std::string state) {
  // The title is split in two: its words become the line's title, and its details go to the end of
  // `why`, after the board id. Moving the words out leaves `title.why` untouched for that later
  // step.
  WordsAndWhy title = words_and_why(item.title);
  WorkLine line{std::move(title.words),
                item.seat.project ? item.seat.project : item.raised_at.project,
                item.owner ? std::optional<std::string>(item.owner->label) : std::nullopt,
                std::move(state),
                std::nullopt,
                {"Board item " + item.id}};
  // Only a wait for a card fills `waits_on_card`; a wait for a reason leaves it empty.
  if (item.waiting_on)
    if (const auto* card = std::get_if<WaitingOnCard>(&*item.waiting_on)) line.waits_on_card = card->card;
  line.why.insert(line.why.end(), title.why.begin(), title.why.end());
  return line;
}

SpendNote spend_note(const MachineSnapshot& machine, const std::vector<UsageReading>& readings) {
  SpendNote note;
  // Both figures must have been read, or neither is shown. The test is for presence, not size, so
  // 0 MB free is told as "0.0 GB".
  note.memory = machine.free_mb && machine.total_mb
                    ? gigabytes(*machine.free_mb) + " of memory free, of " + gigabytes(*machine.total_mb)
                    : "Memory: could not be read on this computer";
  // An unread disk is told apart from a full one, and the floor itself still counts as enough.
  if (!machine.free_disk_mb)
    note.disk = "Disk: could not be read on this computer";
  else if (*machine.free_disk_mb >= k_disk_floor_mb)
    note.disk = gigabytes(*machine.free_disk_mb) + " of disk free";
  else
    note.disk = gigabytes(*machine.free_disk_mb) + " of disk free: too little for a build until some is cleared";
  for (const UsageReading& reading : readings)
    note.accounts.push_back({reading.name,
                             reading.says ? words_and_why(*reading.says).words : "Not known: its app hasn't said",
                             reading.at});
  // Readers of `why` rely on this order: the machine's report first, the plan usage second.
  note.why = {heavy_window_report(machine), plan_usage_text(readings)};
  return note;
}

// Meets an agent's request for the sheet and answers the step-away as the record holds it.
std::optional<away::Away> meet_the_request(const std::filesystem::path& data_folder,
                                           std::vector<std::string>& problems) {
  {
    // The lock covers both the read and the write; otherwise a change kept by another command in
    // between would be overwritten with the older record.
    auto held = step_away_lock().lock();
    if (held) {
      Kept kept = read_away(data_folder);
      kept.asked.reset();
      auto written = write_away(data_folder, kept);
      // The step-away comes from the record just written, so no second read is needed.
      if (written) return std::move(kept.away);
      problems.push_back(std::move(written.error()));
    } else {
      problems.emplace_back(k_step_away_unavailable);
    }
  }
  // Reached when the lock is poisoned or the write failed. The block above has ended, so the lock
  // is no longer held, and the sheet can still show the step-away although the request was not
  // cleared.
  return read_away(data_folder).away;
}

}  // namespace

// Borrows the codec of `PageCards`, so a card looks the same here as in the inbox's own answers.
// The cards are copied for it.
void ShownCardsCodec::write(json::Writer& w, const ShownCards& x) const {
  json_codec(json::Tag<PageCards>{}).write(w, PageCards{x.cards});
}

// Made on the first call and kept until the program ends, so the reference stays valid; the record
// codecs below work the same way.
const ShownCardsCodec& json_codec(json::Tag<ShownCards>) {
  static const ShownCardsCodec codec;
  return codec;
}

const json::Record<WorkLine>& json_codec(json::Tag<WorkLine>) {
  static const auto codec = json::Record<WorkLine>("WorkLine")
                                .field("title", &WorkLine::title)
                                .field("project", &WorkLine::project)
                                .field("who", &WorkLine::who)
                                .field("state", &WorkLine::state)
                                .field("waitsOnCard", &WorkLine::waits_on_card)
                                .field("why", &WorkLine::why);
  return codec;
}

const json::Record<AccountLine>& json_codec(json::Tag<AccountLine>) {
  static const auto codec = json::Record<AccountLine>("AccountLine")
                                .field("name", &AccountLine::name)
                                .field("says", &AccountLine::says)
                                .field("at", &AccountLine::at);
  return codec;
}

const json::Record<SpendNote>& json_codec(json::Tag<SpendNote>) {
  static const auto codec = json::Record<SpendNote>("SpendNote")
                                .field("memory", &SpendNote::memory)
                                .field("disk", &SpendNote::disk)
                                .field("accounts", &SpendNote::accounts)
                                .field("why", &SpendNote::why);
  return codec;
}

// The fields are written in the order they are added, and a test compares that order, so a new
// field belongs where the answer should show it.
const json::Record<BeforeYouGo>& json_codec(json::Tag<BeforeYouGo>) {
  static const auto codec = json::Record<BeforeYouGo>("BeforeYouGo")
                                .field("questions", &BeforeYouGo::questions)
                                .field("approvals", &BeforeYouGo::approvals)
                                .field("canWait", &BeforeYouGo::can_wait)
                                .field("plan", &BeforeYouGo::plan)
                                .field("notTonight", &BeforeYouGo::not_tonight)
                                .field("spend", &BeforeYouGo::spend)
                                .field("setAside", &BeforeYouGo::set_aside)
                                .field("away", &BeforeYouGo::away)
                                .field("problems", &BeforeYouGo::problems);
  return codec;
}

std::string gigabytes(std::uint64_t mb) {
  // Large enough for any amount: the greatest 64-bit number of MB divided by 1024 has 17 digits
  // before the point.
  char text[32];
  // Rounded to one decimal, so 10239 MB, just under ten, also reads "10.0 GB".
  std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(mb) / 1024.0);
  return text;
}

// Whether a running agent holds the item: work in progress goes on only in a session that runs.
bool held(const BoardItem& item, const std::vector<std::string>& live_sessions) {
  // An item without an owner is not held, and neither is one whose owner's session is missing from
  // the list because it no longer runs.
  return item.owner && std::ranges::find(live_sessions, item.owner->session) != live_sessions.end();
}

// Has to stay the counterpart of the first loop in `plan_lines`: work in progress that can move is
// listed there when held and under "not tonight" when not. Changing one condition alone would drop
// items or list them twice.
bool goes_on_unheld(const BoardItem& item, const std::vector<std::string>& live_sessions) {
  return item.group == ItemGroup::working && !will_not_move(item.status) && !held(item, live_sessions);
}

std::vector<WorkLine> plan_lines(const std::vector<BoardItem>& board, const std::vector<std::string>& live_sessions) {
  std::vector<WorkLine> lines;
  // Two passes over the board put work in progress ahead of what is up next, each in board order.
  for (const BoardItem& item : board) {
    if (item.group != ItemGroup::working || will_not_move(item.status) || !held(item, live_sessions)) continue;
    // Any other status in this group reads as "Working", a landed item included.
    const char* state = item.status == ItemStatus::starting  ? "Starting"
                        : item.status == ItemStatus::waiting ? "Waiting for room"
                                                             : "Working";
    lines.push_back(work_line(item, state));
  }
  for (const BoardItem& item : board)
    if (item.group == ItemGroup::next && !will_not_move(item.status)) lines.push_back(work_line(item, "Up next"));
  return lines;
}

std::vector<WorkLine> not_tonight_lines(const std::vector<BoardItem>& board,
                                        const std::vector<std::string>& live_sessions) {
  std::vector<WorkLine> lines;
  for (const BoardItem& item : board) {
    // Done work stays out even when its status still says blocked. Items that are up next need no
    // agent yet, so the second branch looks only at work in progress.
    if (will_not_move(item.status) && item.group != ItemGroup::done)
      lines.push_back(work_line(item, not_tonight_state(item)));
    else if (goes_on_unheld(item, live_sessions))
      lines.push_back(work_line(item, "No agent holds it"));
  }
  return lines;
}

// The sources are taken by value because their cards and lists are moved into the sheet; a caller
// who passes a named object keeps its own copy.
BeforeYouGo before_you_go(BeforeYouGoSources sources) {
  BeforeYouGo sheet;
  for (Stored& card : sources.cards) {
    if (card.answer) continue;
    if (is_question(card.kind)) {
      sheet.questions.cards.push_back(std::move(card));
    } else if (is_approval(card.kind)) {
      // A card carries a cost when it has the text of one: a stored null is read as given, and says
      // that waiting costs nothing.
      if (card.cost.text)
        sheet.approvals.cards.push_back(std::move(card));
      else
        ++sheet.can_wait;
    }
  }
  sheet.plan = plan_lines(sources.board, sources.live_sessions);
  sheet.not_tonight = not_tonight_lines(sources.board, sources.live_sessions);
  sheet.spend = spend_note(sources.machine, sources.readings);
  // The stores' problems have to be in place before the request is met, since that step adds its
  // own line to the end of the same list.
  sheet.problems = std::move(sources.store_problems);
  auto running = meet_the_request(sources.data_folder, sheet.problems);
  // A step-away with `back` set is over and stays in the record only as history, so the sheet
  // leaves it out.
  if (running && !running->back) sheet.away = std::move(running);
  sheet.set_aside = std::move(sources.set_aside);
  return sheet;
}

}  // namespace morvik::ide
