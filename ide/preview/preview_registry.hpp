#pragma once
// The running previews of the person's applications and where their pictures go, with the slots
// for the notifiers that send `previews-changed` and `preview-picked`. Start-up makes it empty; the
// previews themselves come with the preview feature.

#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "common/sync/poisonable.hpp"

namespace morvik::ide {

struct PreviewRegistry {
  explicit PreviewRegistry(std::filesystem::path pictures_) : pictures(std::move(pictures_)) {}

  const std::filesystem::path pictures;                           // `pictures` in the data folder
  sync::Poisonable<std::map<std::string, std::string>> previews;  // id → the preview's session
  sync::Poisonable<std::function<void()>> previews_changed;
  sync::Poisonable<std::function<void(const nlohmann::ordered_json& picked)>> preview_picked;
};

}  // namespace morvik::ide
