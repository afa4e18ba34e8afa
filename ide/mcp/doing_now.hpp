#pragma once
// What each session was last asked to do, kept in memory by session id for the conduct checks: the
// task's first line and whether its text was carried on, whether it has a task and whether its last
// report said it was done.

#include <map>
#include <string>

namespace morvik::ide {

struct DoingNow {
  std::string line;  // empty when the task was blank
  bool text_carried = false;
  bool has_task = false;
  bool reported_done = false;
  bool operator==(const DoingNow&) const = default;
};

using DoingNowTable = std::map<std::string, DoingNow, std::less<>>;

}  // namespace morvik::ide
