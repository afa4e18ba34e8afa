#pragma once
// Restarting one installed extension: its program stopped, the change that waited for the restart
// applied when its files are free, the extension read again, registered and started, and the
// sentences of what happened. Also the state of an extension's program as the store shows it.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/clock.hpp"
#include "common/json/fwd.hpp"
#include "extensions-host/extension_host.hpp"
#include "extensions-model/install/pending.hpp"

namespace morvik::extensions {

struct ProgramStateView {
  std::string state;               // "running", "stopped" or "failed"
  std::optional<std::string> why;  // for "failed"
  bool operator==(const ProgramStateView&) const = default;
};

// The program of `installed`: none for an extension without one; running, failed (the host's last
// failure for it) or stopped.
std::optional<ProgramStateView> extension_program_state(ExtensionHost& host, const InstalledExtension& installed);

struct RestartOutcome {
  std::string id;
  std::string name;
  std::optional<Pending> applied;
  std::optional<Pending> still_waits;
  std::optional<ProgramStateView> program;
  bool interrupted = false;
  std::string says;
  bool operator==(const RestartOutcome&) const = default;
};

// Restarts `id`: stopped and its tools taken away; a program still finishing a call is not started
// beside it; otherwise the change that waited is carried out once its folder is free, then the
// extension, switched on, is registered and started. Fails only
// with "{id} is not installed.".
std::expected<RestartOutcome, std::string> restart_extension(const std::shared_ptr<ExtensionHost>& host,
                                                             std::string_view id, const Clock& clock = real_clock());

const json::Record<ProgramStateView>& json_codec(json::Tag<ProgramStateView>);
const json::Record<RestartOutcome>& json_codec(json::Tag<RestartOutcome>);

}  // namespace morvik::extensions
