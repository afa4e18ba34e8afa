/*
 * Holds two process-wide paths behind pointer-returning readers; the folder is set first and the
 * record file second, so seeing one filled does not prove the other is.
 */
#include "ide/kit/kit_paths.hpp"

#include "common/sync/once_slot.hpp"

namespace morvik::ide {
namespace {

sync::OnceSlot<std::filesystem::path> g_kit_folder;
sync::OnceSlot<std::filesystem::path> g_kit_in_use;

}  // namespace

void offer_kit_paths(std::filesystem::path kit, std::filesystem::path in_use) {
  g_kit_folder.set(std::move(kit));
  g_kit_in_use.set(std::move(in_use));
}

const std::filesystem::path* kit_folder() { return g_kit_folder.get(); }
const std::filesystem::path* kit_in_use_file() { return g_kit_in_use.get(); }

}  // namespace morvik::ide
