#pragma once
// Managed state number 1: the diagnostics log with the two files beside it that the diagnostics
// and ideas commands keep (`sent.json`, the marks of sent reports, and `ideas.json`).

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "common/sync/poisonable.hpp"
#include "ide/diagnostics/diagnostics_log.hpp"

namespace morvik::ide {

struct DiagnosticsState {
  explicit DiagnosticsState(std::shared_ptr<DiagnosticsLog> log_)
      : log(std::move(log_)),
        sent_path(log->file().parent_path() / "sent.json"),
        ideas_path(log->file().parent_path() / "ideas.json") {}

  const std::shared_ptr<DiagnosticsLog> log;
  const std::filesystem::path sent_path;
  sync::Poisonable<std::optional<std::string>> sent;  // the marks once read; empty at start
  const std::filesystem::path ideas_path;
  sync::Poisonable<std::monostate> ideas_lock;  // serialises the ideas commands' writes
};

}  // namespace morvik::ide
