#include "ide/landing/project_checkpoints.hpp"

#include <algorithm>

namespace morvik::ide {

std::vector<Checkpoint> checkpoints_of_project(const std::filesystem::path& file, std::string_view project) {
  std::vector<Checkpoint> out;
  for (Checkpoint& c : read_checkpoints(file))
    if (c.project == project) out.push_back(std::move(c));
  // Ids of one length order as their numbers do; a longer "c<ms>" id is the later one.
  std::ranges::stable_sort(out, [](const Checkpoint& x, const Checkpoint& y) {
    if (x.at != y.at) return x.at > y.at;
    if (x.id.size() != y.id.size()) return x.id.size() > y.id.size();
    return x.id > y.id;
  });
  return out;
}

std::optional<Checkpoint> find_checkpoint(const std::filesystem::path& file, std::string_view project,
                                          std::string_view id) {
  for (Checkpoint& c : checkpoints_of_project(file, project))
    if (c.id == id) return std::move(c);
  return std::nullopt;
}

}  // namespace morvik::ide
