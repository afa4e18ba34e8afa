#pragma once
// The window shell's own commands ("plugin:<plug-in>|<command>") that the interface uses: window
// buttons and dragging, theme, dialogs, the opener, events from the page and a few facts about the
// program. The capability check has already admitted the call; each command acts on the calling
// window. Commands the capability tables admit but this shell does not carry answer
// "Command <key> is not available in this window shell."

#include <functional>
#include <string>

#include "ide/shell/shell.hpp"

namespace morvik::ide::shell {

struct PluginFacts {
  std::string name;
  std::string version;
  std::string identifier;
  std::string shell_version;
};

class Plugins {
 public:
  // `page_emit` receives events a page emits with "plugin:event|emit"; it answers false for a
  // refused name.
  using PageEmit = std::function<bool(const std::string& name, std::string payload_json)>;
  Plugins(Shell& shell, PluginFacts facts, PageEmit page_emit);

  // Runs on the main thread; answers through the request's responder.
  void handle(InvokeRequest request);

 private:
  Shell& shell_;
  PluginFacts facts_;
  PageEmit page_emit_;
};

}  // namespace morvik::ide::shell
