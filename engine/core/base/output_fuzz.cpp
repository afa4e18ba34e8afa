// libFuzzer target for the output policy: any bytes, any profile, any bound. Besides crashes and
// sanitizer findings it checks the promises a caller relies on: the result is UTF-8, holds no
// control or invisible character, respects the bound, and (for one-line profiles) is one trimmed
// line with no doubled spaces and no structure character left to open Markdown.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/text/utf8.hpp"
#include "engine/core/base/output.hpp"
#include "engine/core/js/js_text.hpp"

using namespace morvik::engine;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

void check_output(const std::string& out, const OutputProfile& profile, std::optional<std::size_t> bound) {
  check(morvik::text::is_valid_utf8(out));
  check(js_trim(out).size() == out.size());
  if (bound) check(utf16_length(out) <= *bound + 1);
  char32_t previous = 0;
  for (std::size_t i = 0; i < out.size();) {
    const morvik::text::Utf8Char d = morvik::text::decode_utf8_at(out, i);
    const char32_t c = d.value;
    i += d.length;
    check(c >= 0x20 && !(c >= 0x7F && c <= 0x9F) && c != 0x2028 && c != 0x2029 && c != 0x2800);
    const bool joiner = c == 0x200C || c == 0x200D;
    check(!is_default_ignorable_or_format(c) || (joiner && profile.zwj == JoinerRule::contextual));
    if (profile.collapse) {
      check(!is_js_whitespace(c) || c == ' ');
      check(!(c == ' ' && previous == ' '));
    }
    if (profile.apparatus == Apparatus::fullwidth)
      check(std::u32string_view(U"<>`|*#[]").find(c) == std::u32string_view::npos);
    if (profile.apparatus == Apparatus::escape) check(c != '<' && c != '>' && c != '|');
    if (profile.quotes) check(c != 0x201C && c != 0x201D);
    previous = c;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  static const OutputProfile* const all[] = {&profiles::label, &profiles::surface, &profiles::capture, &profiles::prose,
                                             &profiles::machine};
  const OutputProfile& profile = *all[data[0] % 5];
  std::optional<std::size_t> bound;
  if (data[1] & 0x80) bound = data[1] & 0x7F;
  const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);

  const std::string out = escape_human_text(text, profile, bound);
  check_output(out, profile, bound);
  // The one-line profiles that drop joiners are idempotent: escaping twice changes nothing more.
  if (!bound && profile.zwj == JoinerRule::drop) check(escape_human_text(out, profile) == out);
  return 0;
}
