/*
 * Counts the person's writes under the screen's lock, stopping at the maximum instead of wrapping
 * to 0.
 */
#include "ide/sessions/person_typed.hpp"

#include <limits>

namespace morvik::ide {

void note_person_typed(LockedScreen& screen) {
  auto guard = screen.lock();
  if (!guard) return;
  std::uint64_t& writes = (**guard).person_writes;
  if (writes < std::numeric_limits<std::uint64_t>::max()) ++writes;
}

}  // namespace morvik::ide
