#pragma once
// The texts inside agents' prompts, as every transcript reader sees them: pasted-content blocks
// unwrapped, the person's words of a Codex message item, several relayed messages ("[from NAME] …")
// told apart, and the word form in which a typed text is compared with what the agent received.
// Pure, safe from any thread.

#include <string>
#include <string_view>
#include <vector>

#include "common/json/value.hpp"

namespace morvik::ide {

// The text with each complete `<pasted_content …>inner</pasted_content>` block replaced by its inner
// text (line breaks at the inner text's ends dropped), and line breaks dropped at both ends of the
// whole. An unfinished block stays as it was.
std::string unwrap_pasted_content(std::string_view text);

// The `text` of each element of the item's `content` array whose `type` is "text" in any ASCII
// letter case, joined with line feeds; empty when `content` is not an array or holds none.
std::string codex_item_text(const json::Value& item);

// The relayed messages a text holds: consecutive slices that, joined, give the text back. A slice
// starts at each "[from " that opens a line or follows a character that is neither white space nor
// an opening mark, and that has a "] " somewhere after it.
std::vector<std::string_view> split_relayed_messages(std::string_view text);

// The words of the text (separated by runs of Unicode white space) joined by single spaces.
std::string word_form(std::string_view text);

// Whether the character is Unicode white space (the set every transcript rule splits words at).
bool is_transcript_space(char32_t c);

}  // namespace morvik::ide
