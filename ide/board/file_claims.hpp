#pragma once
// One round of the file-claims check, which looks for two agents claiming one file and tells the
// project's orchestrator. Until agents claim files there is nothing to compare, so a round does
// nothing.

namespace morvik::ide {

struct MainState;

void file_claims_round(MainState& main);

}  // namespace morvik::ide
