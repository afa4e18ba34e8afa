#pragma once
// Reading a style sheet's text the way a browser's parser reads it, keeping where each piece stands:
// the rules (with the at-rules' blocks holding their own rules), each rule's selector as written,
// and each declaration with its name, value, importance and the byte range of its whole text. The
// browser's own object model gives the values but never where they are written; this gives the
// places, so a declaration can be changed exactly where it stands.
//
// Comments, strings, escapes and blocks nested in blocks are passed over as the syntax says; what
// cannot be read as a rule or a declaration is skipped up to the next point where reading can go
// on, as a browser does. Offsets are bytes of the text given.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace morvik::ide {

struct CssDeclaration {
  std::string name;   // as written, e.g. "padding" or "--brand"
  std::string value;  // trimmed, without "!important"
  std::string text;   // the whole declaration as written, from its name through its ";" when it has one
  bool important = false;
  std::size_t start = 0;  // byte offset of `text`
  std::size_t end = 0;    // one past its last byte
};

struct CssRule {
  bool at = false;                           // an at-rule (its prelude begins with "@")
  std::string prelude;                       // the selector list (or the at-rule's prelude) as written, trimmed
  std::vector<CssDeclaration> declarations;  // a style rule's own
  std::vector<CssRule> rules;                // the rules inside an at-rule's block
};

// The rules of a whole style sheet, in the order written.
std::vector<CssRule> read_style_sheet(std::string_view text);

// The declarations of a block's contents (a style attribute's text, say); offsets count from
// `text`'s start.
std::vector<CssDeclaration> read_declarations(std::string_view text);

// A selector as the browser's object model writes it back, near enough to compare: comments gone,
// white space runs made one space, none around ",", ">", "+" and "~".
std::string comparable_selector(std::string_view selector);

}  // namespace morvik::ide
