#pragma once
// Which record a line of an agent instruction file presents, however it is dressed: any bullet or
// numbering, emphasis, a character reference, a dash of any kind in the id, a lower-case letter or
// digits of another script. Broader than the ledger's own id grammar on purpose, so that a
// re-dressed line is still seen as presenting its record. Pure; never fails; one pass each.

#include <optional>

#include "engine/core/ledger/unicode.hpp"

namespace morvik::engine::ledger {

// The line with every leading presentation token (indentation, quote and heading marks, bullets of
// any glyph, emphasis, "1." and "2)" numbering) removed, after invisibles are dropped and NFKC.
Text peel_line_structure(TextView text);
// "D-" and the digits as they stand (leading zeros kept) when the line presents a record id as its
// subject; nothing otherwise.
std::optional<Text> look_alike_record_id(TextView line);
// A bold section title ("**Contested**") that presents no id: it ends the span of the record above.
bool is_section_boundary(TextView line);

}  // namespace morvik::engine::ledger
