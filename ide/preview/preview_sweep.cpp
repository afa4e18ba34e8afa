#include "ide/preview/preview_sweep.hpp"

namespace morvik::ide {

void preview_sweep_round(MainState&) {}

void end_previews_of_session(MainState&, std::string_view) {}

}  // namespace morvik::ide
