/*
 * Turns the last known focus into sentences for an agent, followed by the focus record. The early
 * answers return before that record is written, so a project outside the scope is not named in the
 * text.
 */
#include "ide/mv_door/person_focus.hpp"

#include <algorithm>
#include <cstdio>

namespace morvik::ide {

std::string describe_person_focus(const Focus& focus, std::span<const Project> scope) {
  if (focus.at == 0) return "The person's window has not said where they are yet.";
  if (focus.project) {
    if (std::ranges::none_of(scope, [&](const Project& p) { return p.name == *focus.project; }))
      return "The person is in another project, not one of yours.";
  }
  const bool plain = focus.mode == "plain";
  std::string answer;
  if (focus.project && plain) {
    answer = "The person is in " + *focus.project +
             ", with the orchestrator set aside: a plain IDE. They are building on their own; do not start anything "
             "new there.";
  } else {
    answer = focus.project ? "The person is in " + *focus.project : "The person has no project open";
    if (focus.room) answer += ", in the " + *focus.room + " room";
    answer += ".";
  }
  if (focus.file)
    answer += " The file open in front of them: " + *focus.file + (focus.root ? " in " + *focus.root : "") + ".";
  // The remainder is the second within the UTC day: 90061 leaves 3661, which prints as 01:01.
  // Hours stay below 24 and minutes below 60, so the text fits the buffer.
  const std::uint64_t seconds = focus.at % 86400;
  char clock[40];
  std::snprintf(clock, sizeof clock, " (As of %02u:%02u UTC.)", static_cast<unsigned>(seconds / 3600),
                static_cast<unsigned>(seconds % 3600 / 60));
  return answer + clock + "\n" + write_focus(focus);
}

}  // namespace morvik::ide
