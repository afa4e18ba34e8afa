#include "ide/board/file_claims.hpp"

namespace morvik::ide {

void file_claims_round(MainState&) {}

}  // namespace morvik::ide
