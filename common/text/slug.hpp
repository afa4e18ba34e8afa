#pragma once
// Slugs for keys and file names. Pure, safe from any thread.

#include <string>
#include <string_view>

namespace morvik::text {

// Lower-case letters and numbers of any script joined by single hyphens, never starting or ending
// with one; possibly empty. Each character is replaced by its own full lower-case mapping; letters
// (Unicode Alphabetic) and numbers (Nd, Nl, No) are kept, every run of anything else becomes one
// hyphen. "Crème Brûlée" gives "crème-brûlée", "v1.2.3" gives "v1-2-3".
std::string slugify(std::string_view text);

}  // namespace morvik::text
