#include "ide/continuity/checkout_overlaps.hpp"

namespace morvik::ide {

std::vector<CheckoutOverlap> overlaps_with_checkout(MainState&, const Project&, const SetAsideMarker&) { return {}; }

}  // namespace morvik::ide
