#pragma once
// Cleaning an SVG icon before it is shown. The cleaned text is only ever shown as a picture
// (`<img src="data:image/svg+xml;base64,…">`), never put into the page as markup; cleaning is the
// second wall: no script, no event handler, no style sheet and no reference outside the file.

#include <string>
#include <string_view>

namespace morvik::ide {

// Comments, processing instructions and declarations are dropped; script-like elements (script,
// iframe, object, foreignObject, embed, audio, video, style) are dropped with their content; every
// other start tag is rebuilt from the attributes that pass: no `on…` handler, no `javascript:` or
// `vbscript:` value (also when written with character references), `href`/`src` only to a fragment
// of the same file or an inline PNG, JPEG or GIF, and `url(` only to a fragment, never `@import`.
std::string clean_svg(std::string_view text);

}  // namespace morvik::ide
