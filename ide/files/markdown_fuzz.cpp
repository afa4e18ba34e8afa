// Renders arbitrary Markdown; the result must never carry a raw script element or a javascript:
// link target.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "ide/files/markdown.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string markdown(reinterpret_cast<const char*>(data), size);
  const std::string html = morvik::ide::render_markdown(markdown, [](std::string_view) { return std::nullopt; });
  if (html.find("<script") != std::string::npos || html.find("href=\"javascript:") != std::string::npos) {
    std::abort();
  }
  return 0;
}
