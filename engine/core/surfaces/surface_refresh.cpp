#include "engine/core/surfaces/surface_refresh.hpp"

namespace morvik::engine {

std::expected<SurfaceRefresh, std::string> refresh_surfaces(const std::filesystem::path& repository,
                                                            std::string_view instant, bool refresh_only,
                                                            const RecordLocks& held) {
  (void)repository;
  if (!held.temp.held() || !held.repository.held()) {
    return std::unexpected(std::string("surface-refresh: the brain lock is not held, so no surface may be written"));
  }
  SurfaceRefresh out;
  out.ledger = governed::open_ledger("surface-refresh", "brain capture", "apply", "json",
                                     nlohmann::json{{"instant", instant}, {"refreshOnly", refresh_only}});
  out.ledger.notes.push_back({{"brainLock", "held"}});
  (void)governed::check_governed_operation_verdicts(out.ledger);
  out.outcome = governed::summarize_governed_write(out.ledger);
  return out;
}

}  // namespace morvik::engine
