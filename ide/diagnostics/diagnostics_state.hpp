#pragma once
// Managed state number 1: the diagnostics log with the two files beside it that the diagnostics
// and ideas commands keep (`sent.json`, the marks of sent reports, and `ideas.json`), the report
// the person last prepared, and where reports are sent.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "common/sync/poisonable.hpp"
#include "ide/diagnostics/diagnostics_log.hpp"
#include "ide/diagnostics/diagnostics_report.hpp"
#include "ide/diagnostics/diagnostics_upload.hpp"
#include "ide/shell/shell.hpp"

namespace morvik::ide {

struct DiagnosticsState {
  explicit DiagnosticsState(std::shared_ptr<DiagnosticsLog> log_)
      : log(std::move(log_)),
        sent_path(log->file().parent_path() / "sent.json"),
        ideas_path(log->file().parent_path() / "ideas.json") {}

  const std::shared_ptr<DiagnosticsLog> log;
  const std::filesystem::path sent_path;
  std::mutex marks_lock;  // serialises the read-and-rewrite of `sent.json`
  const std::filesystem::path ideas_path;
  sync::Poisonable<std::monostate> ideas_lock;  // serialises the ideas commands' writes
  // The report `diagnostics_prepare` made last; held only to copy or empty it.
  sync::Poisonable<std::optional<DiagnosticsReport>> held;
  // Fixed before the state is shared.
  UploadSettings upload{std::string(built_update_check_address())};
};

// What the window lends the diagnostics commands; the wiring registers it.
struct DiagnosticsWindow {
  // Shows the save dialog on `window` and waits until the person closes it: the chosen path, or
  // none when cancelled. Called from a worker thread, never the main one.
  std::function<std::optional<std::string>(std::string_view window, const shell::SaveDialog& dialog)> ask_save_path;
  std::optional<std::string> engine_version;  // the browser engine's version
};

}  // namespace morvik::ide
