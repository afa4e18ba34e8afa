// The care look written out as text for the act "look".
#include <numeric>

#include "common/text/join.hpp"
#include "ide/machine/care_look.hpp"

namespace morvik::ide {
namespace {

// Without a newline `find` gives npos and `substr` keeps the whole text. A carriage return left at
// the end is dropped as well, so "done\r\nmore" gives "done"; no text and empty text both give an
// empty string.
std::string first_line(const std::optional<std::string>& text) {
  if (!text) return "";
  std::string line = text->substr(0, text->find('\n'));
  if (line.ends_with('\r')) line.pop_back();
  return line;
}

std::string mb_or_unknown(const std::optional<std::uint64_t>& mb) {
  return mb ? std::to_string(*mb) + " MB" : std::string("unknown");
}

// `std::accumulate` keeps its sum in the type of the start value, so the 64-bit zero matters: a
// plain 0 would squeeze the sum into an int after each addition. Works for an element type with a
// `bytes` member.
template <class T>
std::uint64_t bytes_of(const std::vector<T>& list) {
  return std::accumulate(list.begin(), list.end(), std::uint64_t{0},
                         [](std::uint64_t sum, const T& x) { return sum + x.bytes; });
}

// Starts with a newline and ends without one, so blocks can be chained after text that does not
// end its own line. "Kept" with a and b gives a newline, "Kept (2):", then "- a" and "- b" on
// lines of their own. An empty list gives nothing, not even the title.
std::string notes(std::string_view title, const std::vector<std::string>& list) {
  if (list.empty()) return "";
  std::string out = "\n" + std::string(title) + " (" + std::to_string(list.size()) + "):\n- ";
  for (std::size_t i = 0; i < list.size(); ++i) out += (i ? "\n- " : "") + list[i];
  return out;
}

}  // namespace

std::string leftover_line(const Leftover& l) { return "- " + leftover_text(l) + "\n"; }

// Builds the text from top to bottom in one string. Each section up to the closing paragraph ends
// its own line, so a section can be left out without disturbing its neighbours.
std::string look_text(const CareLook& look) {
  std::string out;
  if (look.job) {
    const CareJob& j = *look.job;
    // The finish time, not the outcome, decides whether the act is over. A finished act without an
    // outcome still gets its line, with nothing after the colon.
    const bool done = j.finished.has_value();
    out += std::string(done ? "Last act:" : "Under way now:") + " " + j.id + " (" + j.what + ", on " + j.by +
           " word): " +
           (done ? first_line(j.outcome)
                 : std::to_string(j.lines.size()) + " acts so far; machine_care act status for its outcome") +
           "\n";
  }
  out += "Free disk for work: " + mb_or_unknown(look.free_disk_mb) +
         ". Free memory: " + mb_or_unknown(look.free_memory_mb) + ".\n";
  for (const std::string& s : look.unread) out += "Not reached in this look: " + s + ".\n";
  // An unknown free figure gives no warning, as there is nothing to compare. A figure equal to the
  // floor is not below it.
  if (look.free_disk_mb && *look.free_disk_mb < look.floor_mb)
    out += "**Below the build floor (" + std::to_string(look.floor_mb) + " MB).** Clear what follows, largest first.\n";

  // `kind` is matched against the finding's own `kind`, while `target` is the word the reader
  // passes as "what". The views point at string literals, so they outlive the loop.
  struct Group {
    std::string_view kind, title, target;
  };
  for (const Group& g : {Group{"helper", "Stopped helpers' worktrees, every commit on origin", "worktrees"},
                         Group{"release", "Release folders an installed build superseded", "releases"}}) {
    // Findings are gathered per group first because the heading needs their count and total before
    // the first one is listed. Their order in the look is kept.
    std::vector<WorktreeFinding> found;
    for (const WorktreeFinding& f : look.worktrees)
      if (f.kind == g.kind) found.push_back(f);
    if (found.empty()) continue;
    // One unfinished measurement makes the whole sum a lower bound: 300 MB in full and 200 MB cut
    // short are headed "at least 500 MB", while in the list only the second folder carries "at
    // least".
    const bool all_measured = std::ranges::all_of(found, &WorktreeFinding::measured);
    out += std::string(g.title) + ": " + std::to_string(found.size()) + ", " +
           size_text(bytes_of(found), all_measured) + " — machine_care with act clear and what " +
           std::string(g.target) + " (paths to choose some):\n";
    for (const WorktreeFinding& f : found)
      out += "- " + f.path + " (" + size_text(f.bytes, f.measured) + "): " + f.why + "\n";
  }
  if (look.temp_count > 0)
    out += "Morvik's own temp folders, untouched for an hour: " + std::to_string(look.temp_count) + ", " +
           size_text(look.temp_bytes, look.temp_measured) + " — machine_care with act clear and what temp.\n";
  for (const YoursPlace& y : look.yours)
    out += y.label + " (" + y.path.string() + ", " + size_text(y.bytes, y.measured) +
           "): the person's own — never cleared by Morvik; machine_care with act ask and what yours tells them.\n";

  std::vector<Leftover> own, others;
  // Both branches of the conditional name a vector, so `push_back` acts on the chosen one. Order
  // within each half stays as in the look.
  for (const Leftover& l : look.leftovers) (l.morviks ? own : others).push_back(l);
  // Tested before the list, because after an unread look an empty list proves nothing and must not
  // be reported as "nothing".
  if (look.running_unread) {
    out += "Left running: not looked at (" + *look.running_unread + ").\n";
  } else if (!own.empty()) {
    out += "Left running by Morvik's work: " + std::to_string(own.size()) + (own.size() == 1 ? " tree, " : " trees, ") +
           size_text(bytes_of(own), true) +
           " — machine_care with act stop and what leftovers stops them (ids to choose some):\n";
    for (const Leftover& l : own) out += leftover_line(l);
  } else {
    out += "Left running by Morvik's work: nothing.\n";
  }
  if (!others.empty()) {
    out += "Build and preview tools left running that Morvik did not start, " + size_text(bytes_of(others), true) +
           " — only on the person's tap: machine_care with act stop and what others asks them, listing each:\n";
    for (const Leftover& l : others) out += leftover_line(l);
  }

  if (!look.orphans.empty()) {
    out += "Cargo's build cache: " + std::to_string(look.orphans.size()) +
           (look.orphans.size() == 1 ? " entry" : " entries") + " left behind by worktrees that no longer exist, " +
           size_text(bytes_of(look.orphans), true) +
           " in all — made again by the next build that needs it. machine_care with act clear and what build-cache "
           "clears them:\n";
    for (const CacheOrphan& o : look.orphans) {
      out += "- " + o.dir + " (" + size_text(o.bytes, true) + "), from " + text::join(o.workspaces, ", ") + "\n";
    }
  } else {
    out += "Cargo's build cache: nothing left behind by a removed worktree.\n";
  }
  // Both values must be present, since the line dereferences the path as well as the size.
  if (look.npm_cache && look.npm_bytes)
    out += "npm's download cache: " + size_text(*look.npm_bytes, true) + " at " + *look.npm_cache +
           " — the person's, shared with all their projects. Cleared only on their tap: machine_care with act clear "
           "and what npm-cache asks them.\n";
  else
    out += "npm's download cache: not found on this computer.\n";
  out +=
      "The window's screens of ended and quiet helpers: machine_care with act unload and what screens lets go of those "
      "not on screen; each comes back, with its recent output, when opened.\n";
  // Has no newline at its end: each `notes` block below brings its own in front, and when all
  // three lists are empty the text simply stops here.
  out +=
      "Never touched: running or unlanded worktrees and their build caches, anything a live session works in, the "
      "founder's own builds and installs (founder-…), the installed app, the IDE's own windows.";
  out += notes("Kept", look.kept);
  out += notes("Worktrees that stay", look.worktrees_kept);
  out += notes("Left running on purpose", look.running_kept);
  return out;
}

}  // namespace morvik::ide
