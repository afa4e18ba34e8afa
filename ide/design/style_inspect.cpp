/*
 * Finds, for one element of a previewed page, which declaration sets each inspected property and
 * where that declaration stands in the repository. The page reports computed values, matching
 * rules and sheet texts; the sheets are then parsed here and the page's rules are looked up in
 * them by position or selector. The last valid declaration in cascade order wins, with !important
 * ahead of the rest. Its offset in the sheet is turned into a file offset by trying the sheet's
 * address, then its whole text, then the selector with the declaration. Each step that fails
 * leaves a sentence in the row rather than a doubtful place.
 */
#include "ide/design/style_inspect.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>

#include "common/fs/inside_folder.hpp"
#include "common/fs/read_file.hpp"
#include "common/json/nlohmann.hpp"
#include "common/json/read.hpp"
#include "common/text/ascii.hpp"
#include "common/text/unicode.hpp"
#include "ide/cdp/page_ops.hpp"
#include "ide/git/git.hpp"
#include "ide/preview/preview_registry.hpp"

namespace morvik::ide {

using cdp::Json;
namespace sfs = std::filesystem;

const json::Record<StyleRow>& json_codec(json::Tag<StyleRow>) {
  static const auto codec = json::record<StyleRow>("StyleRow")
                                .field("property", &StyleRow::property)
                                .field("value", &StyleRow::value)
                                .field("declared", &StyleRow::declared)
                                .field("declaredValue", &StyleRow::declared_value)
                                .field("rule", &StyleRow::rule)
                                .field("inherited", &StyleRow::inherited)
                                .field("file", &StyleRow::file)
                                .field("line", &StyleRow::line)
                                .field("var", &StyleRow::var)
                                .field("token", &StyleRow::token)
                                .field("exact", &StyleRow::exact)
                                .field("whyNot", &StyleRow::why_not);
  return codec;
}

// The places are left out of the JSON: byte offsets serve the style editor inside the program,
// while readers of the JSON get file and line from the rows.
const json::Record<StyleInspection>& json_codec(json::Tag<StyleInspection>) {
  static const auto codec = json::record<StyleInspection>("StyleInspection")
                                .field("frame", &StyleInspection::frame)
                                .field("preview", &StyleInspection::preview)
                                .field("repository", &StyleInspection::repository)
                                .field("repositoryPath", &StyleInspection::repository_path)
                                .field("project", &StyleInspection::project)
                                .field("selector", &StyleInspection::selector)
                                .field("tag", &StyleInspection::tag)
                                .field("size", &StyleInspection::size)
                                .field("rows", &StyleInspection::rows);
  return codec;
}

// The order here is the order of the rows, and the same list is sent to the page for the computed
// values. A new name also needs its shorthands in declaration_counts_for and, if children take it
// from their parents, an entry in inherited_property.
const std::vector<std::string>& inspected_properties() {
  static const std::vector<std::string> properties = {"color",       "background-color", "font-family",    "font-size",
                                                      "font-weight", "line-height",      "letter-spacing", "padding",
                                                      "margin",      "border",           "border-radius",  "gap"};
  return properties;
}

namespace {

// Reads are capped one byte below this, which agrees with list_style_sources: a file of 2,000,000
// bytes or more is not listed there.
constexpr std::uint64_t k_source_limit = 2'000'000;
// This and the next two sentences fill a row's why_not: no declaration won, the winner is in the
// style attribute, or no source file was found to hold it.
constexpr std::string_view k_default = "Nothing in the app's own styles sets it: it is the browser's default.";
constexpr std::string_view k_inline =
    "It is set in the element's own style attribute, which the IDE does not change in place.";
constexpr std::string_view k_not_here =
    "It is not written in this repository's files as the page has it — a build step may make it — so it cannot be "
    "changed exactly here.";

// Decides whether the search for a winner may climb to ancestors. For the other inspected
// properties, such as padding or gap, a parent's declaration says nothing about the element, so it
// must not be shown as the source.
bool inherited_property(std::string_view p) {
  for (std::string_view name : {"color", "font-family", "font-size", "font-weight", "line-height", "letter-spacing"})
    if (p == name) return true;
  return false;
}

// substr shortens itself to the text it has, so a text shorter than the prefix simply compares
// unequal.
bool starts(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
bool ends(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}
bool has(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

// Asks the page which of its author rules match the element and each of its ancestors (nearest
// first), each list in cascade order (specificity, then the order written), with the texts of the
// style sheets they come from.
constexpr std::string_view k_collect = R"js((async (selector) => {
  const el = document.querySelector(selector);
  if (!el) return null;
  const topParts = (list) => {
    const out = []; let depth = 0, start = 0, quote = null;
    for (let i = 0; i < list.length; i++) {
      const c = list[i];
      if (quote) { if (c === '\\') i++; else if (c === quote) quote = null; continue; }
      if (c === '"' || c === "'") quote = c;
      else if (c === '\\') i++;
      else if (c === '(' || c === '[') depth++;
      else if (c === ')' || c === ']') depth--;
      else if (c === ',' && depth === 0) { out.push(list.slice(start, i)); start = i + 1; }
    }
    out.push(list.slice(start));
    return out.map((s) => s.trim()).filter((s) => s);
  };
  const above = (x, y) => (x[0] - y[0] || x[1] - y[1] || x[2] - y[2]) > 0;
  const specificity = (sel) => {
    let a = 0, b = 0, c = 0, i = 0;
    const ident = () => { const m = /^(?:\\.|[\w\u0080-\uffff-])+/.exec(sel.slice(i)); if (m) i += m[0].length; return m ? m[0] : ''; };
    const group = () => {
      let depth = 0; const start = i;
      for (; i < sel.length; i++) { if (sel[i] === '(') depth++; else if (sel[i] === ')' && --depth === 0) { i++; break; } }
      return sel.slice(start + 1, i - 1);
    };
    while (i < sel.length) {
      const ch = sel[i];
      if (ch === '#') { i++; ident(); a++; }
      else if (ch === '.') { i++; ident(); b++; }
      else if (ch === '[') { while (i < sel.length && sel[i] !== ']') i++; i++; b++; }
      else if (ch === ':') {
        i++; const element = sel[i] === ':'; if (element) i++;
        const name = ident().toLowerCase(); const args = sel[i] === '(' ? group() : null;
        if (element || ['before', 'after', 'first-line', 'first-letter'].includes(name)) c++;
        else if (name === 'where') {}
        else if (['is', 'not', 'has', 'matches'].includes(name) && args !== null) {
          const best = topParts(args).map(specificity).reduce((m, s) => (above(s, m) ? s : m), [0, 0, 0]);
          a += best[0]; b += best[1]; c += best[2];
        } else b++;
      } else if (ch === '*') i++;
      else if (/[\w\u0080-\uffff-]|\\/.test(ch)) { ident(); c++; }
      else i++;
    }
    return [a, b, c];
  };
  const sheets = [], known = new Map();
  const sheetIndex = async (sheet) => {
    if (known.has(sheet)) return known.get(sheet);
    const index = sheets.length; known.set(sheet, index);
    const entry = { href: sheet.href || null, text: '' }; sheets.push(entry);
    try {
      if (sheet.href) entry.text = await (await fetch(sheet.href)).text();
      else if (sheet.ownerNode) entry.text = sheet.ownerNode.textContent;
    } catch (e) {}
    return index;
  };
  const applies = (media) => !media || !media.mediaText || matchMedia(media.mediaText).matches;
  const kind = (name) => typeof window[name] === 'function' ? window[name] : null;
  const [MediaRule, SupportsRule, LayerRule, ImportRule] = ['CSSMediaRule', 'CSSSupportsRule', 'CSSLayerBlockRule', 'CSSImportRule'].map(kind);
  let order = 0;
  const matched = async (node) => {
    const found = [];
    const walk = async (sheet, rules, path) => {
      for (let n = 0; n < rules.length; n++) {
        const rule = rules[n];
        if (rule instanceof CSSStyleRule) {
          let best = null;
          for (const part of topParts(rule.selectorText)) {
            let hit = false; try { hit = node.matches(part); } catch (e) {}
            if (hit) { const s = specificity(part); if (!best || above(s, best)) best = s; }
          }
          if (best) found.push({ sheet: await sheetIndex(sheet), path: path.concat([n]), selector: rule.selectorText, specificity: best, order: order++ });
        } else if (ImportRule && rule instanceof ImportRule) {
          if (rule.styleSheet && applies(rule.media)) { let inner = null; try { inner = rule.styleSheet.cssRules; } catch (e) {} if (inner) await walk(rule.styleSheet, inner, []); }
        } else if ((MediaRule && rule instanceof MediaRule && applies(rule.media)) ||
                   (SupportsRule && rule instanceof SupportsRule && CSS.supports(rule.conditionText)) ||
                   (LayerRule && rule instanceof LayerRule)) {
          await walk(sheet, rule.cssRules, path.concat([n]));
        }
      }
    };
    for (const sheet of document.styleSheets) {
      if (sheet.disabled || !applies(sheet.media)) continue;
      let rules = null; try { rules = sheet.cssRules; } catch (e) {}
      if (rules) await walk(sheet, rules, []);
    }
    found.sort((x, y) => x.specificity[0] - y.specificity[0] || x.specificity[1] - y.specificity[1] || x.specificity[2] - y.specificity[2] || x.order - y.order);
    return found.map(({ sheet, path, selector }) => ({ sheet, path, selector }));
  };
  const chain = [];
  for (let node = el; node && node.nodeType === 1; node = node.parentElement) chain.push(await matched(node));
  return { url: document.URL, style: el.getAttribute('style'), sheets, chain };
}))js";

// The computed values of the element `selector` finds, read at the page's own scale. A frame zoomed
// down draws no text under WebKit's smallest readable size (9 device pixels), so at a quarter a
// 16px text computes to 36px, and lengths in em with it. For the moment of the reading the root
// element takes the inverse zoom and the frame's width in its own pixels, which gives the layout of
// the frame's size at a zoom of 1 (media queries see the same viewport); its style attribute is put
// back as it was before anything is drawn (read once first: the engines write an inline style's
// change into the attribute only when it is next read, which would otherwise bring it back empty).
std::string probe_expression(const std::string& selector, double zoom) {
  // The script divides by this number, so zero, negative and non-finite zooms are read as 1, which
  // also skips the change to the root element.
  const double frame_zoom = std::isfinite(zoom) && zoom > 0 ? zoom : 1;
  // The width is read before the zoom is set, because the new zoom would change what clientWidth
  // reports. With a frame zoom of 0.25 and a root zoom of 1, the root gets 1 / 0.25 = 4 while the
  // values are read. The undo stands in a finally block, so it runs even when reading a style
  // throws, and it tells a missing style attribute from an empty one.
  return "(() => { const el = document.querySelector(" + Json(selector).dump() +
         "); if (!el) return null; const zoom = " + Json(frame_zoom).dump() +
         "; const root = document.documentElement; let undo = () => {}; "
         "if (zoom !== 1 && root) { const had = root.getAttribute('style'); "
         "const own = Number(getComputedStyle(root).zoom) || 1; const width = root.clientWidth; "
         "root.style.setProperty('zoom', String(own / zoom), 'important'); "
         "root.style.setProperty('width', width + 'px', 'important'); "
         "undo = () => { root.getAttribute('style'); if (had === null) root.removeAttribute('style'); "
         "else root.setAttribute('style', had); }; } "
         "try { const cs = getComputedStyle(el); return { tag: el.tagName.toLowerCase(), values: "
         "Object.fromEntries(" +
         Json(inspected_properties()).dump() + ".map(p => [p, cs.getPropertyValue(p)])) }; } finally { undo(); } })()";
}

// A missing key, a value that is no string and a parent that is no object all give an empty
// string, so callers can read the page's answer without checking its shape. Missing and empty
// cannot be told apart.
std::string text_member(const Json& j, std::string_view key) {
  if (!j.is_object()) return {};
  const auto found = j.find(key);
  return found != j.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The sheet's sourceURL comment, the last one written, when it has one.
std::optional<std::string> source_url_comment(std::string_view text) {
  std::optional<std::string> url;
  for (std::string_view mark : {"/*# sourceURL=", "/*@ sourceURL="}) {
    const std::size_t at = text.rfind(mark);
    if (at == std::string_view::npos) continue;
    std::size_t i = at + mark.size(), j = i;
    while (j < text.size() && text[j] != ' ' && text[j] != '\n' && text[j] != '\t' && text.substr(j, 2) != "*/") ++j;
    if (j > i && (!url || at > text.rfind(*url))) url = std::string(text.substr(i, j - i));
  }
  return url;
}

// One style sheet as the page served it. Offsets in the rules count into this text, not into a
// file, so text and rules must stay together. The source_url is filled from the sheet's own
// comment, else its link, else the page's address.
struct Sheet {
  std::string text;
  std::optional<std::string> source_url;
  std::vector<CssRule> rules;
};

// One declaration that may set a property, with the rule it came from. The sheet is an index into
// the list of sheets. parsed_ok starts true, so that a failed question to the browser leaves
// declarations in the running instead of dropping them all.
struct Declared {
  std::string selector;
  std::optional<std::size_t> sheet;  // none: the element's style attribute
  CssDeclaration declaration;
  bool inherited = false;
  bool parsed_ok = true;
};

// The rule the page names by its place among the sheet's rules, when the text read here has the
// same rule there; else the first rule of the same selector anywhere in the sheet.
const CssRule* rule_at(const std::vector<CssRule>& rules, const Json& path, const std::string& selector) {
  // Both selectors are brought to a comparable form, since the browser writes a selector in its
  // own way while the prelude is as typed in the sheet.
  const std::string wanted = comparable_selector(selector);
  const std::vector<CssRule>* level = &rules;
  const CssRule* rule = nullptr;
  if (path.is_array()) {
    // Each step is an index among the rules one level deeper: [2, 0] is the first rule inside the
    // third rule of the sheet. A step out of range clears the rule, and the search by selector
    // takes over.
    for (const auto& step : path) {
      if (!step.is_number_unsigned() || !level || step.get<std::size_t>() >= level->size()) {
        rule = nullptr;
        break;
      }
      rule = &(*level)[step.get<std::size_t>()];
      level = &rule->rules;
    }
  }
  // The position alone is not enough. A browser drops rules it cannot parse, which shifts the
  // numbers after them, so the rule found must also be a style rule with the wanted selector.
  if (rule && !rule->at && comparable_selector(rule->prelude) == wanted) return rule;
  // Goes depth first in written order, so a rule nested in an earlier block comes before a later
  // one at the top. The recursion needs std::function because a plain lambda cannot call itself by
  // name. The pointer returned refers into the given list and holds as long as that list is
  // unchanged.
  std::function<const CssRule*(const std::vector<CssRule>&)> search = [&](const std::vector<CssRule>& list) {
    for (const auto& r : list) {
      if (!r.at && comparable_selector(r.prelude) == wanted) return &r;
      if (const CssRule* inner = search(r.rules)) return inner;
    }
    return static_cast<const CssRule*>(nullptr);
  };
  return search(rules);
}

std::uint32_t line_of(std::string_view text, std::size_t offset) {
  return static_cast<std::uint32_t>(1 + std::count(text.begin(), text.begin() + std::min(offset, text.size()), '\n'));
}

// Whatever the read error is, the file counts as absent, and locate_declaration goes on with its
// other sources.
std::optional<std::string> read_source(const sfs::path& folder, const std::string& rel) {
  auto text = fs::read_text_file(folder / rel, k_source_limit - 1);
  if (!text) return std::nullopt;
  return std::move(*text);
}

std::vector<std::size_t> occurrences(std::string_view text, std::string_view part, std::size_t from = 0,
                                     std::size_t to = std::string_view::npos) {
  std::vector<std::size_t> found;
  // An empty part would be found again at the same position without end, because the search moves
  // on by the part's length.
  if (part.empty()) return found;
  // Cutting the text at the upper bound means a hit must end before it, not just begin there. Hits
  // do not overlap: "aa" in "aaaa" is found at 0 and 2.
  const std::string_view within = text.substr(0, std::min(to, text.size()));
  for (std::size_t at = within.find(part, from); at != std::string_view::npos; at = within.find(part, at + part.size()))
    found.push_back(at);
  return found;
}

}  // namespace

// Matches in both directions: a longhand counts for an inspected shorthand, as margin-left does
// for margin, and a shorthand counts for an inspected longhand, as font does for font-size. The
// border names need care, since border-top-left-radius belongs to border-radius and not to border.
bool declaration_counts_for(std::string_view p, std::string_view name) {
  if (name == p) return true;
  if (p == "margin") return starts(name, "margin-");
  if (p == "padding") return starts(name, "padding-");
  if (p == "border")
    return starts(name, "border-") && !has(name, "radius") && !has(name, "collapse") && !has(name, "spacing");
  if (p == "border-radius") return starts(name, "border-") && ends(name, "-radius");
  if (p == "font-size" || p == "font-family" || p == "font-weight" || p == "line-height") return name == "font";
  if (p == "background-color") return name == "background";
  if (p == "gap") return name == "column-gap" || name == "row-gap" || name == "grid-gap";
  return false;
}

// Shared by locate_declaration and the style editor, so that both refuse an outside sheet in the
// same words.
std::string outside_sheet_sentence(std::string_view path) {
  return "Its style sheet names " + std::string(path) +
         " as its place, which is outside the repository, so it is not read or changed from here.";
}

// Lists tracked files and untracked ones that are not ignored, so a new file can be found before
// it is first committed while ignored build output stays out. When git fails the list is empty,
// and locate_declaration can then succeed only through the sheet's address.
std::vector<std::string> list_style_sources(const sfs::path& folder) {
  std::vector<std::string> out;
  auto listed = run_git(folder, {"ls-files", "--cached", "--others", "--exclude-standard"});
  if (!listed) return out;
  std::string_view rest = *listed;
  while (!rest.empty()) {
    // The last line may lack a line break; substr then takes all that is left and the loop ends.
    const std::size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t slash = line.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? line : line.substr(slash + 1);
    if (last.empty() || last == "..") continue;
    const std::size_t dot = last.rfind('.');
    // A dot in first position marks a hidden name and not an extension, so ".css" is skipped while
    // "a.css" is kept.
    if (dot == std::string_view::npos || dot == 0) continue;
    std::string ext(last.substr(dot + 1));
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    static const std::vector<std::string> kinds = {"js",  "ts",  "css",  "htm",  "mjs",  "cjs",  "jsx",
                                                   "tsx", "vue", "scss", "sass", "less", "html", "svelte"};
    if (std::find(kinds.begin(), kinds.end(), ext) == kinds.end()) continue;
    // Both prefixes are compared with the start of the path, that is, at the folder's root.
    if (starts(line, "node_modules/") || starts(line, "tools/brain/")) continue;
    struct stat st {};
    // A file deleted from the work tree but still in git's index is listed too; stat fails for it
    // and it is left out.
    if (::stat((folder / std::string(line)).c_str(), &st) != 0 || st.st_size >= 2'000'000) continue;
    out.emplace_back(line);
  }
  return out;
}

// Tries three ways, from the strictest to the loosest, and answers with a place only when one of
// them points to a single spot. The offset is where the declaration starts in sheet_text, and the
// place returned counts bytes in the file instead. Places are half open: end is start plus the
// declaration's length, which is what the style editor cuts out.
std::expected<DeclarationPlace, std::string> locate_declaration(const sfs::path& folder, std::string_view sheet_text,
                                                                const std::optional<std::string>& source_url,
                                                                const CssDeclaration& declared, std::size_t offset,
                                                                std::string_view selector) {
  const std::string& d = declared.text;
  // Confirms that the offset and the sheet's text belong together before anything is derived from
  // them. The size is tested first because substr throws on a start past the end.
  if (offset > sheet_text.size() || sheet_text.substr(offset, d.size()) != d)
    return std::unexpected(std::string("Where it is written could not be read from the page."));
  const auto place = [&](std::string path, std::string_view file_text, std::size_t start) {
    return DeclarationPlace{std::move(path), start, start + d.size(), line_of(file_text, start)};
  };

  // By the sheet's address.
  if (source_url) {
    std::string_view part = *source_url;
    // Scheme and host are cut off, then any query or fragment: a path of /src/App.css?t=1 after
    // the host becomes src/App.css, taken relative to the folder. An address without a scheme
    // skips this way and leaves the work to the searches below.
    if (const std::size_t scheme = part.find("://"); scheme != std::string_view::npos) {
      part = part.substr(scheme + 3);
      if (const std::size_t second = part.find("://"); second != std::string_view::npos) part = part.substr(0, second);
      const std::size_t slash = part.find('/');
      std::string_view path = slash == std::string_view::npos ? std::string_view() : part.substr(slash + 1);
      path = path.substr(0, path.find_first_of("?#"));
      if (!path.empty()) {
        auto inside = fs::resolve_inside_folder(folder, path);
        // A path that leads outside ends the search at once, while other errors, such as a missing
        // file, go on to the next way. The two are told apart by the end of the error's text, so
        // rewording that error would change what happens here.
        if (!inside && ends(inside.error(), "outside the folder")) return std::unexpected(outside_sheet_sentence(path));
        if (inside) {
          const std::string rel(path);
          // The file must equal the sheet byte for byte, since only then is the offset in the
          // sheet also the offset in the file. A sheet changed by a build step, or one inside an
          // HTML page, fails this test and is searched for instead.
          if (auto text = read_source(folder, rel); text && *text == sheet_text) return place(rel, *text, offset);
        }
      }
    }
  }

  const std::vector<std::string> sources = list_style_sources(folder);
  // By the sheet's whole text.
  if (text::trim_white_space(sheet_text).size() >= 8) {
    // Finds sheets that stand whole inside another file, such as a style element in HTML. If the
    // sheet's text begins at byte 120 and the declaration at 30 within it, the place starts at
    // 150. The count runs over all files, and two copies, even in one file, rule this way out.
    // Very short sheets are not tried, as their text could turn up by chance.
    std::optional<DeclarationPlace> only;
    std::size_t count = 0;
    for (const auto& rel : sources) {
      auto text = read_source(folder, rel);
      if (!text) continue;
      for (std::size_t at : occurrences(*text, sheet_text)) {
        if (++count == 1) only = place(rel, *text, at + offset);
      }
    }
    if (count == 1) return *only;
  }

  // By the selector and the declaration.
  std::vector<DeclarationPlace> found;
  // The last way serves files whose sheet text was altered on its way to the page. It needs the
  // selector and the declaration exactly as the sheet has them, and gathers every hit so that
  // doubtful cases can be counted.
  for (const auto& rel : sources) {
    auto text = read_source(folder, rel);
    if (!text || selector.empty()) continue;
    for (std::size_t at : occurrences(*text, selector)) {
      const std::size_t after = at + selector.size();
      const std::size_t open = text->find('{', after);
      if (open == std::string::npos) continue;
      // Only white space may stand between the selector and its brace. This drops ".a" found in
      // ".ab {" or in ".a, .b {", where other text comes in between.
      if (!text::trim_white_space(std::string_view(*text).substr(after, open - after)).empty()) continue;
      // The search for the declaration stops at the first closing brace, or at the end of the file
      // when there is none, so that hits in later rules are not taken for this one.
      const std::size_t close = text->find('}', open + 1);
      for (std::size_t hit : occurrences(*text, d, open + 1, close == std::string::npos ? text->size() : close))
        found.push_back(place(rel, *text, hit));
    }
  }
  if (found.size() == 1) return found.front();
  if (found.empty()) return std::unexpected(std::string(k_not_here));
  return std::unexpected("It is written " + std::to_string(found.size()) +
                         " times in this repository's files, so which one to change is not certain.");
}

// Asks the page three things: computed values, matching rules with their sheets, and which
// declarations it accepts. A failure of the first two ends the inspection; a failure of the third
// does not. Afterwards each property gets one row, and a row without a place is a normal result
// with its reason, not an error.
std::expected<StyleInspection, std::string> inspect_style(PreviewRegistry& registry, const InspectionLookups& lookups,
                                                          const std::string& frame_key, const std::string& selector) {
  const auto frame = find_frame(registry, frame_key);
  if (!frame) return std::unexpected("There is no frame " + frame_key + ".");
  const auto preview = find_preview_by_id(registry, frame->preview);
  if (!preview) return std::unexpected(std::string("The preview is gone."));
  auto page = preview_page_handle(registry, frame_key);
  if (!page) return std::unexpected(std::move(page.error()));
  // Borrowed from the page handle, which must therefore outlive the last question asked below.
  const cdp::CdpConnection& connection = *(*page)->connection;

  auto probe = cdp::cdp_evaluate(connection, probe_expression(selector, frame->zoom));
  if (!probe) return std::unexpected(std::move(probe.error()));
  if (probe->is_null()) return std::unexpected("Nothing on the page matches " + selector + " at this size.");
  auto collected = cdp::cdp_evaluate(connection, std::string(k_collect) + "(" + Json(selector).dump() + ")");
  if (!collected) return std::unexpected(std::move(collected.error()));
  // Checked again because the page keeps running and the element may have gone since the first
  // question.
  if (collected->is_null()) return std::unexpected("Nothing on the page matches " + selector + " at this size.");

  StyleInspection out;
  out.frame = frame_key;
  out.preview = preview->id;
  out.repository = preview->repository_name;
  out.repository_path = preview->repository_path;
  out.selector = selector;
  out.tag = text::ascii_lower(text_member(*probe, "tag"));
  out.size = Size{frame->size.name, frame->size.width, frame->size.height};

  const std::string page_url = text_member(*collected, "url");
  std::vector<Sheet> sheets;
  if (const auto found = collected->find("sheets"); found != collected->end() && found->is_array()) {
    // Every entry adds one sheet, even with an empty text, because the matched rules refer to
    // sheets by their position in this list.
    for (const auto& entry : *found) {
      Sheet sheet;
      sheet.text = text_member(entry, "text");
      sheet.source_url = source_url_comment(sheet.text);
      // A style element has neither comment nor link as a rule, so the page's address stands in,
      // which leads to the HTML file it may be written in.
      if (!sheet.source_url) {
        const std::string href = text_member(entry, "href");
        sheet.source_url = href.empty() ? page_url : href;
      }
      sheet.rules = read_style_sheet(sheet.text);
      sheets.push_back(std::move(sheet));
    }
  }

  // The element's own rules with its style attribute after them, then one list per ancestor.
  std::vector<std::vector<Declared>> groups;
  if (const auto chain = collected->find("chain"); chain != collected->end() && chain->is_array()) {
    for (std::size_t level = 0; level < chain->size(); ++level) {
      std::vector<Declared> list;
      for (const auto& matched : (*chain)[level]) {
        // A missing or malformed index becomes the size of the list, which the next check throws
        // out.
        const auto index =
            matched.value("sheet", Json()).is_number_unsigned() ? matched["sheet"].get<std::size_t>() : sheets.size();
        if (index >= sheets.size()) continue;
        const std::string page_selector = text_member(matched, "selector");
        const CssRule* rule = rule_at(sheets[index].rules, matched.value("path", Json()), page_selector);
        // A rule the parsed sheet does not contain is passed over, so its declarations take no
        // part in choosing the winner.
        if (!rule) continue;
        for (const auto& d : rule->declarations) list.push_back(Declared{rule->prelude, index, d, level > 0});
      }
      // The style attribute goes last because winner_of takes the last match, and an inline style
      // beats rules of the same importance.
      if (level == 0)
        for (const auto& d : read_declarations(text_member(*collected, "style")))
          list.push_back(Declared{"its style attribute", std::nullopt, d, false});
      // Empty lists are kept as well, so that a group's index stays the distance from the element:
      // 0 is itself, 1 its parent.
      groups.push_back(std::move(list));
    }
  }

  // Which declarations the browser reads as valid.
  Json pairs = Json::array();
  // All declarations go to the browser in one question, flattened in the order of the groups. The
  // answers come back as a plain list in the same order.
  for (const auto& list : groups)
    for (const auto& d : list) pairs.push_back(Json::array({d.declaration.name, d.declaration.value}));
  auto supported = cdp::cdp_evaluate(
      connection,
      "((pairs) => pairs.map(([n, v]) => { try { return CSS.supports(n, v); } catch (e) { return false; } }))(" +
          pairs.dump() + ")");
  std::size_t at = 0;
  // Walks the groups exactly as they were flattened, and the counter moves on even without an
  // answer; otherwise later answers would land on the wrong declarations. A declaration the
  // browser refuses is marked so that it cannot win, just as the browser ignores it.
  for (auto& list : groups)
    for (auto& d : list) {
      if (supported && supported->is_array() && at < supported->size() && (*supported)[at].is_boolean())
        d.parsed_ok = (*supported)[at].get<bool>();
      ++at;
    }

  std::vector<TokenVar> tokens;
  // Both lookups may be empty functions. Without a project or its tokens the rows are still
  // complete except for the token names.
  if (lookups.project_of) out.project = lookups.project_of(preview->repository_path);
  if (out.project && lookups.tokens_of) tokens = lookups.tokens_of(*out.project);

  const sfs::path folder = preview->dir;
  const Json values = probe->value("values", Json::object());
  for (const auto& property : inspected_properties()) {
    // The list is already in cascade order, so the last accepted declaration wins, unless one is
    // marked important; then the last important one does. With "color: red !important" followed by
    // "color: blue", the result is red.
    const auto winner_of = [&](const std::vector<Declared>& list) -> const Declared* {
      const Declared* last = nullptr;
      const Declared* important = nullptr;
      for (const auto& d : list) {
        if (!d.parsed_ok || !declaration_counts_for(property, d.declaration.name)) continue;
        last = &d;
        if (d.declaration.important) important = &d;
      }
      return important ? important : last;
    };
    const Declared* winner = groups.empty() ? nullptr : winner_of(groups[0]);
    // Climbs from the parent outwards and stops at the first ancestor with a winner, since a
    // nearer ancestor's value replaces one from further up.
    if (!winner && inherited_property(property))
      for (std::size_t level = 1; level < groups.size() && !winner; ++level) winner = winner_of(groups[level]);

    StyleRow row;
    row.property = property;
    row.value = values.is_object() ? text_member(values, property) : std::string();
    std::optional<DeclarationPlace> place;
    if (!winner) {
      row.why_not = std::string(k_default);
    } else {
      row.declared = winner->declaration.text;
      row.declared_value = winner->declaration.value;
      row.rule = winner->selector;
      row.inherited = winner->inherited;
      // Reads the first custom property in the value: "var(--space-2, 8px)" gives "--space-2", cut
      // at the comma before the fallback or at the closing bracket. Tokens are compared with the
      // leading dashes included, and the first match names the row.
      if (const std::size_t v = row.declared_value->find("var(--"); v != std::string::npos) {
        const std::string_view rest = std::string_view(*row.declared_value).substr(v + 4);
        row.var = std::string(text::trim_white_space(rest.substr(0, rest.find_first_of("),"))));
        for (const auto& token : tokens)
          if (token.var == *row.var) {
            row.token = token.name;
            break;
          }
      }
      if (!winner->sheet) {
        row.why_not = std::string(k_inline);
      } else {
        const Sheet& sheet = sheets[*winner->sheet];
        auto located = locate_declaration(folder, sheet.text, sheet.source_url, winner->declaration,
                                          winner->declaration.start, winner->selector);
        // File, line, exact and the place are set together, so an exact row has a place the style
        // editor can use and any other row has a reason instead.
        if (located) {
          row.file = located->path;
          row.line = located->line;
          row.exact = true;
          place = *located;
        } else {
          row.why_not = std::move(located.error());
        }
      }
    }
    // Both lists grow on every pass, with an empty place where none was found, because the style
    // editor uses one index for the two.
    out.rows.push_back(std::move(row));
    out.places.push_back(std::move(place));
  }
  return out;
}

}  // namespace morvik::ide
