#pragma once
// The style editor: changes the value of one property of the element a selector picks in a design
// frame, in the repository's own file, where the winning declaration is written, and nowhere else.
// It refuses what it cannot do exactly: a value that is not one value, a property the inspector
// does not show, a declaration not written in exactly one place, a value the browser says the
// property cannot take, a file that no longer holds the declaration where the inspection found it,
// and a place outside the preview's folder.

#include <cstdint>
#include <expected>
#include <string>

#include "common/json/fwd.hpp"
#include "ide/design/style_inspect.hpp"

namespace morvik::ide {

struct StyleEdit {
  std::string property;
  std::string file;
  std::uint32_t line = 0;
  std::string rule;
  std::string before;
  std::string after;
  StyleInspection inspection;
};
const json::Record<StyleEdit>& json_codec(json::Tag<StyleEdit>);

struct StyleEditRequest {
  std::string frame;
  std::string selector;
  std::string property;
  std::string value;
};

// Called once the file is written, with the preview's repository path; the design previews'
// reload. May be empty.
using StyleWritten = std::function<void(const std::string& repository_path)>;

// Changes exactly the declaration's value: every other byte of the file stays as it was, and the
// file is replaced whole (keeping its permission bits), after a check that it still holds the
// declaration at its place, both under one lock for all style edits of the program.
std::expected<StyleEdit, std::string> edit_style(PreviewRegistry& registry, const InspectionLookups& lookups,
                                                 const StyleEditRequest& request, const StyleWritten& written = {});

}  // namespace morvik::ide
