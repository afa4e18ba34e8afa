#pragma once
// What the person's act by hand would go against: the recorded decisions of a project whose
// positions speak of a subject, read through the brain engine.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/fwd.hpp"

namespace morvik::ide {

class ProjectsStore;

struct HandMatch {
  std::string repository;  // the repository's name as the project records it
  std::string id;
  std::string position;
  std::string by;
};
const json::Record<HandMatch>& json_codec(json::Tag<HandMatch>);

// Whether `subject` stands in `text` as a whole word, both lower-cased in full Unicode: the
// characters around it are absent or not letters, digits, "-" or "_".
bool speaks_of(std::string_view text, std::string_view subject);

// The decisions in force of every repository of `project` (with a brain) whose position speaks of
// `subject` (trimmed; fewer than three characters finds nothing). Fails with the project list's own
// sentence or "There is no project called "{project}".". Blocks while the engine runs.
std::expected<std::vector<HandMatch>, std::string> hand_check(const ProjectsStore* projects, std::string_view project,
                                                              std::string_view subject);

}  // namespace morvik::ide
