#include "ide/records/record_folders.hpp"

namespace morvik::ide {

void check_record_folders(MainState&, const std::filesystem::path&) {}

}  // namespace morvik::ide
