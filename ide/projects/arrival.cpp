/*
 * Gives an Arrival its JSON form and turns it into sentences for a person. Both work on the record
 * alone and read nothing from disk. The codec keeps whatever history word it reads, so
 * describe_arrival has to cope with words outside the three known ones.
 */
#include "ide/projects/arrival.hpp"

#include "common/json/read.hpp"

namespace morvik::ide {

const json::Record<Arrival>& json_codec(json::Tag<Arrival>) {
  // Built once, on first use. The order of the fields here is the order of the keys in the written
  // text, so moving a line changes the output.
  static const auto codec = json::Record<Arrival>("Arrival")
                                .field("path", &Arrival::path)
                                .field("name", &Arrival::name)
                                .field("branch", &Arrival::branch, json::optional)
                                .field("hasBrain", &Arrival::has_brain)
                                .field("preview", &Arrival::preview, json::optional)
                                .field("tokens", &Arrival::tokens)
                                .field("leftWorktrees", &Arrival::left_worktrees)
                                .field("remote", &Arrival::remote, json::optional)
                                .field("history", &Arrival::history);
  return codec;
}

std::vector<std::string> describe_arrival(const Arrival& arrival) {
  std::vector<std::string> sentences;
  // Only the exact word "none" means a plain folder, and `branch` is then ignored. Any other word,
  // even an empty or unknown one, is described as a git repository.
  if (arrival.history == k_history_none) {
    sentences.push_back(arrival.path +
                        " is a plain folder with no history: one agent works in it at a time, in the folder itself. "
                        "It can be given a private history later, which lets agents work side by side.");
  } else {
    std::string place = arrival.path + " is a git repository";
    // Within a repository, a missing branch is taken to mean a detached HEAD.
    place += arrival.branch ? " on " + *arrival.branch : std::string(" (detached)");
    if (arrival.history == k_history_private) place += ", with a private history that is never pushed";
    sentences.push_back(place + ".");
  }
  sentences.push_back(arrival.has_brain ? "It has a Morvik brain: every agent there reads its decisions first."
                                        : "It has no Morvik brain yet.");
  if (arrival.preview) sentences.push_back("It can be previewed (" + *arrival.preview + ").");
  if (arrival.tokens) sentences.push_back("It carries design tokens.");
  // Zero is left out altogether; from 1 upwards the same wording serves, hence `worktree(s)`.
  if (arrival.left_worktrees > 0) {
    sentences.push_back(std::to_string(arrival.left_worktrees) +
                        " agent worktree(s) an earlier run left there will be listed again.");
  }
  if (arrival.remote) sentences.push_back("It came from " + *arrival.remote + ".");
  return sentences;
}

}  // namespace morvik::ide
