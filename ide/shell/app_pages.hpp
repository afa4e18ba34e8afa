#pragma once
// Serves the program's own pages from the embedded asset table under the app scheme.

#include "ide/context/config.hpp"
#include "ide/shell/shell.hpp"

namespace morvik::ide::shell {

// The answer to one request of the app origin: "/" stands for "/index.html"; a file that is found
// is decompressed and sent with its media type, and an HTML page also with the content security
// policy carrying the page's script hashes; anything else is 404 with a short text. Reads no disk.
SchemeResponse serve_app_page(const context::AppContext& context, std::string_view path);

// A scheme handler over `serve_app_page`; the context must outlive it.
SchemeHandler app_page_handler(const context::AppContext& context);

}  // namespace morvik::ide::shell
