#pragma once
// Viewer windows: the "View in" launch request and opening a window labelled "viewer-N". What a
// viewer shows (its file, Markdown and preview commands) is filled in by the viewer's own commands.

#include <expected>
#include <string>
#include <variant>
#include <vector>

#include "ide/shell/shell.hpp"

namespace morvik::ide {

struct ViewPath { std::string path; };
struct ViewRefusal { std::string text; };
// None, a path (not examined yet) or a refusal sentence.
using ViewRequest = std::variant<std::monostate, ViewPath, ViewRefusal>;

// Reads a launch's arguments (the program's own path first): only "--view" as the first argument
// after the path asks for a viewer, and then exactly one file must follow.
ViewRequest view_request_from_arguments(const std::vector<std::string>& arguments);

// Opens one viewer window for the request and returns its label ("viewer-1", "viewer-2", … one
// counter per process, taken by every attempt). Main thread only.
std::expected<std::string, std::string> open_viewer_window(shell::Shell& shell, const ViewRequest& request);

// What the running program does with a later start's arguments: without a view request it brings
// the main window forward; with one it opens a viewer. Main thread only; failures are dropped.
void on_second_instance(shell::Shell& shell, const std::vector<std::string>& arguments);

}  // namespace morvik::ide
