#pragma once
// The preview browser factory: what the preview commands make, place and close the preview
// browsers (web views inside the main window) with. Start-up makes one for the run and puts it in
// the main state.

#include <filesystem>
#include <optional>

namespace morvik::ide {

namespace shell {
class Shell;
}

struct PreviewBrowserFactory {
  shell::Shell* shell = nullptr;         // the window shell the browsers live in
  std::filesystem::path profile_folder;  // `preview-browser` in the program's local data folder
  std::optional<int> debugging_port;     // unset: the browsers take no remote debugger
};

}  // namespace morvik::ide
