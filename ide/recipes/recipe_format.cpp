/*
 * Turns a recipe's Markdown text into a Recipe and back, and works out where recipe files are
 * kept. Reading goes line by line: parse_recipe takes the name from the first "# " heading, passes
 * numbered lines through step_text to parse_step, and lets About gather the text in between.
 * Writing tidies names and words on the way out, so that what parse_recipe reads back gives the
 * same text when written again. The folder functions derive a path from a project's name or a
 * repository, and recipe_files_in lists what such a folder holds.
 */
#include "ide/recipes/recipe_format.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <system_error>

#include "common/fs/own_folder.hpp"
#include "common/json/value.hpp"
#include "common/json/write.hpp"
#include "common/text/ascii.hpp"
#include "common/text/unicode.hpp"

namespace morvik::ide {
namespace {

constexpr std::string_view k_no_name = "A recipe begins with its name, as a heading: # Start the website's helper";

bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The text after a step line's number and separator, or none when the line is no step.
std::optional<std::string_view> step_text(std::string_view line) {
  std::size_t digits = 0;
  while (digits < line.size() && ascii_digit(line[digits])) ++digits;
  // At least one digit and two more bytes are needed. The caller has trimmed the line, so a bare
  // "1. " arrives as "1." and is no step. For "10) Open it" digits is 2, the separator is ") " and
  // "Open it" is returned; "1.5 GB" fails because its separator would be ".5".
  if (digits == 0 || line.size() < digits + 2) return std::nullopt;
  const std::string_view separator = line.substr(digits, 2);
  if (separator != ". " && separator != ") " && separator != ".\t") return std::nullopt;
  return line.substr(digits + 2);
}

// The words before a step's action, without the dashes and colons that lead up to it.
std::string_view step_words(std::string_view before) {
  static constexpr std::array<std::string_view, 5> k_leads = {"-", ":", "\u00b7", "\u2013", "\u2014"};
  std::string_view words = text::trim_white_space(before);
  // Passes repeat until one cuts nothing, because the marks may stand in any order: "Open it-:"
  // loses ":" in the first pass and "-" in the second. Some marks take several bytes in UTF-8, so
  // the cut is as long as the mark, not one byte.
  for (bool cut = true; cut;) {
    cut = false;
    for (std::string_view lead : k_leads) {
      if (words.ends_with(lead)) {
        words.remove_suffix(lead.size());
        cut = true;
      }
    }
  }
  return text::trim_white_space(words);
}

std::string line_fault(std::size_t line, std::string_view sentence) {
  return "Line " + std::to_string(line) + ": " + std::string(sentence);
}

// `line` is the line in the file and `n` the step's place in the recipe; both only serve the fault
// sentences. The text is split at its first two backticks: words before, action between, arguments
// after.
std::expected<RecipeStep, std::string> parse_step(std::string_view text, std::size_t line, std::size_t n) {
  const std::string step = "step " + std::to_string(n);
  const auto open = text.find('`');
  if (open == std::string_view::npos)
    return std::unexpected(
        line_fault(line, step + " names no action — write its id in backticks, such as `checkpoint.create`."));
  const auto close = text.find('`', open + 1);
  if (close == std::string_view::npos)
    return std::unexpected(line_fault(line, step + "'s action has no closing backtick."));
  RecipeStep parsed;
  parsed.words = step_words(text.substr(0, open));
  parsed.action = text::trim_white_space(text.substr(open + 1, close - open - 1));
  if (parsed.action.empty()) return std::unexpected(line_fault(line, step + " names no action between its backticks."));
  const std::string_view tail = text::trim_white_space(text.substr(close + 1));
  // Without a tail the arguments keep the value a new RecipeStep has.
  if (tail.empty()) return parsed;
  // Checked before parsing, so that stray words get a sentence of their own and a JSON array or
  // number is turned away too.
  if (tail.front() != '{')
    return std::unexpected(line_fault(
        line,
        "after `" + parsed.action + "` only its arguments may follow, as JSON {…} — not “" + std::string(tail) + "”."));
  auto arguments = json::parse(tail, json::Keys::last_wins);
  if (!arguments)
    return std::unexpected(
        line_fault(line, step + "'s arguments are not JSON (" + arguments.error() + "): " + std::string(tail)));
  // Writing the parsed value out again drops the file's own spacing, so {"page": "/"} is stored as
  // {"page":"/"} and steps can be compared as text.
  json::Writer writer;
  writer.value(arguments->root());
  parsed.arguments.text = writer.take();
  return parsed;
}

// Lines of the about text, gathered into paragraphs.
class About {
 public:
  // An empty line only closes the paragraph; the break is written when more text comes. So several
  // blank lines make one break and none is left at the end: "a", "b", "", "", "c" gives "a b", a
  // blank line, then "c".
  void add(std::string_view line) {
    if (line.empty()) {
      paragraph_open_ = false;
      return;
    }
    if (!paragraph_open_ && !text_.empty()) text_ += "\n\n";
    if (paragraph_open_) text_ += ' ';
    text_ += line;
    paragraph_open_ = true;
  }
  std::string take() { return std::move(text_); }

 private:
  std::string text_;
  bool paragraph_open_ = false;
};

// 64-bit FNV-1a over the name's bytes, cut to its low 32 bits. The result is part of a folder's
// name on disk, so any change here makes project_recipe_folder point away from folders already in
// use.
std::uint32_t name_hash(std::string_view name) {
  std::uint64_t hash = 14695981039346656037ull;
  // Taken as unsigned, since a negative char would be sign-extended and flip the high bits of the
  // hash as well.
  for (unsigned char c : name) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return static_cast<std::uint32_t>(hash);
}

// Spaces out the top level only; nested values keep the writer's compact form, as in {"c":
// {"d":[true,null]}}. An empty object adds nothing, and neither does text that does not parse to
// an object.
void append_arguments(std::string& out, const json::Raw& arguments) {
  const auto parsed = json::parse(arguments.text);
  if (!parsed || !parsed->root().is_object() || parsed->root().size == 0) return;
  out += " {";
  bool first = true;
  for (const json::Member& member : parsed->root().object_members()) {
    if (!first) out += ", ";
    first = false;
    json::append_quoted(out, member.key);
    out += ": ";
    json::Writer writer;
    writer.value(member.value);
    out += writer.text();
  }
  out += '}';
}

}  // namespace

std::expected<Recipe, std::string> parse_recipe(std::string_view text) {
  Recipe recipe;
  bool named = false;
  About about;
  std::size_t line_number = 0;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view raw = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (end != std::string_view::npos && raw.ends_with('\r')) raw.remove_suffix(1);
    // Blank and skipped lines count too, so a fault names the line as an editor shows it.
    ++line_number;
    const std::string_view line = text::trim_white_space(raw);
    // The line is already trimmed, so a "# " with nothing after it has become "#" and does not
    // match: a name taken here is not empty.
    if (line.starts_with("# ") && !named) {
      recipe.name = text::trim_white_space(line.substr(2));
      named = true;
      continue;
    }
    // Other headings, a second "# " among them, are dropped without closing the about paragraph;
    // only a blank line does that.
    if (line.starts_with('#')) continue;
    if (const auto step = step_text(line)) {
      // The number written in the file is ignored. Steps are counted as they are read, so "10)"
      // followed by "7." are steps 1 and 2.
      auto parsed = parse_step(*step, line_number, recipe.steps.size() + 1);
      if (!parsed) return std::unexpected(parsed.error());
      recipe.steps.push_back(std::move(*parsed));
      continue;
    }
    // Blank lines must get here as well, since About needs them to end a paragraph. Text before
    // the heading or after the first step is dropped.
    if (named && recipe.steps.empty()) about.add(line);
  }
  if (!named) return std::unexpected(std::string(k_no_name));
  if (recipe.steps.empty())
    return std::unexpected(
        "“" + recipe.name +
        "” has no steps: each is a numbered line, such as 1. Checkpoint the project — `checkpoint.create`");
  recipe.about = about.take();
  return recipe;
}

// A space is written only when a further character follows, and a gap counts only once something
// has been written, so both ends come out bare: "  a \t b " gives "a b".
std::string normalise_recipe_name(std::string_view text) {
  std::string out;
  bool gap = false;
  for (char32_t c : text::utf8_to_utf32(text)) {
    if (text::is_white_space(c)) {
      gap = !out.empty();
      continue;
    }
    if (gap) out += ' ';
    gap = false;
    text::append_utf8(out, c);
  }
  return out;
}

std::string recipe_slug(std::string_view text, std::string_view fallback) {
  std::string slug;
  bool gap = false;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // The lead byte tells how long the UTF-8 character is, so a whole character is stepped over at
    // once: "Été" leaves only "t". A sequence cut short at the end moves `i` past the size, which
    // ends the loop.
    const std::size_t width = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    i += width;
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (width == 1 && (letter || ascii_digit(static_cast<char>(c)))) {
      if (gap && !slug.empty()) slug += '-';
      gap = false;
      // Setting bit 0x20 lowers an ASCII letter: 'W' is 0x57 and becomes 0x77, 'w'.
      slug += static_cast<char>(letter ? (c | 0x20) : c);
    } else {
      gap = true;
    }
  }
  return slug.empty() ? std::string(fallback) : slug;
}

std::filesystem::path project_recipe_folder(const std::filesystem::path& data_folder, std::string_view project) {
  // Eight hex digits, padded with zeros, and the closing null.
  char hash[9];
  std::snprintf(hash, sizeof hash, "%08x", name_hash(project));
  // The slug alone would let "Docs & Notes" and "docs notes" share the folder "docs-notes"; the
  // hash of the exact name tells them apart.
  return data_folder / "recipes" / (recipe_slug(project, "project") + "-" + hash);
}

std::filesystem::path shared_recipe_folder(const std::filesystem::path& repository) {
  return repository / ".morvik" / "recipes";
}

std::vector<std::filesystem::path> recipe_files_in(const std::filesystem::path& folder, FollowLinks links) {
  std::vector<std::filesystem::path> files;
  for (const fs::FolderEntry& entry : fs::list_folder(folder).value_or(std::vector<fs::FolderEntry>())) {
    const auto dot = entry.name.rfind('.');
    // A dot in first place means the file has no stem, so ".md" itself is no recipe.
    if (dot == std::string::npos || dot == 0) continue;
    if (text::ascii_lower(std::string_view(entry.name).substr(dot + 1)) != "md") continue;
    std::filesystem::path file = folder / entry.name;
    bool regular = entry.type == std::filesystem::file_type::regular;
    if (entry.type == std::filesystem::file_type::symlink && links == FollowLinks::yes) {
      std::error_code kind_error;
      // This looks at the link's target. The error_code form makes a broken link count as not
      // regular instead of throwing.
      regular = std::filesystem::is_regular_file(file, kind_error) && !kind_error;
    }
    if (regular) files.push_back(std::move(file));
  }
  std::sort(files.begin(), files.end(),
            [](const auto& a, const auto& b) { return a.filename().string() < b.filename().string(); });
  return files;
}

std::string render_recipe_markdown(const Recipe& recipe) {
  std::string out = "# " + normalise_recipe_name(recipe.name) + "\n\n";
  const std::string_view about = text::trim_white_space(recipe.about);
  if (!about.empty()) {
    out += about;
    out += "\n\n";
  }
  for (std::size_t i = 0; i < recipe.steps.size(); ++i) {
    const RecipeStep& step = recipe.steps[i];
    out += std::to_string(i + 1) + ". ";
    std::string words = normalise_recipe_name(step.words);
    // parse_step takes the first backtick as the start of the action, so one among the words would
    // be read back as the action.
    std::replace(words.begin(), words.end(), '`', '\'');
    // The dash is one of the marks step_words cuts, so it does not pile up when a recipe is read
    // and written again.
    if (!words.empty()) out += words + " \u2014 ";
    out += '`';
    out += text::trim_white_space(step.action);
    out += '`';
    append_arguments(out, step.arguments);
    out += '\n';
  }
  return out;
}

}  // namespace morvik::ide
