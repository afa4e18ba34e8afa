#include "common/runtime/detached_work.hpp"

namespace morvik::runtime {

sync::PendingWork& detached_work() {
  static auto* work = new sync::PendingWork;
  return *work;
}

}  // namespace morvik::runtime
