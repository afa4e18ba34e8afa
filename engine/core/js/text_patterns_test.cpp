// The shared text patterns: every slot compiles to the catalogue's text, each is compiled once however
// many threads ask, the cases where their readers depend on a fine point, and each against Node's own
// RegExp on generated texts.

#include "engine/core/js/text_patterns.hpp"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <nlohmann/json.hpp>
#include <random>
#include <thread>

#include "common/text/utf8.hpp"
#include "engine/core/js/js_text.hpp"
#include "engine/core/js/node_differential_testing.hpp"

namespace morvik::engine {
namespace {

std::vector<TextPatternId> every_slot() {
  std::vector<TextPatternId> out;
  for (std::size_t i = 0; i < k_text_pattern_count; ++i) out.push_back(static_cast<TextPatternId>(i));
  return out;
}

std::size_t code_points(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t at = 0; at < text.size(); at += text::decode_utf8_at(text, at).length) ++n;
  return n;
}

// The text of the first match and of its groups, or nothing.
std::optional<std::vector<std::optional<std::string>>> found(const TextPattern& pattern, std::string_view text) {
  const auto m = pattern.search(text);
  if (!m) return std::nullopt;
  std::vector<std::optional<std::string>> out{std::string(text.substr(m->begin, m->end - m->begin))};
  for (const auto& g : m->groups)
    out.push_back(g ? std::optional<std::string>(std::string(text.substr(g->first, g->second - g->first)))
                    : std::nullopt);
  return out;
}

std::optional<std::string> whole(TextPatternId id, std::string_view text) {
  const auto m = found(*text_pattern(id), text);
  return m ? m->front() : std::nullopt;
}

std::optional<std::string> group(TextPatternId id, std::string_view text, std::size_t n) {
  const auto m = found(*text_pattern(id), text);
  return m && n < m->size() ? m->at(n) : std::nullopt;
}

TEST(TextPatterns, EverySlotCompilesToTheCataloguesTextOnce) {
  for (TextPatternId id : every_slot()) {
    SCOPED_TRACE(std::string(text_pattern_name(id)));
    EXPECT_NE(text_pattern(id), nullptr) << text_pattern_source(id);
    EXPECT_EQ(text_pattern(id), text_pattern(id));
  }
  EXPECT_EQ(standing_matchers().size(), 9u);
  EXPECT_NE(underscore_markup(), nullptr);
  // The lengths the catalogue gives for its assembled texts.
  EXPECT_EQ(code_points(text_pattern_source(TextPatternId::ReferenceLeadToken)), 236u);
  EXPECT_EQ(code_points(text_pattern_source(TextPatternId::ReferenceToken)), 135u);
  EXPECT_EQ(code_points(text_pattern_source(TextPatternId::WholeReferenceToken)), 137u);
  EXPECT_EQ(code_points(text_pattern_source(TextPatternId::HtmlBlock6Start)), 382u);
  EXPECT_EQ(code_points(text_pattern_source(TextPatternId::HtmlBlock7Start)), 162u);
  EXPECT_EQ(code_points(text_pattern_source(TextPatternId::HtmlTag)), 134u);
  EXPECT_EQ(code_points(text_pattern_source(TextPatternId::LookalikeRecordId)), 214u);
  EXPECT_EQ(standing_matcher_source("In force"), "(?i)^In[ \\t]+force");

  // Threads asking at the same moment all get the one compiled pattern.
  std::vector<const TextPattern*> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&seen, i] { seen[i] = text_pattern(TextPatternId::LetterOrDigit); });
  for (std::thread& t : threads) t.join();
  for (const TextPattern* p : seen) EXPECT_EQ(p, text_pattern(TextPatternId::LetterOrDigit));
}

TEST(TextPatterns, TheFinePointsTheirReadersRelyOn) {
  using Id = TextPatternId;
  // Standing names: the longer of two names sharing a start is tried first; words apart by spaces or
  // a tab in any case, never a hyphen.
  std::vector<std::string_view> order;
  for (const StandingMatcher& m : standing_matchers()) order.push_back(m.name);
  const auto position = [&](std::string_view name) { return std::ranges::find(order, name) - order.begin(); };
  EXPECT_LT(position("Research Candidate"), position("Ratified"));
  EXPECT_LT(position("Amended-through"), position("Superseded"));
  const TextPattern& in_force = *standing_matchers()[static_cast<std::size_t>(position("In force"))].pattern;
  EXPECT_TRUE(in_force.found_in("IN   force"));
  EXPECT_TRUE(in_force.found_in("in\tForce, since May"));
  EXPECT_FALSE(in_force.found_in("in-force"));
  EXPECT_FALSE(in_force.found_in(" in force"));

  // Underscores: strong emphasis is its own pattern; an underscore before white space opens nothing.
  const UnderscoreMarkup& markup = *underscore_markup();
  EXPECT_EQ(found(*markup.strong, "a __bold__ b")->at(1), "bold");
  EXPECT_FALSE(markup.emphasis->found_in("_ x_"));
  EXPECT_FALSE(markup.emphasis->found_in("_\u3000x_"));
  EXPECT_EQ(found(*markup.emphasis, "_x y_")->at(1), "x y");

  // A token ends at closing punctuation, a curly quote, a comma or a colon, not at / . or -.
  EXPECT_EQ(whole(Id::ReferenceToken, "../docs/a-b.md)"), "../docs/a-b.md");
  EXPECT_EQ(whole(Id::ReferenceToken, "a\u201Db"), "a");
  EXPECT_EQ(whole(Id::ReferenceToken, "a,b"), "a");
  EXPECT_EQ(whole(Id::ReferenceToken, "a:b"), "a");
  EXPECT_EQ(group(Id::ReferenceLeadToken, " > > docs/x.md rest", 1), "docs/x.md");
  EXPECT_EQ(whole(Id::WholeReferenceToken, "a b"), std::nullopt);

  // HTML block starts and ends.
  EXPECT_TRUE(text_pattern(Id::HtmlBlock6Start)->found_in("</DIV>"));
  EXPECT_TRUE(text_pattern(Id::HtmlBlock6Start)->found_in("<div class=\"x\">"));
  EXPECT_FALSE(text_pattern(Id::HtmlBlock6Start)->found_in("<divider>"));
  EXPECT_TRUE(text_pattern(Id::HtmlBlock7Start)->found_in("<my-card data-x='1' hidden>  "));
  EXPECT_FALSE(text_pattern(Id::HtmlBlock7Start)->found_in("<my-card data-x='1'> text"));
  EXPECT_EQ(group(Id::RawHtmlOpen, "<TextArea rows=2>", 1), "TextArea");
  EXPECT_TRUE(text_pattern(Id::HtmlBlock1End)->found_in("x </SCRIPT> y"));

  // Character references within CommonMark's limits, or any.
  EXPECT_EQ(whole(Id::BoundedCharacterReference, "&#12345678;"), std::nullopt);
  EXPECT_EQ(group(Id::CharacterReference, "&#12345678;", 1), "#12345678");
  EXPECT_EQ(group(Id::BoundedCharacterReference, "&#x1F600;", 1), "#x1F600");

  // End dates: the whole value, in any case; $ holds only at the very end.
  EXPECT_TRUE(text_pattern(Id::NoEndDate)->found_in("N/A"));
  EXPECT_TRUE(text_pattern(Id::NoEndDate)->found_in("Open ended"));
  EXPECT_FALSE(text_pattern(Id::NoEndDate)->found_in("never again"));
  EXPECT_FALSE(text_pattern(Id::NoEndDate)->found_in("never\n"));
  EXPECT_FALSE(text_pattern(Id::DecimalDigit)->found_in("7\n"));
  EXPECT_TRUE(text_pattern(Id::DecimalDigit)->found_in("\u0667"));

  // Record ids drawn to look like D-7.
  EXPECT_EQ(group(Id::LookalikeRecordId, "\u0500\u25007 — title", 1), "7");
  EXPECT_EQ(group(Id::LookalikeRecordId, "D-12", 1), "12");
  EXPECT_EQ(group(Id::LookalikeRecordId, "D\u2014\u2014\u201412", 1), std::nullopt);

  // The bold Standing label, the text before it without its separator.
  const auto standing = found(*text_pattern(Id::StandingSuffix), "Held \u2014 **Standing:** In force");
  ASSERT_TRUE(standing);
  EXPECT_EQ(standing->at(1), "Held");
  EXPECT_EQ(standing->at(2), "In force");

  // Invisible characters, of Unicode 15 too.
  for (const char* c : {"\u200B", "\u2800", "\u00AD", "\U00013439", "\uFEFF"})
    EXPECT_TRUE(text_pattern(Id::InvisibleChar)->found_in(std::string("id") + c)) << c;
  EXPECT_FALSE(text_pattern(Id::InvisibleChar)->found_in("claude"));
  EXPECT_EQ(whole(Id::SpaceRun, "a\u3000 \u1680b"), "\u3000 \u1680");
  EXPECT_EQ(whole(Id::DashChar, "a\u2E5Db"), "\u2E5D");
}

// Characters where the patterns' classes part: the pieces' own characters, white space and its near
// misses, a few of every property the patterns name (Unicode 15 additions among them), and ASCII.
std::vector<char32_t> pattern_character_pool() {
  std::vector<char32_t> pool;
  for (char32_t c = 0x20; c < 0x7F; ++c) pool.push_back(c);
  for (char32_t c : {U'\t', U'\n', U'\v', U'\f', U'\r'}) pool.push_back(c);
  for (char32_t c :
       {0x85,    0xA0,   0x1680, 0x180E,  0x2000, 0x200A, 0x200B,  0x2028,  0x2029,  0x202F,  0x205F,  0x3000,  0xFEFF,
        0x2800,  0x00AD, 0x061C, 0x13439, 0x1D05, 0x0500, 0x0501,  0x13A0,  0x15EA,  0x0110,  0x0111,  0x00D0,  0x00F0,
        0x2043,  0x02D7, 0x2500, 0x2501,  0x2796, 0x23AF, 0x30FC,  0xFF70,  0x00AF,  0x203E,  0x2027,  0x00B7,  0x2014,
        0x2013,  0x2015, 0x2212, 0x2E3A,  0x2E3B, 0xFF0D, 0x2E5D,  0x0301,  0x1AB0,  0x0660,  0x0669,  0x1E4F0, 0x11F50,
        0x1D7CE, 0x00E9, 0x0131, 0x017F,  0x212A, 0x4E2D, 0x1F600, 0x201C,  0x201D,  0x00AB,  0x00BB,  0x2018,  0x2019,
        0xFE33,  0x203F, 0xFF3F, 0x0F3A,  0x0F3B, 0x2045, 0x2046,  0x11F00, 0x1E4D0, 0x1E030, 0xE0001, 0x1BCA0})
    pool.push_back(c);
  return pool;
}

std::vector<std::string> pattern_corpus(unsigned seed, std::size_t count) {
  const std::vector<char32_t> pool = pattern_character_pool();
  // Words the patterns look for, so that matches are common.
  const std::vector<std::string> words{"<div",
                                       "</p>",
                                       "<my-el a='1'",
                                       "&amp;",
                                       "&#x41;",
                                       "**Standing:**",
                                       "__",
                                       "_x_",
                                       "[a](b)",
                                       "[a][b]",
                                       "D-",
                                       "none",
                                       "N/A",
                                       "the capture act",
                                       "In force",
                                       "Research Candidate",
                                       "script",
                                       ">",
                                       "#",
                                       "\\*"};
  std::mt19937 rng(seed);
  std::uniform_int_distribution<std::size_t> length(0, 10), pick(0, pool.size() - 1), word(0, words.size() - 1),
      coin(0, 3);
  std::vector<std::string> corpus;
  while (corpus.size() < count) {
    std::string sample;
    for (std::size_t n = length(rng); n > 0; --n) {
      if (coin(rng) == 0)
        sample += words[word(rng)];
      else
        text::append_utf8(sample, pool[pick(rng)]);
    }
    corpus.push_back(std::move(sample));
  }
  return corpus;
}

// The pattern as JavaScript writes it, with its flags: a leading (?i) is the i flag alone (the
// caseless patterns are ASCII and read without u), (?s) the s flag; \s is written as Unicode
// White_Space, as the catalogue defines it.
std::pair<std::string, std::string> javascript_form(std::string source) {
  std::string flags = "u";
  if (source.starts_with("(?i)")) {
    source.erase(0, 4);
    flags = "i";
  } else if (source.starts_with("(?s)")) {
    source.erase(0, 4);
    flags = "su";
  }
  for (std::size_t at = 0; (at = source.find("\\s", at)) != std::string::npos;) {
    if (at > 0 && source[at - 1] == '\\') {
      at += 2;
      continue;
    }
    source.replace(at, 2, "\\p{White_Space}");
  }
  return {source, flags};
}

TEST(TextPatterns, EachMatchesAsNodesRegExpDoesOnGeneratedTexts) {
  MORVIK_REQUIRE_NODE();
  struct Entry {
    std::string name;
    const TextPattern* pattern;
    std::string source;
  };
  std::vector<Entry> entries;
  for (TextPatternId id : every_slot())
    entries.push_back({std::string(text_pattern_name(id)), text_pattern(id), text_pattern_source(id)});
  for (const StandingMatcher& m : standing_matchers())
    entries.push_back({"STANDING " + std::string(m.name), m.pattern, standing_matcher_source(m.name)});
  const std::vector<std::string> markup_sources = underscore_markup_sources();
  const UnderscoreMarkup& markup = *underscore_markup();
  const std::array<const TextPattern*, 3> markup_patterns{markup.strong, markup.emphasis, markup.named_reference};
  for (std::size_t i = 0; i < 3; ++i)
    entries.push_back({"UNDERSCORE_MARKUP " + std::to_string(i), markup_patterns[i], markup_sources[i]});

  nlohmann::json sources = nlohmann::json::array();
  for (const Entry& e : entries) {
    const auto [source, flags] = javascript_form(e.source);
    sources.push_back({source, flags});
  }
  const std::vector<std::string> corpus = pattern_corpus(20261219, 400);
  std::string script = "const sources = " + sources.dump() + ";\n" + std::string(testing::k_read_json_lines) +
                       "const res = sources.map(([s, f]) => new RegExp(s, f));\n"
                       "const out = [];\n"
                       "for (const text of lines) out.push(JSON.stringify(res.map(r => {\n"
                       "  const m = r.exec(text);\n"
                       "  return m ? [m.index, ...Array.from(m, x => x === undefined ? null : x)] : null;\n"
                       "})));\n"
                       "process.stdout.write(out.join('\\n') + '\\n');\n";
  const std::string answers = testing::run_node(script, testing::json_lines(corpus));
  std::size_t line_start = 0, differences = 0, matched = 0;
  for (const std::string& text : corpus) {
    const std::size_t lf = answers.find('\n', line_start);
    ASSERT_NE(lf, std::string::npos) << "node answered fewer lines than asked";
    const nlohmann::json node = nlohmann::json::parse(answers.substr(line_start, lf - line_start));
    line_start = lf + 1;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      nlohmann::json ours = nullptr;
      if (const auto m = entries[i].pattern->search(text)) {
        ours = nlohmann::json::array(
            {utf16_length(std::string_view(text).substr(0, m->begin)), text.substr(m->begin, m->end - m->begin)});
        for (const auto& g : m->groups)
          ours.push_back(g ? nlohmann::json(text.substr(g->first, g->second - g->first)) : nlohmann::json());
      }
      if (!node[i].is_null()) ++matched;
      if (ours != node[i] && ++differences <= 10)
        ADD_FAILURE() << entries[i].name << " on " << nlohmann::json(text).dump() << ": ours " << ours.dump()
                      << ", Node's " << node[i].dump();
    }
  }
  EXPECT_EQ(differences, 0u);
  // The corpus is one that the patterns find things in, not one they all pass over.
  EXPECT_GT(matched, corpus.size() * 4) << matched;
}

}  // namespace
}  // namespace morvik::engine
