#include "engine/core/ledger/document.hpp"

#include <algorithm>

#include "common/text/utf8.hpp"
#include "engine/core/ledger/text_rules.hpp"

namespace morvik::engine::ledger {
namespace {

constexpr std::string_view k_opener = "<!--";
constexpr std::string_view k_closer = "-->";

bool is_paragraph_continuation(const DocumentLine& b) { return b.kind == BlockKind::paragraph && b.paragraph_open; }

// The lines of `text` as `split_char_lines` cuts them, each naming `source`, their blocks not yet
// given; and how many of them start with "#", as a heading outside every container does.
struct SplitDocument {
  std::vector<DocumentLine> lines;
  std::size_t hash_lines = 0;
};
SplitDocument split_document_lines(std::string_view text, const DocumentText* source) {
  SplitDocument split;
  // A break is one or two of these bytes: room for a line after each is never too little, and
  // what is not filled is never touched.
  split.lines.reserve(1 + count_line_break_bytes(text));
  for_each_line(text, [&](std::size_t start, std::size_t end) {
    DocumentLine& line = split.lines.emplace_back();
    line.source = source;
    line.start = static_cast<std::uint32_t>(start);
    line.end = static_cast<std::uint32_t>(end);
    split.hash_lines += start < end && text[start] == '#';
  });
  return split;
}

// The index of the line holding offset `p`: the first whose start is at or before `p` and whose
// end is at or after it, or the last line.
std::size_t line_of(std::span<const DocumentLine> lines, std::size_t p) {
  auto it = std::lower_bound(lines.begin(), lines.end(), p,
                             [](const DocumentLine& line, std::size_t offset) { return line.end < offset; });
  if (it == lines.end() || it->start > p) return lines.size() - 1;
  return static_cast<std::size_t>(it - lines.begin());
}

struct CommentSearch {
  std::vector<HtmlComment> comments;
  std::vector<UnclosedComment> unclosed;
};

// Whether `trim_js(collapse_cm_whitespace(text))` is `text` itself: no JavaScript white space at
// either end, and no CommonMark white space inside but single spaces.
bool is_collapsed_and_trimmed(TextView text) {
  if (text.empty()) return true;
  if (is_js_space(text.front()) || is_js_space(text.back())) return false;
  for (std::size_t k = 1; k + 1 < text.size(); ++k) {
    // Every CommonMark space is at most U+0020: most characters are past the test at once.
    const char32_t c = text[k];
    if (c <= U' ' && (c == U' ' ? is_cm_space(text[k + 1]) : is_cm_space(c))) return false;
  }
  return true;
}

CommentSearch find_inline_comments(std::string_view text, std::span<const DocumentLine> lines,
                                   std::span<const InertRegion> regions) {
  CommentSearch found;
  // Where each line's leaf block ends once ordinary and lazy continuation lines are counted; made
  // for the first opener outside every region, as most documents hold none.
  std::vector<std::uint32_t> leaf_end;
  const auto leaf_end_of = [&](std::size_t line) {
    if (leaf_end.empty()) {
      leaf_end.resize(lines.size());
      for (std::size_t k = lines.size(); k-- > 0;) {
        leaf_end[k] = k + 1 < lines.size() && is_paragraph_continuation(lines[k + 1]) ? leaf_end[k + 1] : lines[k].end;
      }
    }
    return static_cast<std::size_t>(leaf_end[line]);
  };
  // Openers come in text order, so the regions that start at or before one can be gathered as the
  // search goes, keeping only the furthest end among them.
  std::size_t next_region = 0, furthest_region_end = 0;
  // The last "-->" found and where its search began: a later search from a point between the two
  // finds the same closer without scanning again.
  std::size_t closer_searched_from = 0;
  std::optional<std::size_t> closer;
  bool closer_known = false;
  for (std::size_t p = text.find(k_opener); p != std::string_view::npos; p = text.find(k_opener, p + 1)) {
    while (next_region < regions.size() && regions[next_region].start <= p) {
      furthest_region_end = std::max(furthest_region_end, regions[next_region].end);
      ++next_region;
    }
    if (furthest_region_end > p) continue;
    if (!found.comments.empty() && found.comments.back().end > p) continue;
    const std::size_t line = line_of(lines, p);
    const std::size_t from = p + k_opener.size();
    if (!closer_known || from < closer_searched_from || (closer && from > *closer)) {
      const std::size_t at = text.find(k_closer, from);
      closer = at == std::string_view::npos ? std::nullopt : std::optional<std::size_t>(at);
      closer_searched_from = from;
      closer_known = true;
    }
    if (!closer || *closer + k_closer.size() > leaf_end_of(line)) {
      // Raw inline HTML needs its closer: without one inside the leaf, nothing is hidden.
      found.unclosed.push_back(UnclosedComment{p, line});
      continue;
    }
    found.comments.push_back(HtmlComment{p, *closer + k_closer.size()});
  }
  return found;
}

}  // namespace

std::string without_spans(std::string_view content, std::size_t content_start, std::span<const HtmlComment> comments) {
  // Comments never overlap, and deleting one from the right never moves the ones to its left, so
  // deleting them all from the greatest start down keeps exactly the characters outside every
  // comment: one pass, however many comments a line holds.
  std::string out;
  out.reserve(content.size());
  const std::size_t content_end = content_start + content.size();
  std::size_t kept_from = content_start;
  for (const HtmlComment& c : comments) {
    if (c.end <= kept_from || c.start >= content_end) continue;
    if (c.start > kept_from) out.append(content.substr(kept_from - content_start, c.start - kept_from));
    kept_from = std::min(c.end, content_end);
  }
  if (kept_from < content_end) out.append(content.substr(kept_from - content_start));
  return out;
}

std::optional<std::size_t> find_chars(std::string_view text, std::string_view needle, std::size_t from) {
  if (needle.empty() || needle.size() > text.size() || from > text.size()) return std::nullopt;
  const std::size_t at = text.find(needle, from);
  if (at == std::string_view::npos) return std::nullopt;
  return at;
}

DocumentScan scan_document(std::string text, KnownUtf8 known) {
  auto source = std::make_shared<DocumentText>();
  const bool utf8 = known == KnownUtf8::yes || morvik::text::is_valid_utf8(text);
  source->utf8 = utf8 ? std::move(text) : to_utf8(to_text(text));
  const std::string_view chars = source->utf8;
  DocumentScan doc;
  SplitDocument split = split_document_lines(chars, source.get());
  doc.lines = std::move(split.lines);
  // Room for the headings a ledger mostly has, made once: a list grown by doubling would copy
  // them and touch fresh memory for each copy.
  doc.headings.reserve(split.hash_lines);
  BlockScan scan = scan_document_blocks(chars, doc.lines, doc.headings);
  CommentSearch comments = find_inline_comments(chars, doc.lines, scan.regions);

  // The lines name the keys and causes the scan interned, which now live in the text, by their
  // indexes; the deques kept their elements in place as they moved.
  source->container_keys = std::move(scan.container_keys);
  source->causes = std::move(scan.causes);
  // Comments are sorted and never overlap, so the ones that touch a line are found by a cursor
  // that only moves forward.
  std::size_t first_comment = 0;
  for (std::size_t k = 0; k < doc.lines.size() && first_comment < comments.comments.size(); ++k) {
    DocumentLine& line = doc.lines[k];
    while (first_comment < comments.comments.size() && comments.comments[first_comment].end <= line.content_start) {
      ++first_comment;
    }
    std::size_t last_comment = first_comment;
    while (last_comment < comments.comments.size() && comments.comments[last_comment].start < line.end) {
      ++last_comment;
    }
    if (last_comment > first_comment) {
      source->edited.push_back(without_spans(
          block_content(line), line.content_start,
          std::span<const HtmlComment>(comments.comments.data() + first_comment, last_comment - first_comment)));
      source->edited_starts.push_back(line.start);
      line.edited = true;
    }
  }

  // Every heading is in the list by now, so the texts they hold stay where they are.
  for (DocumentHeading& dh : doc.headings) {
    const ScanHeading& h = dh.heading;
    Text raw;
    // An ATX heading whose line holds no inline comment reads here from the very characters the
    // scan read its text from: that text is the raw text.
    const bool same_as_scanned = h.kind == HeadingKind::atx && !doc.lines[h.line_index].edited;
    if (same_as_scanned) {
    } else if (h.kind == HeadingKind::atx) {
      std::string_view content = doc.lines[h.line_index].content();
      while (!content.empty() && (content.front() == ' ' || content.front() == '\t')) content.remove_prefix(1);
      const Text chars = to_text(content);
      if (const auto atx = read_atx_heading(chars)) raw = atx_heading_text(atx->content);
    } else {
      std::string title;
      for (std::size_t k = h.line_index; k < h.end_line_index; ++k) {
        if (k > h.line_index) title.push_back('\n');
        title.append(doc.lines[k].content());
      }
      const Text chars = to_text(title);
      raw = Text(after_link_definitions(chars));
    }
    const TextView raw_view = same_as_scanned ? TextView(h.text) : TextView(raw);
    // Collapsing and trimming leave alone a text already trimmed that has no white space but
    // single spaces, as a heading mostly is.
    const bool shown_is_raw = is_collapsed_and_trimmed(raw_view);
    Text shown = shown_is_raw ? Text() : Text(trim_js(collapse_cm_whitespace(raw_view)));
    for (std::size_t k = h.line_index; k <= h.end_line_index && !dh.inert; ++k) dh.inert = doc.lines[k].inert();
    // Mostly the texts read alike, the scan's own heading text among them; one stored copy then
    // serves them all.
    const bool raw_is_scanned = same_as_scanned || raw == h.text;
    const bool shown_is_scanned = shown_is_raw ? raw_is_scanned : shown == h.text;
    const TextView scanned = h.text;
    dh.raw_text = raw_is_scanned ? scanned : TextView(source->heading_texts.emplace_back(std::move(raw)));
    dh.text = shown_is_scanned                       ? scanned
              : shown_is_raw || shown == dh.raw_text ? dh.raw_text
                                                     : TextView(source->heading_texts.emplace_back(std::move(shown)));
  }

  doc.regions = std::move(scan.regions);
  for (const HtmlComment& c : comments.comments) {
    doc.regions.push_back(InertRegion{"html-comment", "an HTML comment", c.start, c.end, false, Visibility::hidden});
  }
  std::stable_sort(doc.regions.begin(), doc.regions.end(),
                   [](const InertRegion& a, const InertRegion& b) { return a.start < b.start; });
  doc.unclosed_comments = std::move(comments.unclosed);
  doc.front_matter = scan.front_matter;
  doc.source = std::move(source);
  return doc;
}

std::vector<DocumentLine> visible_lines(const DocumentScan& scan) {
  std::vector<DocumentLine> out;
  for (const DocumentLine& line : scan.lines) {
    if (!line.inert()) out.push_back(line);
  }
  return out;
}

}  // namespace morvik::engine::ledger
