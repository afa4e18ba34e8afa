#include "ide/preview/preview_sweep.hpp"

namespace morvik::ide {

void preview_sweep_round(PreviewRegistry&) {}

void end_previews_of_session(PreviewRegistry&, std::string_view) {}

}  // namespace morvik::ide
