/*
 * Turns the JSON text of design tokens into CSS custom properties and changes single values inside
 * that text. parse_tokens reads the document and collect walks its groups, handing the key path
 * and the inherited type down, so that a token leaves with its dotted name, variable name and CSS.
 * tokens_stylesheet joins the list into one :root rule, and write_tokens_css puts it on disk only
 * when tokens_css_state finds it out of step or missing. set_token_value works apart from that
 * list: locate_json_value gives it the byte range of the old value, and only those bytes are
 * replaced.
 */
#include "ide/design/design_tokens.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "common/fs/read_file.hpp"
#include "common/fs/write_atomic.hpp"
#include "common/json/read.hpp"
#include "common/json/value.hpp"
#include "common/json/write.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"

namespace morvik::ide {

namespace sfs = std::filesystem;

const json::Record<DesignToken>& json_codec(json::Tag<DesignToken>) {
  static const auto codec = json::record<DesignToken>("DesignToken")
                                .field("name", &DesignToken::name)
                                .field("var", &DesignToken::var)
                                .field("kind", &DesignToken::kind)
                                .field("css", &DesignToken::css)
                                .field("description", &DesignToken::description);
  return codec;
}

namespace {

constexpr std::string_view k_file = "design/tokens.json";

std::string shortest(double d) {
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d);
  return ec == std::errc() ? std::string(buffer, end) : std::string("0");
}

// Whole numbers lose their fraction, so 16.0 and 16 both give "16"; other values go through
// shortest. A value that is not a number gives none.
std::optional<std::string> number_css(const json::Value& v) {
  switch (v.kind) {
    case json::Kind::unsigned_integer:
      // Unsigned values beyond the signed 64-bit range are held at its maximum, which keeps them
      // level with the floating branch below.
      if (v.unsigned_value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return std::to_string(std::numeric_limits<std::int64_t>::max());
      return std::to_string(v.unsigned_value);
    case json::Kind::negative_integer:
      return std::to_string(v.negative_value);
    case json::Kind::floating: {
      const double d = v.float_value;
      if (std::isfinite(d) && std::trunc(d) == d) {
        // Both bounds come before the cast because converting a double outside the int64 range is
        // undefined. The literal is 2^63, one above the largest int64, hence >= and not >.
        if (d >= 9.2233720368547758e18) return std::to_string(std::numeric_limits<std::int64_t>::max());
        if (d <= -9.2233720368547758e18) return std::to_string(std::numeric_limits<std::int64_t>::min());
        return std::to_string(static_cast<std::int64_t>(d));
      }
      return shortest(d);
    }
    default:
      return std::nullopt;
  }
}

// Callers check is_number() first: any kind but the two integer ones is read from float_value,
// whatever it holds.
double number_of(const json::Value& v) {
  switch (v.kind) {
    case json::Kind::unsigned_integer:
      return static_cast<double>(v.unsigned_value);
    case json::Kind::negative_integer:
      return static_cast<double>(v.negative_value);
    default:
      return v.float_value;
  }
}

// Copies the value's own bytes, so `text` must be the very text `v` was parsed from; the offsets
// mean nothing in another.
std::string compact(const json::Value& v, std::string_view text) {
  return std::string(text.substr(v.begin, v.end - v.begin));
}

// What one walk shares across its recursion. `text` is a view, so the caller's text has to outlive
// the walk.
struct Walk {
  std::string_view text;
  std::vector<DesignToken> tokens;
};

// Depth first, in document order. `path` is one shared stack of keys, pushed before a child is
// entered and popped after it, while the type is a copy for each level, so a group's "$type"
// reaches its descendants but not its siblings.
std::expected<void, std::string> collect(Walk& walk, const json::Value& object, std::vector<std::string>& path,
                                         const std::optional<std::string>& inherited) {
  std::optional<std::string> type = inherited;
  if (const json::Value* t = object.find("$type"); t && t->is_string()) type = std::string(t->string());
  // An object with "$value" is a token and a leaf: the return below means that its other members
  // are not searched for more tokens.
  if (const json::Value* value = object.find("$value")) {
    DesignToken token;
    // The path ["color", "brand"] becomes "color.brand", the form split_name takes apart again.
    for (std::size_t i = 0; i < path.size(); ++i) token.name += (i ? "." : "") + path[i];
    token.var = token_variable_name(path);
    auto css = token_css_value(*value, type);
    if (!css) return std::unexpected(token.name + "'s value cannot be written as CSS: " + compact(*value, walk.text));
    token.css = std::move(*css);
    token.kind = type;
    if (const json::Value* d = object.find("$description"); d && d->is_string())
      token.description = std::string(d->string());
    walk.tokens.push_back(std::move(token));
    return {};
  }
  for (const json::Member& m : object.object_members()) {
    // Keys with "$" describe the group itself, and a member that is no object, such as "note":
    // "text", can hold no token; both are passed over without an error.
    if (m.key.starts_with("$") || !m.value.is_object()) continue;
    path.emplace_back(m.key);
    auto done = collect(walk, m.value, path, type);
    // Popped before the result is looked at, so the path is level again on failure as well as on
    // success.
    path.pop_back();
    if (!done) return done;
  }
  return {};
}

// Where a UTF-8 check of `bytes` fails, in the words the scanner's callers have always read: the
// first bad sequence's length and where it starts, or that the bytes end inside a sequence.
std::optional<std::string> utf8_fault(std::string_view bytes) {
  const std::size_t at = text::valid_utf8_prefix(bytes);
  if (at == bytes.size()) return std::nullopt;
  const std::size_t length = text::decode_utf8_at(bytes, at).length;
  const auto lead = static_cast<unsigned char>(bytes[at]);
  // A lead byte from C2 to F4 can open a longer sequence, so when the bad bytes run to the very
  // end the text was cut short there; other cases are plainly invalid.
  if (at + length == bytes.size() && lead >= 0xC2 && lead <= 0xF4)
    return "incomplete utf-8 byte sequence from index " + std::to_string(at);
  return "invalid utf-8 sequence of " + std::to_string(length) + " bytes from index " + std::to_string(at);
}

// The four characters JSON allows as white space between its parts, and no others.
bool is_scanner_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The string that begins at `at` (a double quote) and where it ends, just after its closing quote.
std::expected<std::pair<std::string, std::size_t>, std::string> scan_string(std::string_view text, std::size_t at) {
  // A backslash takes the byte after it along, so an escaped quote does not end the string. That
  // step of two can pass the end of the text, which is why the check below is >= and not ==.
  std::size_t i = at + 1;
  while (i < text.size() && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
  if (i >= text.size()) return std::unexpected(std::string("a string is not closed"));
  // The slice keeps both quotes, which makes it a whole JSON document that the parser can decode,
  // escapes included. UTF-8 is checked first so that a bad byte is reported in utf8_fault's words,
  // counted from the opening quote.
  const std::string_view bytes = text.substr(at, i + 1 - at);
  if (auto fault = utf8_fault(bytes)) return std::unexpected(std::move(*fault));
  auto read = json::parse(bytes);
  if (!read) return std::unexpected(std::move(read.error()));
  return std::pair{std::string(read->root().string()), i + 1};
}

// The number must use up the whole text: "1e3" passes, "16px" stops at the "p" and fails, and a
// value too large for a double fails too. The sign is taken off first because from_chars does not
// accept a leading "+".
bool reads_as_float(std::string_view s) {
  if (s.empty()) return false;
  std::string lower(s);
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  std::string_view body = lower;
  if (body.front() == '+' || body.front() == '-') body.remove_prefix(1);
  if (body == "inf" || body == "infinity" || body == "nan") return true;
  double d = 0;
  const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), d);
  return ec == std::errc() && end == body.data() + body.size() && !body.empty() && body.front() != 'i' &&
         body.front() != 'n';
}

// The result carries its own quotes and escapes, ready to stand in the file as a value.
std::string json_string(std::string_view s) { return json::write_text(std::string(s)); }

// "color.brand" gives "color" and "brand". The part after the last dot is always added, so an
// empty name still gives one empty key.
std::vector<std::string> split_name(std::string_view name) {
  std::vector<std::string> keys;
  std::size_t start = 0;
  for (std::size_t dot = name.find('.'); dot != std::string_view::npos; dot = name.find('.', start)) {
    keys.emplace_back(name.substr(start, dot - start));
    start = dot + 1;
  }
  keys.emplace_back(name.substr(start));
  return keys;
}

// Drops a CR only when an LF follows it; a lone CR stays and still counts as a difference.
std::string lf_only(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return out;
}

}  // namespace

// Walks without recursion, keeping `keys` as the path of the value being read. Whenever a value
// begins, `keys` holds one entry for each open container: the member's key in an object, the
// decimal index in an array. Each finished value is compared with `path`, and a later match
// replaces an earlier one.
std::expected<std::optional<JsonRange>, std::string> locate_json_value(std::string_view text,
                                                                       const std::vector<std::string>& path) {
  enum class Open { object, array };
  struct Container {
    Open kind;
    std::size_t begin;
    std::size_t index;
  };
  std::vector<Container> open;  // a stack of our own: a deeply nested file must not exhaust the thread's
  std::vector<std::string> keys;
  std::optional<JsonRange> found;
  std::size_t pos = 0;
  const auto skip_space = [&] {
    while (pos < text.size() && is_scanner_space(text[pos])) ++pos;
  };
  const auto at_byte = [&](std::string_view expected) {
    return std::unexpected("expected " + std::string(expected) + " at byte " + std::to_string(pos));
  };
  // Reads one member's key and the colon after it; `pos` stands where the key must begin.
  const auto read_key = [&]() -> std::expected<void, std::string> {
    if (pos >= text.size() || text[pos] != '"') return at_byte("a string");
    auto key = scan_string(text, pos);
    if (!key) return std::unexpected(std::move(key.error()));
    keys.push_back(std::move(key->first));
    pos = key->second;
    skip_space();
    if (pos >= text.size() || text[pos] != ':') return at_byte("':'");
    ++pos;
    return {};
  };
  for (;;) {
    // A value begins here.
    skip_space();
    if (pos >= text.size()) return std::unexpected(std::string("the text ends early"));
    std::size_t begin = pos;
    bool ended = true;
    if (text[pos] == '{' || text[pos] == '[') {
      const bool object = text[pos] == '{';
      ++pos;
      skip_space();
      // An empty container is finished at once and is not pushed, so no key is added for it
      // either.
      if (pos < text.size() && text[pos] == (object ? '}' : ']')) {
        ++pos;
      } else {
        open.push_back({object ? Open::object : Open::array, begin, 0});
        ended = false;
        if (!object) {
          keys.emplace_back("0");
        } else if (auto key = read_key(); !key) {
          return std::unexpected(std::move(key.error()));
        }
      }
    } else if (text[pos] == '"') {
      auto string = scan_string(text, pos);
      if (!string) return std::unexpected(std::move(string.error()));
      pos = string->second;
    } else {
      // Numbers, true, false and null are not checked here: the value is whatever stands before
      // the next space, comma or closing bracket.
      while (pos < text.size() && !is_scanner_space(text[pos]) && text[pos] != ',' && text[pos] != ']' &&
             text[pos] != '}')
        ++pos;
    }
    // Values end here, and with them every container they close.
    while (ended) {
      // A container gets here too, after its closing bracket, with `begin` set back to where it
      // opened; that is how a whole object or list can be found.
      if (keys == path) found = JsonRange{begin, pos};
      if (open.empty()) return found;  // nothing after the top value is looked at
      skip_space();
      Container& container = open.back();
      const bool object = container.kind == Open::object;
      if (pos < text.size() && text[pos] == ',') {
        ++pos;
        // The old key goes before the next one is read, which keeps one key per open container.
        if (object) {
          keys.pop_back();
          skip_space();
          if (auto key = read_key(); !key) return std::unexpected(std::move(key.error()));
        } else {
          // In [7, 8] the comma moves the index from 0 to 1, so 8 is compared under the key "1".
          keys.back() = std::to_string(++container.index);
        }
        ended = false;
      } else if (pos < text.size() && text[pos] == (object ? '}' : ']')) {
        ++pos;
        keys.pop_back();
        // `begin` must be taken before pop_back, which ends the life of the container the
        // reference points at.
        begin = container.begin;
        open.pop_back();
      } else {
        return at_byte(object ? "',' or '}'" : "',' or ']'");
      }
    }
  }
}

std::string token_variable_name(const std::vector<std::string>& path) {
  std::string out = "--";
  for (std::size_t k = 0; k < path.size(); ++k) {
    if (k) out += '-';
    for (std::size_t i = 0; i < path[k].size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(path[k][i]);
      // A character of several bytes counts once: its first byte gives the "-" and the
      // continuation bytes are skipped, so "é" becomes one "-" and not two.
      if (text::is_utf8_continuation(c)) continue;
      const bool plain =
          (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
      out += plain ? static_cast<char>(c) : '-';
    }
  }
  return out;
}

// The order of the checks decides the form. Numbers and strings stand alone, lists depend on
// `type`, and an object is read as a number with a unit before it is tried as a colour.
std::optional<std::string> token_css_value(const json::Value& value, const std::optional<std::string>& type) {
  if (value.is_number()) return number_css(value);
  if (value.is_string()) {
    // "{color.brand}" is a reference to another token. It becomes var(--color-brand) through the
    // same function that names the declarations, so both spell the property alike; whether such a
    // token exists is not looked up. Only the outer white space is trimmed.
    const std::string_view trimmed = text::trim_white_space(value.string());
    if (trimmed.size() >= 2 && trimmed.front() == '{' && trimmed.back() == '}')
      return "var(" + token_variable_name(split_name(trimmed.substr(1, trimmed.size() - 2))) + ")";
    return std::string(trimmed);
  }
  if (value.is_array()) {
    std::string out;
    const auto elements = value.elements();
    if (type == "cubicBezier") {
      for (std::size_t i = 0; i < elements.size(); ++i) {
        auto n = number_css(elements[i]);
        if (!elements[i].is_number() || !n) return std::nullopt;
        out += (i ? ", " : "") + *n;
      }
      return "cubic-bezier(" + out + ")";
    }
    // Other lists must hold strings only, as font families do. A name with a space gets quotes, so
    // Helvetica Neue is written "Helvetica Neue" while sans-serif stays bare and keeps its meaning
    // as a keyword.
    for (std::size_t i = 0; i < elements.size(); ++i) {
      if (!elements[i].is_string()) return std::nullopt;
      const std::string_view s = elements[i].string();
      out += (i ? ", " : "") + (s.find(' ') != std::string_view::npos ? "\"" + std::string(s) + "\"" : std::string(s));
    }
    return out;
  }
  if (value.is_object()) {
    // { "value": 16.0, "unit": "px" } gives "16px". number_css can be dereferenced here because
    // the number has already passed is_number().
    if (const json::Value* unit = value.find("unit")) {
      const json::Value* number = value.find("value");
      if (!number || !number->is_number() || !unit->is_string()) return std::nullopt;
      return *number_css(*number) + std::string(unit->string());
    }
    if (const json::Value* space = value.find("colorSpace")) {
      double alpha = 1;
      // An alpha that is absent or not a number counts as fully opaque.
      if (const json::Value* a = value.find("alpha"); a && a->is_number()) alpha = number_of(*a);
      // The hex is used only for an opaque colour, since it would lose the alpha; with alpha 0.5
      // the components are used instead.
      if (const json::Value* hex = value.find("hex"); hex && hex->is_string() && alpha >= 1)
        return std::string(hex->string());
      const json::Value* components = value.find("components");
      if (!components || !components->is_array() || components->elements().size() < 3 || !space->is_string())
        return std::nullopt;
      double c[3];
      for (int i = 0; i < 3; ++i) {
        if (!components->elements()[i].is_number()) return std::nullopt;
        c[i] = number_of(components->elements()[i]);
      }
      // Only the first three components are written, yet a further one that is not a number still
      // refuses the colour.
      for (const auto& e : components->elements())
        if (!e.is_number()) return std::nullopt;
      const std::string alpha_part = alpha < 1 ? " / " + shortest(alpha) : std::string();
      // srgb components are scaled from 0..1 to 0..255 and rounded: 0.5 * 255 is 127.5, which
      // gives 128. Other spaces keep their components as they stand.
      if (space->string() == "srgb") {
        std::string out = "rgb(";
        for (int i = 0; i < 3; ++i)
          out += (i ? " " : "") + std::to_string(static_cast<long long>(std::round(c[i] * 255)));
        return out + alpha_part + ")";
      }
      return "color(" + std::string(space->string()) + " " + shortest(c[0]) + " " + shortest(c[1]) + " " +
             shortest(c[2]) + alpha_part + ")";
    }
  }
  return std::nullopt;
}

// keep_repeated lets a key that stands twice give two tokens, in the order they are written.
std::expected<std::vector<DesignToken>, std::string> parse_tokens(std::string_view text) {
  auto document = json::parse(text, json::Keys::keep_repeated);
  if (!document) return std::unexpected("design/tokens.json is not valid JSON: " + document.error());
  const json::Value& root = document->root();
  if (!root.is_object()) return std::unexpected("design/tokens.json must hold an object of token groups.");
  Walk walk{text, {}};
  std::vector<std::string> path;
  if (auto done = collect(walk, root, path, std::nullopt); !done) return std::unexpected(std::move(done.error()));
  // The move has to be spelled out: a member of a local is not moved from by itself on return.
  return std::move(walk.tokens);
}

// When a path stands twice both declarations are written, and CSS lets the later one win, the same
// one set_token_value changes.
std::string tokens_stylesheet(const std::vector<DesignToken>& tokens, std::string_view provider) {
  std::string css =
      "/* Made by the Morvik IDE from " + std::string(provider) +
      "'s design/tokens.json. Change the tokens there: this file is written again from them. */\n:root {\n";
  for (const auto& token : tokens) css += "  " + token.var + ": " + token.css + ";\n";
  return css + "}\n";
}

// Any failed read answers "missing", not just an absent file. Only the text from disk has its line
// ends evened out, so `css` has to use LF already.
std::string tokens_css_state(const sfs::path& folder, std::string_view css) {
  auto text = fs::read_text_file(folder / "design/tokens.css", 16u << 20);
  if (!text) return "missing";
  return lf_only(*text) == css ? "in-step" : "out-of-step";
}

// "missing" and "out-of-step" both lead to a write; false means that the file was left untouched.
std::expected<bool, std::string> write_tokens_css(const sfs::path& folder, std::string_view css) {
  if (tokens_css_state(folder, css) == "in-step") return false;
  const sfs::path file = folder / "design/tokens.css";
  if (auto wrote = fs::write_file_atomic(file, css); !wrote) {
    // A folder that could not be made is named by its own path, so the sentence points at what
    // really failed.
    if (wrote.error().step == fs::AtomicWriteError::Step::make_folder)
      return std::unexpected("could not create " + wrote.error().path.string() + " (" + wrote.error().error.message() +
                             ")");
    return std::unexpected("could not write " + file.string() + " (" + wrote.error().error.message() + ")");
  }
  return true;
}

std::expected<std::string, std::string> set_token_value(std::string_view text, std::string_view name,
                                                        std::string_view typed) {
  const std::string value(text::trim_white_space(typed));
  if (value.empty()) return std::unexpected(std::string("A token needs a value."));
  std::vector<std::string> path = split_name(name);
  // "color.brand" is looked for as color, brand, $value, so the name of a mere group is answered
  // as no token.
  path.emplace_back("$value");
  auto found = locate_json_value(text, path);
  if (!found) return std::unexpected(std::move(found.error()));
  if (!*found) return std::unexpected("design/tokens.json has no token called " + std::string(name) + ".");
  const JsonRange range = **found;
  // Only the old value's bytes are parsed, to learn its kind; a fault elsewhere in the file does
  // not matter at this point.
  auto read = json::parse(text.substr(range.begin, range.end - range.begin), json::Keys::keep_repeated);
  if (!read) return std::unexpected(std::move(read.error()));
  const json::Value& old = read->root();
  std::string replacement;
  if (old.is_string()) {
    replacement = json_string(value);
  } else if (old.is_number()) {
    if (!reads_as_float(value))
      return std::unexpected(std::string(name) + " holds a number; " + value + " is not one.");
    // The typed text goes in as it is: 1e3 stays 1e3 and is not rewritten as 1000.
    replacement = value;
  } else if (old.is_object() && old.find("colorSpace")) {
    bool hex = value.size() == 7 && value[0] == '#';
    for (std::size_t i = 1; hex && i < 7; ++i) hex = std::isxdigit(static_cast<unsigned char>(value[i])) != 0;
    if (!hex) return std::unexpected(std::string(name) + " is kept as a colour object; give it as #rrggbb.");
    std::string lower = value;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string components;
    for (int i = 0; i < 3; ++i) {
      // For #0a7cff the pairs are 10, 124 and 255; divided by 255 and rounded to four places they
      // give 0.0392, 0.4863 and 1.
      const int byte = std::stoi(lower.substr(1 + 2 * i, 2), nullptr, 16);
      const double rounded = std::round(byte / 255.0 * 10000) / 10000;
      components += (i ? ", " : "") + shortest(rounded);
    }
    // The whole object is replaced, so an old alpha or another colour space does not survive
    // beside the new hex.
    replacement = "{ \"colorSpace\": \"srgb\", \"components\": [" + components + "], \"hex\": \"" + lower + "\" }";
  } else if (old.is_object() && old.find("unit")) {
    // Splits at the first character that cannot belong to a plain number: "1.5rem" gives 1.5 and
    // "rem", "16 px" gives 16 and " px" with its space. "rem" alone leaves an empty number, which
    // is refused.
    std::size_t run = 0;
    while (run < value.size() && (value[run] == '-' || value[run] == '.' || (value[run] >= '0' && value[run] <= '9')))
      ++run;
    const std::string number = value.substr(0, run);
    if (!reads_as_float(number))
      return std::unexpected(std::string(name) + " is kept as a number and a unit; " + value + " is not one.");
    replacement = "{ \"value\": " + number + ", \"unit\": " + json_string(value.substr(run)) + " }";
  } else {
    return std::unexpected(std::string(name) + "'s value is not one the IDE changes in place.");
  }
  return std::string(text.substr(0, range.begin)) + replacement + std::string(text.substr(range.end));
}

}  // namespace morvik::ide
