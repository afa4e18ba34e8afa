#pragma once
// Where agents' work overlaps the person's own edits made since a project's orchestrator was set
// aside.

#include <string>
#include <vector>

#include "ide/continuity/set_aside.hpp"

namespace morvik::ide {

struct MainState;
struct Project;

struct CheckoutOverlapFile {
  std::string path;
};

struct CheckoutOverlap {
  std::string session;  // the session whose work overlaps
  std::string label;
  std::vector<CheckoutOverlapFile> files;
};

// One item per session whose work changes lines the person changed since `marker`, in order.
// Stand-in until the catch-up comparison is built: it finds no overlap.
std::vector<CheckoutOverlap> overlaps_with_checkout(MainState& main, const Project& project,
                                                    const SetAsideMarker& marker);

}  // namespace morvik::ide
