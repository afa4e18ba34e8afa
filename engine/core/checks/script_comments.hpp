#pragma once
// A kit script with its comments removed, so that an example written in a comment is never taken
// for one of the script's real imports or data files.

#include <string>
#include <string_view>

namespace morvik::engine {

// Every "/* … */" block (shortest first, across lines) removed, then every "//" to the end of its
// line, except a "//" right after ":" (a URL's scheme separator). Markers inside string literals
// are removed too: the script is not parsed. An unterminated "/*" stays.
std::string strip_script_comments(std::string_view text);

// A script's code with its comments blanked, as the kit's own `codeOnly` does it: one scan that
// knows string, template and regular-expression literals; each character of a comment becomes one
// space and each line feed stays, so lines keep their numbers. A "//" inside a string is kept.
std::string code_only(std::string_view text);

}  // namespace morvik::engine
