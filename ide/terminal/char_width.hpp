#pragma once
// How many terminal columns a character takes: 2 for East Asian Wide and Fullwidth characters,
// 0 for combining marks and format characters (they join the character before them), 1 for the
// rest. Safe from any thread.

namespace morvik::ide {

int char_width(char32_t c);

}  // namespace morvik::ide
