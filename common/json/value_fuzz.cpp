// Feeds arbitrary bytes to the parser, the pull reader and the typed readers on all three roads.
// Whatever the input, nothing may crash; the pull reader passing over the text must take and refuse
// it as the parser does, with the same sentence at the same byte, and give the compact text the
// parsed value writes; and what parses must write out as text that parses to the same text.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/json/compact_text.hpp"
#include "common/json/pull.hpp"
#include "common/json/read.hpp"
#include "common/json/value.hpp"
#include "common/json/write.hpp"

namespace fuzz {

using namespace morvik::json;

enum class Word { one, two, three };
const Words<Word>& json_codec(Tag<Word>) {
  static const Words<Word> codec("Word", {{"one", Word::one}, {"two", Word::two}, {"three", Word::three}});
  return codec;
}

struct Inner {
  std::string name;
  std::optional<std::uint32_t> count;
  std::vector<Word> words;
};
const Record<Inner>& json_codec(Tag<Inner>) {
  static const auto codec = Record<Inner>("Inner")
                                .field("name", &Inner::name)
                                .field("count", &Inner::count, optional)
                                .field("words", &Inner::words, defaulted)
                                .array_form();
  return codec;
}

struct Empty {};
using Choice = std::variant<Empty, Inner, std::int64_t>;
const Union<Choice>& json_codec(Tag<Choice>) {
  static const auto codec = Union<Choice>::internal("Choice", "kind")
                                .unit<Empty>("empty")
                                .fields("inner", Record<Inner>::variant("Choice", "Inner")
                                                     .field("name", &Inner::name)
                                                     .field("words", &Inner::words, defaulted));
  return codec;
}

struct Outer {
  std::vector<Inner> items;
  std::map<Word, double> weights;
  Choice choice;
  std::optional<Choice> also;
  std::uint64_t at = 0;
};
const Record<Outer>& json_codec(Tag<Outer>) {
  static const auto codec = Record<Outer>("Outer")
                                .field("items", &Outer::items, defaulted)
                                .field("weights", &Outer::weights, defaulted)
                                .field("choice", &Outer::choice, defaulted)
                                .field("also", &Outer::also, optional)
                                .field("at", &Outer::at, defaulted)
                                .array_form();
  return codec;
}

}  // namespace fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace morvik::json;
  std::string_view text(reinterpret_cast<const char*>(data), size);

  (void)read_text<fuzz::Outer>(text);
  for (Keys keys : {Keys::keep_repeated, Keys::last_wins}) {
    const Document whole = parse_partial(text, keys);
    Pull pull(text);
    std::string compact;
    const bool pulled = pull.compact_value(compact, keys) && pull.finish();
    if (pulled == whole.has_error()) __builtin_trap();
    if (!pulled && (whole.error() != pull.error() || whole.error_offset() != pull.error_offset())) __builtin_trap();
    if (pulled && compact != compact_text(whole.root(), text)) __builtin_trap();
  }
  {
    // Passing over the text takes and refuses what the parser does, at the same byte, and tells the
    // kind the parser reads.
    const Document whole = parse_partial(text);
    Pull pull(text);
    Kind kind;
    const bool passed = pull.skip(kind) && pull.finish();
    if (passed == whole.has_error()) __builtin_trap();
    if (!passed && (whole.error() != pull.error() || whole.error_offset() != pull.error_offset())) __builtin_trap();
    if (passed && kind != whole.root().kind) __builtin_trap();
  }
  for (Keys keys : {Keys::keep_repeated, Keys::last_wins}) {
    auto doc = parse(text, keys);
    if (!doc) continue;
    (void)read_value<fuzz::Outer>(doc->root());
    (void)read_content<fuzz::Outer>(doc->root());
    for (Layout layout : {Layout::compact, Layout::pretty}) {
      Writer w(layout);
      w.value(doc->root());
      auto again = parse(w.text(), keys);
      if (!again) __builtin_trap();
      Writer w2(layout);
      w2.value(again->root());
      if (w2.text() != w.text()) __builtin_trap();
    }
  }
  return 0;
}
