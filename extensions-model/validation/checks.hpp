#pragma once
// The small checks every manifest check shares: identifiers, versioned names, paths inside the
// bundle, and the checks run on each entry of a contribution list (its keys, its `id`, its
// `appears`). Each appends what it finds to the caller's problem list and never stops the checks.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "extensions-model/validation/manifest_problem.hpp"

namespace morvik::json {
struct Value;
}

namespace morvik::extensions {

// 1 to 48 bytes: a lower-case ASCII letter, then lower-case ASCII letters, digits and "-".
bool is_valid_id_part(std::string_view text);
// At most 64 bytes, two or more id parts joined by ".".
bool is_valid_extension_id(std::string_view id);

// The sentences for an id given from outside, which repeat it as a sentence shows it
// (`text::shown_controls`): "\"<id>\" is not an extension's id." and "<id> is not installed.".
std::string not_an_extension_id(std::string_view id);
std::string not_installed(std::string_view id);

// Whose words the versioned-name message ends with: the host's extension interface, or (in the
// desktop program's own copies of the checks) the IDE.
enum class BuiltFor { interface, ide };

// Adds a "versioned-name" problem at `path` when `name` carries a version ("v2", "mk3", "new",
// "latest", … or a trailing number after other words).
void check_versioned_name(std::string_view path, std::string_view name, Problems& problems,
                          BuiltFor built_for = BuiltFor::interface);

// Unicode scalar values in valid UTF-8.
std::size_t character_count(std::string_view text);
// Whether the text is blank after trimming Unicode white space.
bool is_blank(std::string_view text);

// Why a relative path would leave the root it must stay in ("it is empty", "it uses a backslash",
// "it is absolute", "it names a drive", "it names a home folder", "it climbs out with .."), or none.
std::optional<std::string> path_escape_reason(std::string_view path);
// Adds a "scope-escapes" problem at `path` when `value` would leave the bundle.
void check_bundle_path(std::string_view path, std::string_view value, Problems& problems);

// The member `key` of `object` as text: none when absent; a "wrong-type" problem ("`{place}` must be
// words, in quotes.") and none when it is not a string. `prefix` is the object's place.
std::optional<std::string> read_text_field(const json::Value& object, std::string_view key, std::string_view prefix,
                                           Problems& problems);

// One entry of a contribution list at `place`: not an object is one problem and none; otherwise
// each key outside `allowed` and each absent `required` key is a problem, and the object comes
// back for the further checks.
const json::Value* check_manifest_list_entries(const json::Value& entry, std::string_view place,
                                               std::string_view list_words,
                                               const std::vector<std::string_view>& allowed,
                                               const std::vector<std::string_view>& required, Problems& problems);

// The entry's `id`: the identifier when it is text and well formed (also when it is versioned or
// used twice, which add their problems), else none. `seen` holds the ids met in the same list.
std::optional<std::string> check_manifest_item_id(const json::Value& object, std::string_view place,
                                                  std::set<std::string>& seen, Problems& problems,
                                                  BuiltFor built_for = BuiltFor::ide);

// An `appears` member other than the text "always" or "withOrchestrator" is a problem; absence is
// fine.
void read_appears_field(const json::Value& object, std::string_view place, Problems& problems);

// What a door of an action says: open (where it is) or never (why there is none).
enum class DoorKind { open, never };

// Reads the door `key` of the object at `place` (none when absent): {"open": where} or {"never":
// why}, whose words must not be blank; problems are added at the door itself.
std::optional<DoorKind> read_door(const json::Value* door, std::string_view place, std::string_view key,
                                  Problems& problems);

}  // namespace morvik::extensions
