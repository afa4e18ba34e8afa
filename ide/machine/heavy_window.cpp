/*
 * Turns one MachineSnapshot into a verdict on starting a heavy window, a report in plain lines and
 * a JSON object. heavy_window_fit_note picks the verdict; heavy_window_report opens with it,
 * restates the readings behind it and ends with the JSON from write_machine_snapshot. Nothing is
 * measured here, so the lines and the JSON of one report always describe the same moment. The
 * slot's state is reported but has no part in the verdict: a held slot can stand beside "may start
 * now".
 */
#include "ide/machine/heavy_window.hpp"

#include "common/json/write.hpp"

namespace morvik::ide {
namespace {

// Digits only; the callers' texts supply the unit.
std::string mb(std::uint64_t value) { return std::to_string(value); }

// The separator goes in only once something has been written, so {"a", "b"} gives "a, b" and an
// empty list gives an empty string.
std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : ", ") + item;
  return out;
}

std::string waiting_text(const std::vector<std::string>& waiting) {
  return waiting.empty() ? "nobody is waiting" : "waiting: " + joined(waiting);
}

// Tells the slot's state in one sentence. The unknown and free cases return first, which is what
// makes the plain std::get of SlotHeld below valid: it throws for any other alternative.
std::string slot_line(const SlotState& slot) {
  if (std::holds_alternative<SlotUnknown>(slot))
    return "Compile slot: unknown here — this machine names no slot folder (MORVIK_SLOT_DIR, or slotDir in "
           "machine.json).";
  if (const auto* free = std::get_if<SlotFree>(&slot))
    return "Compile slot: free; " + waiting_text(free->waiting) + ".";
  const auto& held = std::get<SlotHeld>(slot);
  // Zero declared minutes means no lease, so it can never be past one. With 20 declared and 31
  // held the text gains ", past its lease"; at exactly 20 held it does not.
  const bool past = held.minutes_declared != 0 && held.minutes_declared < held.minutes_held;
  std::string note;
  // Staleness is tested first, so a stale slot gets the take-over note and never the one about a
  // missing lease. A slot that is past its lease but not stale gets no note, just the words in the
  // sentence itself.
  if (held.stale)
    note =
        " STALE: more than 15 minutes past its lease with no compiler running, so the slot's next `wait` takes it "
        "over.";
  else if (held.minutes_declared == 0)
    note = " It declared no lease, so it is never taken over.";
  return "Compile slot: held by " + held.holder + " for " + std::to_string(held.minutes_held) + " min of the " +
         std::to_string(held.minutes_declared) + " it declared" + (past ? ", past its lease" : "") + " (" +
         held.command + "); " + waiting_text(held.waiting) + "." + note;
}

// The key is written even when there is no value, so a reader of the JSON can tell a reading that
// failed (null) from a real 0.
void write_optional(json::Writer& w, std::string_view key, const std::optional<std::uint64_t>& value) {
  w.key(key);
  if (value)
    w.number(*value);
  else
    w.null();
}

void write_strings(json::Writer& w, std::string_view key, const std::vector<std::string>& items) {
  w.key(key);
  w.begin_array();
  for (const auto& item : items) w.string(item);
  w.end_array();
}

}  // namespace

// The order of the tests decides which reason is given. Low disk refuses first, even when commit
// headroom is unreadable; an unreadable disk is passed over and does not refuse by itself.
HeavyWindowFit heavy_window_fit_note(const MachineSnapshot& s) {
  if (s.free_disk_mb && *s.free_disk_mb < k_disk_floor_mb)
    return MayNotStart{mb(*s.free_disk_mb) + " MB of disk is free, under the " + mb(k_disk_floor_mb) +
                       " MB a heavy window needs: clear space first"};
  // Without this return the dereference below would be undefined. It yields NotYet and not
  // MayNotStart, as nothing is known to be short.
  if (!s.commit_headroom_mb)
    return NotYet{"commit headroom could not be read on this computer, so whether a heavy window fits cannot be told"};
  const std::uint64_t c = *s.commit_headroom_mb;
  // Exactly 4096 MB passes, since the comparison is strict; 4095 MB does not.
  if (c < k_commit_floor_mb)
    return MayNotStart{"commit headroom is " + mb(c) + " MB, under the " + mb(k_commit_floor_mb) +
                       " MB a heavy window needs: wait, or stop idle sessions"};
  // Reached only with enough headroom, so low free memory can slow a window but not refuse it.
  // With 6000 MB of headroom, 1500 MB free and a mark of 2000 MB the answer is Slower; with no
  // mark, a mark of 0 or unreadable memory it falls through to MayStart.
  if (s.slot_gate_mb && *s.slot_gate_mb != 0 && s.free_mb && *s.free_mb < *s.slot_gate_mb)
    return Slower{"commit headroom is " + mb(c) + " MB, enough; " + mb(*s.free_mb) +
                  " MB of memory is free, under the slot's mark of " + mb(*s.slot_gate_mb) +
                  " MB, so it runs slower (paging), not fail"};
  return MayStart{};
}

void write_machine_snapshot(json::Writer& w, const MachineSnapshot& s) {
  w.begin_object();
  write_optional(w, "freeMb", s.free_mb);
  write_optional(w, "totalMb", s.total_mb);
  write_optional(w, "freeDiskMb", s.free_disk_mb);
  write_optional(w, "commitHeadroomMb", s.commit_headroom_mb);
  w.key("slot");
  w.begin_object();
  // The slot's object has a different shape for each state, and "state" tells which: unknown
  // carries nothing more, free adds the waiting list, held adds the holder's details too. Readers
  // must look at "state" before they expect the other keys.
  if (std::holds_alternative<SlotUnknown>(s.slot)) {
    w.key("state");
    w.string("unknown");
  } else if (const auto* free = std::get_if<SlotFree>(&s.slot)) {
    w.key("state");
    w.string("free");
    write_strings(w, "waiting", free->waiting);
  } else {
    const auto& held = std::get<SlotHeld>(s.slot);
    w.key("state");
    w.string("held");
    w.key("holder");
    w.string(held.holder);
    w.key("command");
    w.string(held.command);
    w.key("minutes_held");
    w.number(held.minutes_held);
    w.key("minutes_declared");
    w.number(held.minutes_declared);
    write_strings(w, "waiting", held.waiting);
    w.key("stale");
    w.boolean(held.stale);
  }
  w.end_object();
  write_optional(w, "slotGateMb", s.slot_gate_mb);
  write_strings(w, "compiles", s.compiles);
  w.end_object();
}

std::string machine_snapshot_json(const MachineSnapshot& s, bool pretty) {
  json::Writer w(pretty ? json::Layout::pretty : json::Layout::compact);
  write_machine_snapshot(w, s);
  return w.take();
}

// The verdict comes from heavy_window_fit_note, while the disk and mark lines below compare the
// same readings again. A changed threshold or comparison has to be changed in both places, or the
// first line will contradict the later ones.
std::string heavy_window_report(const MachineSnapshot& s) {
  std::vector<std::string> lines;
  const HeavyWindowFit fit = heavy_window_fit_note(s);
  if (std::holds_alternative<MayStart>(fit))
    lines.push_back("A heavy window may start now.");
  else if (const auto* slower = std::get_if<Slower>(&fit))
    lines.push_back("A heavy window may start now, slower: " + slower->reason + ".");
  else if (const auto* no = std::get_if<MayNotStart>(&fit))
    lines.push_back("A heavy window may NOT start now: " + no->reason + ".");
  else
    lines.push_back("A heavy window: not yet — " + std::get<NotYet>(fit).reason + ".");
  lines.push_back(s.commit_headroom_mb ? "Commit headroom: " + mb(*s.commit_headroom_mb) +
                                             " MB (the commit limit less what is committed; a heavy window needs " +
                                             mb(k_commit_floor_mb) + " MB)."
                                       : "Commit headroom: could not be read on this computer.");
  // Both figures are needed; if just one was read, the line says memory could not be read.
  lines.push_back(s.free_mb && s.total_mb ? "Memory: " + mb(*s.free_mb) + " MB free of " + mb(*s.total_mb) + " MB."
                                          : "Memory: could not be read on this computer.");
  if (!s.free_disk_mb)
    lines.push_back("Disk: could not be read on this computer.");
  else if (*s.free_disk_mb >= k_disk_floor_mb)
    lines.push_back("Disk: " + mb(*s.free_disk_mb) + " MB free where the worktrees and cargo's build files are.");
  else
    lines.push_back("Disk: " + mb(*s.free_disk_mb) +
                    " MB free where the worktrees and cargo's build files are, under the " + mb(k_disk_floor_mb) +
                    " MB a heavy window needs; free space before compiling.");
  lines.push_back(slot_line(s.slot));
  // No mark at all adds no line, whereas a mark of 0 is reported as off.
  if (s.slot_gate_mb) {
    const std::uint64_t g = *s.slot_gate_mb;
    if (g == 0)
      lines.push_back("The slot's free-memory mark is off.");
    else if (!s.free_mb)
      lines.push_back("The slot's free-memory mark is " + mb(g) +
                      " MB; this computer's memory could not be read to compare.");
    else if (*s.free_mb < g)
      lines.push_back("Under the slot's free-memory mark: " + mb(*s.free_mb) + " MB is free, below its " + mb(g) +
                      " MB. A slow-down warning, not the gate (the gate is commit headroom, " + mb(k_commit_floor_mb) +
                      " MB).");
    else
      lines.push_back("Above the slot's free-memory mark of " + mb(g) + " MB.");
  }
  lines.push_back(s.compiles.empty() ? "Compiling now: nothing." : "Compiling now: " + joined(s.compiles) + ".");
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  // The text ends in a newline and the JSON opens with a brace, so the two meet at "\n{". The
  // machine_snapshot command cuts the report there to keep the lines alone.
  return out + machine_snapshot_json(s, true);
}

}  // namespace morvik::ide
