#pragma once
// The words of the kit update check: one report per verdict state, the one-line upgrade banner and
// the lines that name a configured proxy as a factor of what was seen. Each sentence claims only
// what its state's evidence shows: a refusal came from the code host, so it never blames the
// network; a configuration state says nothing was asked; offline claims nothing about the
// repository. Every value from the stamp or the network is made safe and cut before it is shown.

#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/js/js_value.hpp"

namespace morvik::engine {

// The report for a verdict of the install at `root`: several lines, no final line feed.
std::string update_verdict_message(const JsValue& verdict, const std::filesystem::path& root);

// "⬆ Upgrade Zuv Izive: v… → v… available. Run `…`." when the verdict is behind, else empty. The
// command is the package.json script when `root` wires one.
std::string upgrade_banner(const JsValue& verdict, const std::filesystem::path& root);

// Whether the verdict's `proxy` member says the request went through a proxy.
bool request_went_through_proxy(const JsValue* proxy);

// The lines naming a configured proxy as a factor, with or without an answer having come back.
std::vector<std::string> proxy_factor_lines(const JsValue* proxy, bool answered);

}  // namespace morvik::engine
