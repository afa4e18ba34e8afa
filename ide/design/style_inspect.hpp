#pragma once
// The style inspector: for the element a selector picks in a design frame, what twelve chosen
// properties compute to, which declaration of the application's own styles sets each, whether it
// goes through a design token, and whether it is written in exactly one place of the repository's
// files, so that it can be changed there.
//
// The preview pages are WebKitGTK views whose DevTools host carries no style domain, so the page
// itself is asked which rules match the element and its ancestors and for its style sheets' texts,
// and this program reads those texts with its own CSS reader to know where each declaration stands
// (the page's object model gives values, never places). The same inspection runs on any page that
// evaluates scripts, so headless Chromium answers it the same way.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/json/fwd.hpp"
#include "ide/design/css_source.hpp"
#include "ide/look/look_config.hpp"

namespace morvik::ide {

class PreviewRegistry;

// Where a declaration is written: a file relative to the preview's folder, with forward slashes,
// the byte range of the declaration's whole text, and the 1-based line of its start.
struct DeclarationPlace {
  std::string path;
  std::size_t start = 0;
  std::size_t end = 0;
  std::uint32_t line = 1;
};

struct StyleRow {
  std::string property;
  std::string value;  // computed in the page
  std::optional<std::string> declared;
  std::optional<std::string> declared_value;
  std::optional<std::string> rule;
  bool inherited = false;
  std::optional<std::string> file;
  std::optional<std::uint32_t> line;
  std::optional<std::string> var;
  std::optional<std::string> token;
  bool exact = false;
  std::optional<std::string> why_not;
};
const json::Record<StyleRow>& json_codec(json::Tag<StyleRow>);

struct StyleInspection {
  std::string frame;
  std::string preview;
  std::string repository;
  std::string repository_path;
  std::optional<std::string> project;
  std::string selector;
  std::string tag;
  Size size;
  std::vector<StyleRow> rows;
  std::vector<std::optional<DeclarationPlace>> places;  // one per row; never written
};
const json::Record<StyleInspection>& json_codec(json::Tag<StyleInspection>);

// A design token as the inspector names it: its name and its custom property.
struct TokenVar {
  std::string name;
  std::string var;
};

// What the inspection asks of the projects and the tokens; either may be empty.
struct InspectionLookups {
  // The name of the first project holding the repository path.
  std::function<std::optional<std::string>(const std::string& repository_path)> project_of;
  std::function<std::vector<TokenVar>(const std::string& project)> tokens_of;
};

// The twelve inspected properties, in the rows' order.
const std::vector<std::string>& inspected_properties();

// Whether a declaration of `name` counts for the inspected `property` (itself, or one of the
// longhands or shorthands that set it).
bool declaration_counts_for(std::string_view property, std::string_view name);

// Inspects `selector` in the frame `frame`. Fails with "There is no frame {frame}.", "The preview is
// gone.", the page handle's sentence, the page's own refusal of the probe, or "Nothing on the page
// matches {selector} at this size."; what goes wrong for one row becomes its `whyNot`.
std::expected<StyleInspection, std::string> inspect_style(PreviewRegistry& registry, const InspectionLookups& lookups,
                                                          const std::string& frame, const std::string& selector);

// Where the declaration `declared` (starting at byte `offset` of the sheet's text `sheet_text`) of
// the rule `selector` is written in the repository files of `folder`, or the sentence saying why
// there is no one place. `source_url` is the sheet's address (its sourceURL comment, else its own
// address, else the page's); an address whose path leads outside `folder` is refused.
std::expected<DeclarationPlace, std::string> locate_declaration(const std::filesystem::path& folder,
                                                                std::string_view sheet_text,
                                                                const std::optional<std::string>& source_url,
                                                                const CssDeclaration& declared, std::size_t offset,
                                                                std::string_view selector);

// The files of `folder` that may hold styles, as git lists them (tracked and untracked, ignored
// ones left out), relative, in git's order: js, ts, css, htm, mjs, cjs, jsx, tsx, vue, scss, sass,
// less, html and svelte files under 2,000,000 bytes, none under node_modules/ or tools/brain/.
std::vector<std::string> list_style_sources(const std::filesystem::path& folder);

// The sentence of a sheet whose address leads outside the repository.
std::string outside_sheet_sentence(std::string_view path);

}  // namespace morvik::ide
