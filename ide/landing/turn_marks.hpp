#pragma once
// The turn marks of the diff commands: for each agent session, where its current turn began, so a
// step diff can show what the turn changed. Start-up registers one empty table for the run.

#include <map>
#include <string>

#include "common/sync/poisonable.hpp"

namespace morvik::ide {

struct TurnMarks {
  // Session id to the commit its turn began at.
  sync::Poisonable<std::map<std::string, std::string>> by_session;
};

}  // namespace morvik::ide
