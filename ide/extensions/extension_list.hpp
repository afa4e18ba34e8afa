#pragma once
// The installed extensions as the Extensions room lists them (each with its manifest, the person's
// choices, the skills it enrolled and what of it does not work here), and turning one on or off,
// which keeps every other choice and answers the list made afterwards.

#include <expected>
#include <string>
#include <string_view>

#include "ide/extensions/library_start.hpp"

namespace morvik::ide {

// The list as the interface receives it: a compact JSON array of {manifest, choices, enrolled,
// waits, program}, by id; `program` is null for a pack without one, else {state} "running" or
// "stopped", or "failed" with `why`. `waits` says what of it does not work here: with a host, what
// the host cannot follow or show; without one, what needs the program host and where its panels
// will be. Never fails; no extensions, or a folder that cannot be read, give "[]".
std::string extensions_list_json(const ExtensionsStore& store);

// Stores the on/off choice of `id` through the host: its program stopped, its registrations taken
// away, the choice written whole with every other choice kept, "extension-enabled" or
// "extension-disabled" recorded, and, turned on, its host-run actions registered and its program
// started. Answers the list, or "{id} is not installed.", "the extensions are unavailable", the
// writer's sentence or "{name} is on, but its program did not start: {why}". Without a host, the
// desktop program does the same itself, with no program to stop or start.
std::expected<std::string, std::string> set_extension_enabled(ExtensionsStore& store, std::string_view id,
                                                              bool enabled);

// Removes the installed extension `id` through the host, in the person's name, or, while its folder
// is in use, leaves the removal waiting for the next restart. Without a host, the desktop program
// removes it itself (`remove_without_host`).
std::expected<std::string, std::string> remove_installed_extension(ExtensionsStore& store, std::string_view id);

}  // namespace morvik::ide
