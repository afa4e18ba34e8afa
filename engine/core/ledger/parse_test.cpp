/*
 * Feeds Markdown ledgers to the reader and compares the records, fields, shown headings and
 * diagnostics that come back. parse_ledger yields records and diagnostics, parse_ledger_fields
 * also reads table rows, read_ledger returns all of these together, and read_ledger_bytes starts
 * from raw bytes and returns a shared reading. Some expectations are written out by hand; others
 * come from a second route to the same answer, such as the body reader, the pieces of a ledger
 * read alone, or text against bytes. Offsets count UTF-8 bytes. read_ledger_bytes can hand out a
 * kept reading again, so that state outlives a single call until release_kept_reading drops it.
 */
#include "engine/core/ledger/parse.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/core/ledger/damage.hpp"
#include "engine/core/ledger/end_date.hpp"
#include "engine/core/ledger/fields.hpp"

namespace morvik::engine::ledger {
namespace {

// The string built here is a temporary, while the tests go on reading the records after it is
// gone. The result therefore has to keep alive whatever text its records view.
LedgerParse parse(std::string_view utf8) { return parse_ledger(std::string(utf8)); }

// "kind | id | sentence", with "-" for an absent id.
std::vector<std::string> diagnostics_of(const LedgerParse& p) {
  std::vector<std::string> out;
  // Absent and empty ids come out differently: no id gives "kind | - | sentence", while an id that
  // is present but empty gives "kind |  | sentence" with nothing between the bars. The diagnostics
  // about the whole file, such as front-matter-unclosed, are expected in the second form.
  for (const LedgerDiagnostic& d : p.diagnostics)
    out.push_back(d.kind + " | " + (d.id ? *d.id : "-") + " | " + d.detail);
  return out;
}

std::vector<std::string> ids_of(const LedgerParse& p) {
  std::vector<std::string> out;
  // Copies the id into a string of its own, so the list stays valid apart from the parse. Order
  // and repeats are kept, which lets a comparison catch a record that is missing, doubled or out
  // of place.
  for (const LedgerRecord& r : p.records) out.emplace_back(r.id);
  return out;
}

// The sentences shared by the record-spelling kinds.
std::string reads_as(std::string_view id) {
  // Ends with a dash and a space, so the caller appends the rest of the sentence directly. A
  // clause added after it must start without a space, as k_second_record does.
  return "It reads as " + std::string(id) + " to you and to any agent, so it IS read as that record here — ";
}
constexpr std::string_view k_second_record =
    "but an editor searching for the plain id will not find it, and a second record could be written under the "
    "same identity.";

// Messages are compared in full, so changing one word of a diagnostic in the reader fails its row
// here. Both lists are compared whole and in order, which means an extra diagnostic fails as
// surely as a missing one.
TEST(LedgerParse, EveryDiagnosticKindNamesItsIdAndSaysItsSentence) {
  struct Case {
    // Printed when a row fails; it is the only sign of which ledger was being read.
    std::string_view name;
    std::string_view ledger;
    // Ids that must bind, in ledger order. An empty list matters as much as a full one: the quoted
    // D-014 and the listed d-015 are both reported, and neither may become a record.
    std::vector<std::string> records;
    // An empty list demands silence. In the row with a fenced copy, D-009 is also a visible record
    // and D-010 has no field under it, so neither is worth a report although both stand inside the
    // fence.
    std::vector<std::string> diagnostics;
  };
  // Shared by two kinds that differ only in whether the id also exists as a real record. D-002
  // after U+2029 alone is record-not-on-its-own-line; with a proper D-002 heading further down,
  // the same sentence comes under record-shadowed-by-line-separator.
  const std::string not_on_own_line =
      "appears after a line-separator character (U+2028 or U+2029) inside a single physical line. A Markdown renderer "
      "shows no heading there, so this is NOT read as a record and does NOT bind. Put the heading on its own line if "
      "it is meant to be a decision.";
  // Starts with a space because it follows the id directly, and ends with one because the name of
  // the region comes next: a fenced code block, an HTML comment, or an unterminated fence.
  const std::string inside_region = " is written as a complete governed record inside ";
  // Some literals are split in the middle of a word on purpose. A hex escape takes every hex digit
  // that follows it, so "\x8B" written directly before "001" would become one oversized escape;
  // closing the quotes ends it. Ids are folded before they are listed: "d", U+2011 and U+0661 give
  // D-1, with the letter raised, the dash made plain and the digit converted, while leading zeros
  // stay, so D-001 and D-1 are different ids.
  for (const Case& c : std::vector<Case>{
           {"an id followed by prose",
            "# Decisions\n\n### D-014 the decision\n",
            {},
            {"record-heading-without-separator | D-014 | A heading reads \"D-014 the decision\". D-014 is followed by "
             "text with no separator between them, so this is read as prose ABOUT a decision rather than as the "
             "decision itself, and it does NOT bind. If it is meant to be a record, write it as `D-014 — the "
             "decision`."}},
           {"a shape that is no identity",
            "### D 2026 — review\n",
            {},
            {"record-heading-not-an-identity | - | A heading reads \"D 2026 — review\". D 2026 is shaped like a "
             "record id and is not one — a record's identity is `D`, one hyphen and digits (`D-2026`) — so this is "
             "read as prose rather than as a record, and it does NOT bind. If it is meant to be a record, write its "
             "heading as `D-2026 — …` and run `node tools/brain/check-record.mjs`."}},
           {"headings in a quote and in a list item",
            "> ### D-014 — x\n\n- ### d-015 — y\n",
            {},
            {"record-inside-container | D-014 | D-014 is written as a heading inside a blockquote, not at the top "
             "level of the file. Quoted and listed material is a reference to a decision rather than the decision "
             "itself, so this does NOT bind. Move the heading to the left margin if it is meant to be a record.",
             "record-inside-container | D-015 | D-015 is written as a heading inside a list item, not at the top "
             "level of the file. Quoted and listed material is a reference to a decision rather than the decision "
             "itself, so this does NOT bind. Move the heading to the left margin if it is meant to be a record."}},
           {"an invisible character inside the id",
            "### D-\xE2\x80\x8B"
            "001 — x\n- **Status:** locked\n",
            {"D-001"},
            {"record-id-contains-invisibles | D-001 | D-001's heading contains invisible characters inside the id "
             "itself. " +
             reads_as("D-001") + std::string(k_second_record) + " Retype the heading."}},
           {"one look-alike, then several",
            "### D\xE2\x80\x91"
            "001 — x\n\n### d\xE2\x80\x91\xD9\xA1 — y\n",
            {"D-001", "D-1"},
            {"record-id-spelled-with-look-alikes | D-001 | D-001's heading spells the id with U+2011 \"\xE2\x80\x91\" "
             "— "
             "a look-alike of the plain spelling: a dash that is not the hyphen-minus, a digit of another script, or a "
             "compatibility form of the letter. " +
                 reads_as("D-001") + std::string(k_second_record) + " Retype the heading as `D-001`.",
             "record-id-spelled-with-look-alikes | D-1 | D-1's heading spells the id with U+0064 \"d\", U+2011 "
             "\"\xE2\x80\x91\", U+0661 \"\xD9\xA1\" — a look-alike of the plain spelling: a dash that is not the "
             "hyphen-minus, a digit of another script, or a compatibility form of the letter. " +
                 reads_as("D-1") + std::string(k_second_record) + " Retype the heading as `D-1`."}},
           {"emphasis around the id",
            "### **D-001** — x\n",
            {"D-001"},
            {"record-id-is-decorated | D-001 | D-001's heading writes the id with emphasis or code formatting around "
             "it. " +
             reads_as("D-001") +
             "but the formatting is easy to lose in an edit, and an editor searching for "
             "the plain id will not find it. Write the id plainly."}},
           {"a character reference inside the id",
            "### D&#45;001 — x\n",
            {"D-001"},
            {"record-id-is-decorated | D-001 | D-001's heading writes the id with emphasis or code formatting around "
             "it. " +
                 reads_as("D-001") +
                 "but the formatting is easy to lose in an edit, and an editor searching for "
                 "the plain id will not find it. Write the id plainly.",
             "record-id-is-encoded | D-001 | D-001's heading writes the id through Markdown or HTML encoding — a "
             "character reference, a backslash escape, or a link around it — rather than as plain characters. It "
             "reads as D-001 on every screen, so it IS read as that record here; but nothing searching the file for "
             "the plain id will find it, and one edit to the encoding loses the record entirely. Write the id "
             "plainly."}},
           {"a line separator inside a heading",
            "### D-001 — a\xE2\x80\xA8"
            "b\n",
            {"D-001"},
            {"record-heading-contains-line-separator | D-001 | D-001's heading contains a line-separator character "
             "(U+2028 or U+2029). No renderer breaks a line there, so the whole heading is this record's — that is "
             "how it is read here — but the two characters are invisible, some editors and tools DO break on them, "
             "and a heading that reads differently to different tools is exactly what this record must never be. "
             "Retype the heading."}},
           {"ten digits",
            "### D-1234567890 — x\n",
            {"D-1234567890"},
            {"record-id-out-of-range | D-1234567890 | D-1234567890 carries more than 9 digits. It is READ as a record "
             "here so that nothing vanishes, but no id this long is ever allocated by this product, and one that "
             "reaches the file by hand is almost always a typo. Check that this is the identity you meant."}},
           {"three status lines",
            "### D-001 — x\n- **Status:** locked\n- **Status:** open\n- **Status:** x\n",
            {"D-001"},
            {"duplicate-governance-field | D-001 | D-001 carries 3 `Status` lines. Only the first is read, so the "
             "record says one thing to this product and something else to anyone reading down the page. Delete the "
             "copies you did not mean."}},
           {"a nested end date",
            "### D-001 — x\n- **Status:** locked\n  - **Holds until:** 2020-01-01\n",
            {"D-001"},
            {"governance-field-not-read | D-001 | D-001 carries a line that reads as a `Holds until` field to anyone "
             "looking at the page, and it is NOT read as one here: it is nested inside another list item, so a reader "
             "sees it as material UNDER a field rather than as a field of this record. That field therefore counts as "
             "ABSENT for this record — and an absent end date means no end date, an absent status means the record "
             "does not bind. Write it as a list item at the left margin of the record, like the fields around it."}},
           {"a line separator inside a value",
            "### D-001 — x\n- **Status:** locked\xE2\x80\xA9open\n",
            {"D-001"},
            {"field-contains-line-separator | D-001 | D-001's `Status` value contains a line-separator character "
             "(U+2028 or U+2029). It is read here as one value, which is what a Markdown renderer shows — but the "
             "character is invisible, and a tool that treats it as a line break sees this record say something "
             "different. Retype the line."}},
           {"a supersession written as a sentence",
            "### D-005 — x\n- **Status:** locked\n- **Supersedes:** D-004 (but not D-002, which stands)\n",
            {"D-005"},
            {"supersedes-is-prose | D-005 | D-005's `Supersedes` line is a sentence, not a list of ids — \"D-004 (BUT "
             "NOT D-002, WHICH STANDS)\". A supersession retires a real commitment, so it is only read when the line "
             "names ids and nothing else. NOTHING has been retired by this record. Write the ids alone (`D-004 "
             "D-011`) and put the explanation after a dash."}},
           {"an end date nobody can read",
            "### D-001 — x\n- **Status:** locked\n- **Holds until:** soon\n",
            {"D-001"},
            {"expiry-unreadable | D-001 | D-001 cannot be relied on: the end date reads \"soon\", which is neither a "
             "date (`YYYY-MM-DD`) nor a statement that there is no end date. It is NOT read as \"no expiry\": a "
             "commitment whose end date cannot be read is one nobody can rely on either way. Write `YYYY-MM-DD`, or "
             "`no end date was set`."}},
           {"a record after a paragraph separator",
            "Text\xE2\x80\xA9### D-002 — b\n",
            {},
            {"record-not-on-its-own-line | D-002 | D-002 " + not_on_own_line}},
           {"the shadowed copy of a real record",
            "Text\xE2\x80\xA8  ### D-002 — b\n\n### D-002 — real\n",
            {"D-002"},
            {"record-shadowed-by-line-separator | D-002 | D-002 " + not_on_own_line}},
           {"a record printed inside a fence",
            "```\n### D-009 — example\n- **Status:** locked\n```\n",
            {},
            {"record-inside-inert-region | D-009 | D-009" + inside_region +
             "a fenced code block. A Markdown renderer PRINTS that content, so anyone reading the file SEES this "
             "record — but it does NOT bind, because nothing inside it is parsed as structure. That is the dangerous "
             "combination: it reads as a commitment and governs nothing. If it is meant to be a decision, move it "
             "out; if it is an example, say so where a reader will see it, because they can see this."}},
           {"a record hidden in a comment",
            "<!--\n### D-009 — x\n- **Status:** locked\n-->\n",
            {},
            {"record-inside-inert-region | D-009 | D-009" + inside_region +
             "an HTML comment. No Markdown renderer shows it, so nobody reading the file can see it — and it does NOT "
             "bind here either. If it is meant to be a decision, move it out; if it is an example, it is already "
             "inert and nothing further is needed."}},
           {"a record inside a fence never closed",
            "~~~\n### D-009 — x\n- **Status:** locked\n",
            {},
            {"record-inside-inert-region | D-009 | D-009" + inside_region +
             "a fenced code block, UNTERMINATED, which runs to the end of the file, and that construct is never "
             "closed, so where it ends is a matter of opinion — a reader and this product can legitimately disagree "
             "about whether the record is inside it. It does NOT bind. Close the construct, or move the record out of "
             "it."}},
           {"a fenced copy of a visible record, and a bare mention",
            "### D-009 — x\n- **Status:** locked\n\n```\n### D-009 — x\n- **Status:** locked\n### D-010 — y\n```\n",
            {"D-009"},
            {}},
           {"front matter closed by the record's own underline",
            "---\nD-001 — x\n---\n- **Status:** locked\n",
            {},
            {"front-matter-swallows-record | D-001 | D-001 is written as a governed record whose heading is swallowed "
             "by this file's front matter. The file opens with `---`, and the next `---` — the one that would "
             "underline this record's heading — is read as the front matter's closing delimiter instead, so the "
             "heading is metadata and the record does NOT bind. A reader without front-matter support sees the record "
             "normally, which is exactly the disagreement nothing may bind on. Put a blank line and a proper `---` "
             "front-matter close at the top of the file, or remove the opening `---`."}},
           {"a comment opener never closed",
            "# Decisions\n\nSome note <!-- TODO\n",
            {},
            {"unclosed-inline-comment |  | Line 3 opens an HTML comment (`<!--`) that is never closed before the end "
             "of that paragraph. A comment only hides text once its closing `-->` is written, so NOTHING here is "
             "hidden: every reader sees the `<!--` and everything after it, and so does this product. If you meant to "
             "comment something out, close it; if you did not, delete it — a marker that looks like it hides a "
             "governance line and does not is the most misleading thing this file can contain."}},
           {"front matter never closed",
            "---\n# Decisions\n",
            {},
            {"front-matter-unclosed |  | This file begins with `---` and never closes it, so it has no front matter: "
             "that line is a horizontal rule and everything under it is ordinary content, which is what every "
             "renderer shows and what is read here. If you meant to write front matter, close it with a second "
             "`---`."}},
           {"front matter followed by a second delimiter",
            "---\ntitle: x\n---\n...\n# Decisions\n",
            {},
            {"front-matter-ambiguous |  | This file's front matter is followed immediately by another `---` or `...` "
             "delimiter, so which block is the front matter is the reader's choice rather than the document's. Put a "
             "blank line after the front matter, or remove the second delimiter."}},
           {"front matter opening a comment",
            "---\n<!--\n---\nx\n-->\n# Decisions\n",
            {},
            {"front-matter-opens-inert-region |  | This file's front matter opens something that keeps going after "
             "it ends — an HTML comment, a code fence or an HTML block. Front matter is not part of Markdown, so a "
             "reader WITHOUT front-matter support sees that construct start at the top of the file and hide "
             "everything below it, while a reader WITH front-matter support sees the file normally. The two disagree "
             "about your whole record, so nothing under it is read as governed here. Close the construct inside the "
             "front matter, or remove it."}},
       }) {
    const LedgerParse p = parse(c.ledger);
    // EXPECT rather than ASSERT, so a row with the wrong records still shows its diagnostics and
    // the rows after it still run.
    EXPECT_EQ(ids_of(p), c.records) << c.name;
    EXPECT_EQ(diagnostics_of(p), c.diagnostics) << c.name;
  }
}

// One ledger holds both heading styles plus two decoys inside the first record's body, a quoted
// heading and a fenced one. It pins down where a body ends and which lines are counted where.
TEST(LedgerParse, RecordsAndTheirBodies) {
  const LedgerParse p = parse(
      "# Decisions\n"
      "\n"
      "### D-014 — the decision\n"
      "- **Status:** locked\n"
      "  > ### D-999 — quoted inside the item\n"
      "- **Reason:** because\n"
      "```\n"
      "### D-998 — fenced\n"
      "```\n"
      "D-015: the next one\n"
      "-------------------\n"
      "- **Status:** open\n");
  // Stops the test here if the records are wrong, since the lines below index records 0 and 1
  // without another check.
  ASSERT_EQ(ids_of(p), (std::vector<std::string>{"D-014", "D-015"}));
  const LedgerRecord& first = p.records[0];
  EXPECT_EQ(first.position, "the decision");
  EXPECT_EQ(first.heading_kind, HeadingKind::atx);
  // Neither the quoted heading nor the fenced one ends the record; the setext title's first line does.
  ASSERT_EQ(first.body_lines.size(), 6u);
  // The six body lines are the status, the quoted heading, the reason, the opening fence, the
  // fenced heading and the closing fence. The heading line itself is not part of the body.
  EXPECT_EQ(first.body_lines.front().text(), "- **Status:** locked");
  EXPECT_EQ(first.body_lines.back().text(), "```");
  // "# Decisions" and its newline take 12 bytes and the blank line one more, so the heading starts
  // at byte 13. The start is that of the heading, not of the body.
  EXPECT_EQ(first.start, 13u);
  // The end is taken from the last body line, so a record's span runs from its heading through its
  // closing fence and stops before the setext title of D-015.
  EXPECT_EQ(first.end, first.body_lines.back().end);
  const LedgerRecord& second = p.records[1];
  EXPECT_EQ(second.heading_kind, HeadingKind::setext);
  // The underline is not part of the heading's text. The position below also drops the id and the
  // colon, so a colon separates the two just as a dash does.
  EXPECT_EQ(to_utf8(second.heading), "D-015: the next one");
  EXPECT_EQ(second.position, "the next one");
  // The quoted heading inside D-014's item is reported, the fenced one is not.
  ASSERT_EQ(p.diagnostics.size(), 1u);
  EXPECT_EQ(p.diagnostics[0].kind, "record-inside-container");
  // The text has twelve lines, each ended by a newline, and the empty line after the last newline
  // counts as the thirteenth. block_kinds has one entry for each line, so it must give the same
  // number.
  EXPECT_EQ(p.line_count, 13u);
  // The four are the title, D-014, the quoted D-999 and the setext D-015. A quoted heading counts
  // as a heading although it makes no record.
  EXPECT_EQ(p.heading_count, 4u);  // the fenced line is code, not a heading
  EXPECT_EQ(p.block_kinds.size(), 13u);
  EXPECT_EQ(p.inert.size(), 1u);

  // Two headings with nothing between them and no newline at the end of the text: the smallest
  // input in which a record has no body and in which the last line is cut off by the end.
  const LedgerParse empty_body = parse("### D-001 — x\n### D-002 — y");
  ASSERT_EQ(empty_body.records.size(), 2u);
  EXPECT_TRUE(empty_body.records[0].body_lines.empty());
  // With no body line to take an end from, the end equals the start. Such a span is empty and does
  // not cover even the heading, so code that slices the ledger by it gets nothing.
  EXPECT_EQ(empty_body.records[0].end, empty_body.records[0].start);
}

// The same text is read twice, once leaving out what stands in inert regions and once reading
// through them. The only difference allowed is the fenced D-001.
TEST(LedgerParse, HeadingsWithAndWithoutInertRegions) {
  // Offsets count bytes: each em dash is three.
  const std::string text = "```\n### D-001 \u2014 x\n```\n> ### D-002 \u2014 y\nD-003\n===\n";
  std::vector<std::string> honoured, raw;
  // Index is where the heading's line begins, quote mark included, and body_start is the newline
  // that ends the heading. D-002 begins at 24 and its line has 17 bytes ("> ### D-002 ", three for
  // the dash, " y"), which gives 41. For D-003 the underline belongs to the heading: 42, plus
  // five, a newline and three, is 51.
  for (const RecordHeading& h : parse_ledger_records(text, HonourInert::yes)) {
    honoured.push_back(h.id + " [" + h.containers + "] " + std::to_string(h.index) + "-" +
                       std::to_string(h.body_start));
  }
  // Ignoring inert regions adds D-001 at 4, after the four bytes of the opening fence line. The
  // container of D-002 is still named, since a quote is not an inert region.
  for (const RecordHeading& h : parse_ledger_records(text, HonourInert::no)) {
    raw.push_back(h.id + " [" + h.containers + "] " + std::to_string(h.index) + "-" + std::to_string(h.body_start));
  }
  EXPECT_EQ(honoured, (std::vector<std::string>{"D-002 [quote@2] 24-41", "D-003 [] 42-51"}));
  EXPECT_EQ(raw, (std::vector<std::string>{"D-001 [] 4-19", "D-002 [quote@2] 24-41", "D-003 [] 42-51"}));
  // Collecting is stricter than listing headings: the fenced D-001 and the quoted D-002 both drop
  // out, and only D-003 at the top level is left.
  const auto bodies = collect_ledger_records(text);
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(to_utf8(bodies[0].id), "D-003");
}

TEST(LedgerParse, FieldsOfHeadingRecordsThenTableRows) {
  // Written as UTF-32 and converted for the reader, so one character is one element here. The
  // D-002 row has three cells where the table has four, and it must give no fields at all rather
  // than shifted ones.
  const Text text =
      U"\uFEFF\uFEFF# Decisions\n\n"
      U"| ID | Decision | Rationale | Status |\n"
      U"|----|----------|-----------|--------|\n"
      U"| D-001 | (replace me) | \u2014 | Proposed |\n"
      U"| D-002 | too few | cells |\n"
      U"\n"
      U"### D-014 \u2014 the decision\n"
      U"- **Status:** Locked \u2014 recorded 2026-07-02\n"
      U"- **Warrant:** **Ratified** by review\n"
      U"- **Now held:** the held position\n"
      U"- **Recorded by:** a person \u2014 **Standing:** platform lead\n"
      U"- **Supersedes:** d-004, D-011\n"
      U"- **Holds until:** 2027-01-31 \u2014 renewal due\n"
      U"- **Applies when:** always\n"
      U"- **Reason:** because\n"
      U"  it must\n"
      U"- **At:** 2026-07-02T10:00:00Z\n"
      U"- **Recorded through:** The Capture Act\n"
      U"\n"
      U"### D-015 \u2014 bare\n"
      U"- **Holds until:** whenever\n";
  const auto fields = parse_ledger_fields(to_utf8(text));
  // Two heading records and one table row. The table stands first in the text, yet its row comes
  // last, because heading records are listed before table rows.
  ASSERT_EQ(fields.size(), 3u);
  const RecordFields& d14 = fields[0];
  EXPECT_EQ(d14.id, "D-014");
  // A "Now held" field takes the place of the heading's own position, which stays available as
  // heading_position. D-015 has no such field, so its position falls back to the heading and reads
  // "bare".
  EXPECT_EQ(d14.position, "the held position");
  EXPECT_EQ(d14.heading_position, "the decision");
  // The plain status is the part before the dash, in lower case: "Locked — recorded 2026-07-02"
  // becomes "locked". The raw one keeps the case and the note.
  EXPECT_EQ(d14.status, "locked");
  EXPECT_EQ(d14.status_raw, "Locked \u2014 recorded 2026-07-02");
  // Asterisks are removed before the value is cut and lowered, so "**Ratified** by review" gives
  // "ratified by review". There is no dash in it, so nothing is cut off.
  EXPECT_EQ(d14.warrant, "ratified by review");
  EXPECT_EQ(d14.warrant_raw, "**Ratified** by review");
  // One line carries two fields. The text before the dash is the person, and what follows the
  // "Standing:" label is the standing, without the label or its emphasis.
  EXPECT_EQ(d14.by, "a person");
  EXPECT_EQ(d14.standing, "platform lead");
  // Ids are brought to their upper-case form, so "d-004" in the line matches a record headed
  // D-004.
  EXPECT_EQ(d14.supersedes, (std::vector<std::string>{"D-004", "D-011"}));
  EXPECT_EQ(d14.until, "2027-01-31");
  EXPECT_EQ(d14.until_kind, EndDateKind::date);
  EXPECT_EQ(d14.when, "always");
  // The indented next line continues the value, and the line break with its indent becomes a
  // single space.
  EXPECT_EQ(d14.why, "because it must");
  EXPECT_EQ(d14.at, "2026-07-02T10:00:00Z");
  EXPECT_EQ(d14.heading, "D-014 \u2014 the decision");
  // Set when the "Recorded through" value contains "the capture act", whatever its case. D-015 has
  // no such line and is therefore not captured.
  EXPECT_TRUE(d14.captured);
  EXPECT_FALSE(d14.table_row);

  const RecordFields& d15 = fields[1];
  EXPECT_EQ(d15.position, "bare");
  // "whenever" is an end date that was written but cannot be read. The value stays empty, so the
  // kind is what tells it apart from a record with no end date, like the table row below, whose
  // kind is none.
  EXPECT_EQ(d15.until_kind, EndDateKind::ambiguous);
  EXPECT_TRUE(d15.until.empty());
  EXPECT_FALSE(d15.captured);

  const RecordFields& row = fields[2];
  EXPECT_TRUE(row.table_row);
  EXPECT_EQ(row.id, "D-001");
  EXPECT_EQ(row.position, "(replace me)");
  // A cell holding only a dash is kept as it is and not turned into an empty reason. The
  // placeholder position in the same row is kept in the same way.
  EXPECT_EQ(row.why, "\u2014");
  EXPECT_EQ(row.status, "proposed");
  EXPECT_EQ(row.until_kind, EndDateKind::none);

  // The byte-order marks change nothing; parse_ledger reads the text as it is given.
  EXPECT_EQ(parse_ledger_fields(to_utf8(TextView(text).substr(2))).size(), 3u);
  // Table rows are known to the fields reader only. parse_ledger on its own finds no record in
  // them, so a caller that needs table rows has to go through the fields.
  EXPECT_TRUE(parse_ledger("| D-001 | a | b | c |").records.empty());
}

// A record's texts are views of the ledger's own bytes wherever the reading found them there, and
// bytes of their own where it rewrote them; either way they read the same, and a record copied out
// of its reading keeps the text it views.
TEST(LedgerParse, RecordTextsViewTheLedgerWhereTheyAreItsBytes) {
  // Declared outside the block so that they outlive the vector they are copied from. By the time
  // they are checked, the string that was parsed and the list of fields are both gone, and a view
  // that did not keep its text alive would dangle.
  RecordFields plain, rewritten;
  {
    const auto fields = parse_ledger_fields(
        "# Decisions\n\n"
        "### D-001 \u2014 The held position\n\n"
        "- **Status:** locked \u2014 in force unless superseded\n"
        "- **Warrant:** **decided** \u2014 stated by a person\n"
        "- **Now held:** The held position, in full\n"
        "- **Reason:** because\n"
        "- **Applies when:** always\n"
        "- **Holds until:** 2027-01-31 \u2014 renewal due\n"
        "- **Recorded by:** Ana \u2014 **Standing:** Head of Platform  \n"
        "- **At:** 2026-07-02T10:00:00Z\n\n"
        "###   d-002   \u2014   Spaced   out\n\n"
        "- **Status:** LOCKED\n"
        "- **Warrant:** de**cid**ed\n"
        "- **Reason:** two   spaces\n"
        "- **Applies when:** one line\n"
        "  and the next\n"
        "- **Recorded by:** Bo <!-- hidden --> \u2014 **Standing:** lead\n");
    ASSERT_EQ(fields.size(), 2u);
    plain = fields[0];
    rewritten = fields[1];
  }
  struct Case {
    // A reference, because is_view is asked of the very member that was copied out of the reading
    // and not of yet another copy of it.
    const FieldText& text;
    std::string_view value;
    // Whether the text must still be a stretch of the ledger's bytes. Both directions are checked:
    // a needless copy fails just as a wrong view does.
    bool view;
  };
  // A value can be a view when what is left of it is one unbroken stretch. "**decided**"
  // qualifies, since its marks are only at the ends; "de**cid**ed" does not, since marks are
  // removed from its middle. "Bo" is still a view although a comment follows it, because the
  // comment lies outside the stretch. "LOCKED" is a view as a raw status but not as the lowered
  // one.
  const Case cases[] = {
      {plain.id, "D-001", true},
      {plain.heading, "D-001 \u2014 The held position", true},
      {plain.heading_position, "The held position", true},
      {plain.position, "The held position, in full", true},
      {plain.status, "locked", true},
      {plain.status_raw, "locked \u2014 in force unless superseded", true},
      {plain.warrant, "decided", true},
      {plain.warrant_raw, "**decided** \u2014 stated by a person", true},
      {plain.why, "because", true},
      {plain.when, "always", true},
      {plain.until, "2027-01-31", true},
      {plain.by, "Ana", true},
      {plain.standing, "Head of Platform", true},
      {plain.at, "2026-07-02T10:00:00Z", true},
      // Folded, collapsed, lowered, joined or with a comment deleted: the reading's own bytes.
      {rewritten.id, "D-002", false},
      {rewritten.heading, "d-002 \u2014 Spaced out", false},
      {rewritten.heading_position, "Spaced out", false},
      {rewritten.status, "locked", false},
      {rewritten.status_raw, "LOCKED", true},
      {rewritten.warrant, "decided", false},
      {rewritten.why, "two spaces", false},
      {rewritten.when, "one line and the next", false},
      {rewritten.by, "Bo", true},
      {rewritten.standing, "lead", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.text, c.value);
    EXPECT_EQ(c.text.is_view(), c.view) << c.value;
  }
}

// A value its line writes as it stands is taken as those bytes without comparing them; every other
// value is made and compared. Either way a record's text is the UTF-8 of what the body reader gives.
TEST(LedgerParse, RecordTextsAreTheBodyReadersValues) {
  // Each entry aims at one reason why a value may not be usable as written: white space to
  // collapse, comments, escapes, markup, continued lines, letters whose lower case has another
  // length, invisible characters, and white space at the very end, where a check by blocks could
  // miss it.
  const std::string_view values[] = {
      "plain words",
      "  spaced \t  out  ",
      "kept <!-- hidden --> around",
      "an \\*escape\\* and &amp; a reference",
      "**bold** and *slanted* markup",
      "first line\n  and its continuation",
      "\xC4\xB0stanbul and the \xE2\x84\xAA sign",
      "in\xE2\x80\x8Bvisible\xC2\xAD"
      "characters",
      "one\xE2\x80\xA8separated",
      "exactly eight ascii then \xE2\x80\x94 a dash",
      "Locked \xE2\x80\x94 a Note: here",
      "a\tb \xE2\x80\x94 c",
      "  **decided**  \xE2\x80\x94 stated",
      "\xC2\xA0lead \xE2\x80\x94 x",
      "Ana \xE2\x80\x94 **Standing:** Head of Platform",
      "Bo\xE2\x80\x94**Standing:**\tlead\xE2\x80\x83",
      "d-1, D-2 and D-3 \xE2\x80\x94 both",
      "D-7\n  and D-8",
      "by The Capture Act",
      "wide\xE3\x80\x80gap \xE1\x9A\x80 ogham \xE2\x81\x9F math\xE2\x80\xAFnarrow\xEF\xBB\xBF",
      "per\xE2\x80\xB0mille \xE2\x80\x8B \xE2\x81\xA0 \xE2\x80\x8B",
      "last\xE2\x80\x8A",
      // White space in the last bytes of a value of more than sixteen: the last byte, the last two.
      "0123456789abcdef\v",
      "a value of twenty bytes\f",
      "a value of twenty bytes\xC2\xA0",
      "a value of some length  z",
      "a value of some length\xE2\x80\x83z",
      // End dates: as they stand, with a note or white space around them, in other digits, as a
      // day that does not exist, with a time, or continued on the next line.
      "2027-01-31",
      "2027-02-30",
      "2027-01-31\xC2\xA0",
      "\xEF\xBC\x92"
      "027-01-31",
      "2027-01-31T10:00Z",
      "2027-01-31\n  renewal due",
  };
  for (const std::string_view value : values) {
    std::string body;
    // The same value is put under all ten labels, so each way of deriving a field meets each
    // awkward value, including odd ones such as a date used as a status.
    for (const std::string_view label : {"Now held", "Reason", "Applies when", "At", "Status", "Warrant", "Recorded by",
                                         "Supersedes", "Recorded through", "Holds until"})
      body += "- **" + std::string(label) + ":** " + std::string(value) + "\n";
    // Only the reader under test gets the heading. The reference below scans the body alone, since
    // looking up a field needs just the lines.
    const auto fields = parse_ledger_fields("### D-001 \xE2\x80\x94 P\n\n" + body);
    ASSERT_EQ(fields.size(), 1u) << value;
    const RecordFields& f = fields[0];
    const DocumentScan scan = scan_document(body);
    // The expected text comes from field_value over the scanned lines, so the list above needs no
    // hand-written results, and a change to both readers at once would go unnoticed here.
    const auto expected = [&](TextView label) { return to_utf8(field_value(scan.lines, label)); };
    EXPECT_EQ(f.position, expected(U"Now held")) << value;
    EXPECT_EQ(f.why, expected(U"Reason")) << value;
    EXPECT_EQ(f.when, expected(U"Applies when")) << value;
    EXPECT_EQ(f.at, expected(U"At")) << value;
    EXPECT_EQ(f.status_raw, expected(U"Status")) << value;
    EXPECT_EQ(f.warrant_raw, expected(U"Warrant")) << value;
    // What is read out of a value: from its bytes where it is written as it stands, from its
    // characters where it is made; the same either way.
    EXPECT_EQ(f.status, to_utf8(to_lower(before_separator(field_value(scan.lines, U"Status"))))) << value;
    // A copy that can be changed, because the asterisks have to go before the cut. "  **decided**
    // — stated" then yields "decided".
    Text warrant = field_value(scan.lines, U"Warrant");
    std::erase(warrant, U'*');
    EXPECT_EQ(f.warrant, to_utf8(to_lower(before_separator(warrant)))) << value;
    // Held in a variable because the split below works on a view of it, and the text must last
    // until both parts have been converted.
    const Text recorded = field_value(scan.lines, U"Recorded by");
    const auto [by, standing] = split_recorded_by(TextView(recorded));
    EXPECT_EQ(f.by, to_utf8(by)) << value;
    EXPECT_EQ(f.standing, to_utf8(standing)) << value;
    std::vector<std::string> supersedes;
    for (const Text& id : supersession_order(TextView(field_value(scan.lines, U"Supersedes"))).ids)
      supersedes.push_back(to_utf8(id));
    EXPECT_EQ(f.supersedes, supersedes) << value;
    // Kind and value are both compared. The kind alone would not show that the wrong stretch was
    // taken, and the value alone would not tell a missing end date from one that cannot be read.
    const EndDate until = parse_end_date(field_value(scan.lines, U"Holds until"));
    EXPECT_EQ(f.until_kind, until.kind) << value;
    EXPECT_EQ(f.until, to_utf8(until.value)) << value;
    EXPECT_EQ(f.captured, to_utf8(to_lower(field_value(scan.lines, U"Recorded through"))).find("the capture act") !=
                              std::string::npos)
        << value;
  }
}

// A ledger that exercises every construct the reader knows, for the robustness test below.
constexpr std::string_view k_fixture_ledger =
    "---\ntitle: decisions\n---\n"
    "# Decisions <!-- the record -->\n\n"
    "| ID | Decision | Rationale | Status |\n|----|----|----|----|\n| D-001 | a | b | locked |\n\n"
    "### D-014 — the decision\n"
    "- **Status:** locked — recorded\n"
    "- **Holds until:** 2027-01-31T24:00+01:00\n"
    "  continued <!-- x\n  y -->\n"
    "- **Supersedes:** d‑004 and D-٠٠٥\n"
    "- **Recorded by:** a person — **Standing:** owner\n"
    "  - **Warrant:** nested\n"
    "> - **Now held:** quoted\n"
    "- [Reason]: /url 'title'\n\n"
    "**D-015** — *setext*\n===\n- __Status:__ open\n\n"
    "```js\n### D-016 — fenced\n- **Status:** locked\n```\n"
    "<div>\n### D-017 — html\n- **Status:** locked\n\n"
    "    ### D-018 — indented\n\n"
    "### D&#45;019 — encoded\u2028### D-020 — hidden\n"
    "Some note <!-- never closed\n\n"
    "1. ### D-021 — listed\n"
    "~~~\n### D-022 — open fence\n- **Status:** locked\n";

TEST(LedgerParse, EveryTruncationOfALedgerParses) {
  // Cutting the decoded text keeps each cut between two characters. What is tested is then a
  // construct left open at any point, not damaged encoding, which the last loop covers.
  const Text whole = to_text(k_fixture_ledger);
  const LedgerParse full = parse_ledger(to_utf8(whole));
  // Lower bounds, not exact numbers: they make sure the fixture still exercises the reader,
  // without tying this test to the precise count.
  EXPECT_GE(full.records.size(), 3u);
  EXPECT_GE(full.diagnostics.size(), 8u);
  // Both ends are included, so the empty text and the complete ledger are read as well.
  for (std::size_t n = 0; n <= whole.size(); ++n) {
    const std::string cut = to_utf8(TextView(whole).substr(0, n));
    const LedgerParse p = parse_ledger(cut);
    // There must be one block kind for each line even when the text stops in the middle of a
    // fence, a comment or a table. Code that walks lines and kinds side by side relies on it.
    ASSERT_EQ(p.line_count, p.block_kinds.size()) << n;
    // The offsets count bytes, so the limit is the size of the encoded cut and not n, which counts
    // characters and is smaller as soon as a dash has been passed.
    for (const LedgerRecord& r : p.records) ASSERT_LE(r.end, cut.size()) << n;
    (void)parse_ledger_fields(cut);
  }
  // Cut by bytes too: a character cut in half decodes to U+FFFD and is read like any other.
  for (std::size_t n = 0; n <= k_fixture_ledger.size(); n += 7)
    (void)parse_ledger(std::string(k_fixture_ledger.substr(0, n)));
}

// A ledger long enough to be read on several threads (in runs of sixteen headings) says about each
// piece of it what that piece says alone, in ledger order: its records, their fields and headings,
// and the diagnostics of its headings; the headings after a line separator, then the records inside
// inert regions, are named after them all.
TEST(LedgerParse, ALedgerReadOnSeveralThreadsSaysWhatEachPieceSaysAloneInOrder) {
  // Seven pieces, so that every kind falls at every place of a run; "{n}" is the piece's number.
  const std::vector<std::string_view> pieces = {
      "### D-{n} — Plain {n}\n\n- **Status:** locked\n- **Warrant:** **decided**\n- **Holds until:** 2099-01-31\n\n",
      "### D-{n} the prose about {n}\n\nText \u2028### D-00{n} — after a separator\n\n",
      "> ### D-{n} — quoted {n}\n\n",
      "### D-{n} — Doubled {n}\n\n- **Status:** locked\n- **Status:** proposed\n- **Supersedes:** the old way\n\n",
      "## Notes {n}\n\n```\n### D-{n} — fenced {n}\n- **Status:** locked\n```\n\n",
      "### **D-{n}** — Decorated {n}\n\n- **Status:** Proposed\n- **Holds until:** 31/01/20{n}\n\n",
      "### D-7 — Seven again {n}\n\n- **Status:** locked\n- **Supersedes:** D-{n}\n\n| D-{n} | Row | because | Locked "
      "|\n\n",
  };
  const auto fill_in = [](std::string_view pattern, std::size_t n) {
    std::string out(pattern);
    // Searches from the start each time and replaces the three characters of "{n}". The loop ends
    // because digits never form a new "{n}"; with n = 7 the first pattern becomes "### D-7 — Plain
    // 7".
    for (std::size_t at; (at = out.find("{n}")) != std::string::npos;) out.replace(at, 3, std::to_string(n));
    return out;
  };
  // The whole ledger lists these diagnostics after all others, so they have to be told apart by
  // kind before the two sides can be compared.
  const auto inert_kind = [](const LedgerDiagnostic& d) { return d.kind == "record-inside-inert-region"; };
  const auto separated_kind = [](const LedgerDiagnostic& d) { return d.kind == "record-not-on-its-own-line"; };
  // Turns a record into one string without its start and end. Those differ between a piece read
  // alone and the same piece deep inside the ledger, while everything else must agree.
  const auto record_of = [](const LedgerRecord& r) {
    return std::string(r.id) + " | " + std::string(r.position) + " | " + to_utf8(r.heading) + " | " +
           std::string(r.body_lines.empty() ? "" : r.body_lines[0].text());
  };
  const auto fields_of = [](const RecordFields& f) {
    std::string out = std::string(f.id) + " | " + std::string(f.status) + " | " + std::string(f.warrant) + " | " +
                      std::string(f.until) + " |";
    for (const std::string& s : f.supersedes) out += " " + s;
    return out;
  };
  const auto heading_of = [](const RecordHeading& h) { return h.id + " [" + h.containers + "]"; };

  std::string ledger = "# Decisions\n\n";
  std::vector<std::string> records, fields, rows, headings, diagnostics, separated, inert;
  for (std::size_t n = 0; n < 1500; ++n) {
    // The fenced ids and those after a separator appear nowhere as real records, so each keeps its
    // kind in the whole ledger: for n = 8 the hidden heading is D-008, and no record has that id.
    // D-7, by contrast, is headed again in every seventh piece, and these repeats must add no
    // diagnostic.
    const std::string piece = fill_in(pieces[n % pieces.size()], n);
    ledger += piece;
    // Each piece is small and read by itself, so its result serves as the reference. The results
    // are turned into strings at once, because this reading ends with the loop's turn.
    const LedgerReadout alone = read_ledger(piece);
    for (const LedgerRecord& r : alone.parse.records) records.push_back(record_of(r));
    // Rows go to a list of their own because the whole ledger lists them after all heading
    // records, not where they stand.
    for (const RecordFields& f : alone.fields) (f.table_row ? rows : fields).push_back(fields_of(f));
    for (const RecordHeading& h : alone.headings) headings.push_back(heading_of(h));
    for (const LedgerDiagnostic& d : alone.parse.diagnostics)
      (inert_kind(d)       ? inert
       : separated_kind(d) ? separated
                           : diagnostics)
          .push_back(d.kind + " | " + d.id.value_or("-") + " | " + d.detail);
  }
  // The shown headings include the quoted one, which is no record.
  ASSERT_GE(headings.size(), 2u);
  // Piece 0 gives D-0, piece 1 gives none, as its D-1 is prose and its other heading follows a
  // separator, and piece 2 gives the quoted D-2. That makes index 1 the quoted heading, and shows
  // that the reference list really contains one.
  EXPECT_TRUE(headings[1].starts_with("D-2 [quote")) << headings[1];
  fields.insert(fields.end(), rows.begin(), rows.end());
  // Without any such diagnostic the order tested below would hold trivially.
  ASSERT_FALSE(separated.empty());
  // The order of the two inserts is the order the reader must keep: diagnostics of the headings,
  // then headings after a line separator, then records inside inert regions.
  diagnostics.insert(diagnostics.end(), separated.begin(), separated.end());
  diagnostics.insert(diagnostics.end(), inert.begin(), inert.end());

  const LedgerReadout whole = read_ledger(ledger);
  std::vector<std::string> whole_records, whole_fields, whole_headings;
  for (const LedgerRecord& r : whole.parse.records) whole_records.push_back(record_of(r));
  for (const RecordFields& f : whole.fields) whole_fields.push_back(fields_of(f));
  for (const RecordHeading& h : whole.headings) whole_headings.push_back(heading_of(h));
  EXPECT_EQ(whole_records, records);
  EXPECT_EQ(whole_fields, fields);
  EXPECT_EQ(whole_headings, headings);
  // Diagnostics are compared with their full text, so two results swapped between runs of headings
  // show up even when their kinds are the same.
  EXPECT_EQ(diagnostics_of(whole.parse), diagnostics);
  // Without a readout, the same records and diagnostics.
  const LedgerParse parsed = parse_ledger(ledger);
  std::vector<std::string> parsed_records;
  for (const LedgerRecord& r : parsed.records) parsed_records.push_back(record_of(r));
  EXPECT_EQ(parsed_records, records);
  EXPECT_EQ(diagnostics_of(parsed), diagnostics);
}

// A ledger of some size has the lists its parse fills made while it is scanned, for as many headings
// as lines begin with "#": a reading from its bytes says the same as one from its text when the
// headings are many more than those lines (setext headings) and many fewer (lines in a fence).
TEST(LedgerParse, ALargeLedgerReadFromItsBytesSaysWhatItsTextSays) {
  std::string setext = "# Decisions\n\n", fenced = "# Decisions\n\n```\n";
  for (int n = 0; n < 3000; ++n) {
    // Only the title line begins with "#" here, yet there are 3001 headings, so a list sized by
    // such lines has to grow far beyond its first guess.
    setext += "**D-" + std::to_string(n) + "** — setext " + std::to_string(n) + "\n===\n\n- **Status:** locked\n\n";
    // The opposite case: 6002 lines begin with "#", counting the title and D-1, and only those two
    // are headings. The 6000 in the fence must leave no empty entries behind.
    fenced += "# not a heading " + std::to_string(n) + "\n## nor this\n";
  }
  fenced += "```\n\n### D-1 — Only\n\n- **Status:** locked\n";
  for (const std::string& ledger : {setext, fenced}) {
    // Guards the premise. A ledger that shrank below 64 KiB might not take the path meant for
    // large ones, and the comparison would then show less than it seems to.
    ASSERT_GE(ledger.size(), 64u * 1024);
    const LedgerReadout text = read_ledger(ledger);
    const LedgerReadout& bytes = read_ledger_bytes(ledger)->readout;
    // Asserted before the loop, which uses one index for both lists. The same is done for the
    // fields and the headings.
    ASSERT_EQ(bytes.parse.records.size(), text.parse.records.size());
    for (std::size_t i = 0; i < text.parse.records.size(); ++i) {
      EXPECT_EQ(bytes.parse.records[i].id, text.parse.records[i].id) << i;
      // Comparing starts as well as ids shows that both readings place the records at the same
      // bytes, which equal ids alone would not.
      EXPECT_EQ(bytes.parse.records[i].start, text.parse.records[i].start) << i;
    }
    ASSERT_EQ(bytes.fields.size(), text.fields.size());
    for (std::size_t i = 0; i < text.fields.size(); ++i) {
      EXPECT_EQ(std::string(bytes.fields[i].id), std::string(text.fields[i].id)) << i;
      EXPECT_EQ(std::string(bytes.fields[i].status), std::string(text.fields[i].status)) << i;
    }
    ASSERT_EQ(bytes.headings.size(), text.headings.size());
    for (std::size_t i = 0; i < text.headings.size(); ++i) EXPECT_EQ(bytes.headings[i].id, text.headings[i].id) << i;
    EXPECT_EQ(diagnostics_of(bytes.parse), diagnostics_of(text.parse));
  }
}

// A large ledger's bytes are looked at in pieces of about 8 KiB on a few threads: a character or a
// damaged sequence across a piece's edge is read as the whole text reads it.
TEST(LedgerParse, ALargeLedgerIsDamagedExactlyWhenItsBytesAre) {
  constexpr std::size_t edge = 600 * 8192;  // one of the pieces' edges in a text of 7.2 MiB
  struct Case {
    std::string_view label;
    std::string at_edge;  // written to end one byte past the edge
  };
  // The entry with a NUL is built with an explicit length, since a string made from the plain
  // literal would stop at the NUL and hold only the "a".
  for (const Case& c : std::initializer_list<Case>{
           {"an em dash across the edge", "\xE2\x80\x94"},
           {"a letter across the edge", "\xC3\xA9"},
           {"four bytes across the edge", "\xF0\x9F\x99\x82"},
           {"a lone continuation byte after the edge", "a\x80"},
           {"a lead byte cut short before the edge",
            "\xE2\x80"
            "a"},
           {"a C1 control across the edge", "\xC2\x85"},
           {"a written U+FFFD across the edge", "\xEF\xBF\xBD"},
           {"a NUL just after the edge", std::string("a\0", 2)},
       }) {
    std::string bytes = "# Decisions\n\n| ID | Decision | Why | Status |\n|---|---|---|---|\n";
    while (bytes.size() + c.at_edge.size() < edge + 1) bytes += bytes.size() % 80 == 0 ? '\n' : 'x';
    // Sets the length so that the sequence's last byte lands exactly at offset edge. For the em
    // dash that is a length of edge - 2: its bytes take edge - 2, edge - 1 and edge, two in one
    // piece and one in the next. The four-byte character is split three and one.
    bytes.resize(edge + 1 - c.at_edge.size(), 'x');
    bytes += c.at_edge;
    while (bytes.size() < 3 * edge / 2) bytes += "\nplain line \xC3\xA9";
    // has_non_text over the complete bytes is the reference, because it is given them as one
    // stretch and has no edges between pieces.
    EXPECT_EQ(read_ledger_bytes(bytes)->non_text, has_non_text(std::string_view(bytes))) << c.label;
    // The same bytes handed over as a temporary, which the reading may take instead of leaving
    // them with the caller. The verdict must not depend on how they arrive.
    EXPECT_EQ(read_ledger_bytes(std::string(bytes))->non_text, has_non_text(std::string_view(bytes))) << c.label;
  }
}

// A reading is given again only for the very bytes it was decoded from: never for other bytes that
// decode to the same text (an invalid byte and a written U+FFFD), a byte-order mark or a prefix.
TEST(LedgerParse, AKeptReadingServesOnlyTheBytesItWasDecodedFrom) {
  const std::string ledger = "# Decisions\n\n### D-1 \u2014 Tabs\n\n- **Status:** locked\n";
  // Holding this pointer for the whole test is what gives the comparisons below their meaning.
  // While the object lives, no new reading can be created at its address, so unequal pointers
  // really mean another reading.
  const auto first = read_ledger_bytes(ledger);
  // Compares pointers, not contents: the second call must return the same object.
  EXPECT_EQ(read_ledger_bytes(ledger), first);
  EXPECT_NE(read_ledger_bytes(ledger + "\n"), first);
  // A strict prefix of the bytes read before. A check that compared only as many bytes as the
  // shorter text has would wrongly accept it.
  EXPECT_NE(read_ledger_bytes(ledger.substr(0, ledger.size() - 1)), first);
  const auto marked = read_ledger_bytes("\xEF\xBB\xBF" + ledger);
  EXPECT_EQ(read_ledger_bytes("\xEF\xBB\xBF" + ledger), marked);
  EXPECT_NE(read_ledger_bytes(ledger), marked);

  // Kept in a variable, like the next one, so that the two are alive together and their addresses
  // can be compared.
  const auto invalid = read_ledger_bytes(ledger + "\xFF");
  const auto written = read_ledger_bytes(ledger + "\xEF\xBF\xBD");
  EXPECT_NE(written, invalid);
  // The lone byte decodes to U+FFFD, which is what the three bytes of the other ledger spell out.
  // The texts are equal although the inputs are not, so the text cannot decide whether a reading
  // may be reused.
  EXPECT_EQ(invalid->text(), written->text());
  EXPECT_NE(read_ledger_bytes(ledger + "\xFF"), written);

  // Once released, the kept reading is held by its callers only.
  const std::weak_ptr<const DecodedLedger> kept = read_ledger_bytes(ledger);
  // The weak pointer owns nothing, so once the kept reading is dropped nothing holds it. It
  // expires although "first" still owns a reading of the same bytes: other bytes were read in
  // between, and this is a different object.
  release_kept_reading();
  EXPECT_TRUE(kept.expired());
  // Reading works again after the release and simply makes a new reading.
  EXPECT_FALSE(read_ledger_bytes(ledger)->non_text);
}

// Bytes that are UTF-8 are the reading's text itself, taken over without a copy; a file that is not
// text keeps its bytes, to place its damage in. The records' offsets count the text's bytes.
TEST(LedgerParse, Utf8BytesAreTheTextTheirRecordsPointInto) {
  std::string bytes =
      "# D\u00E9cisions\n\n| ID | x | y | Status |\n\n### D-1 \u2014 \U0001F600 caf\u00E9\n\n- **Status:** locked\n\n"
      "### D-2 \u2014 Tabs\n\n- **Status:** locked\n";
  // Taken before the move, which leaves the original empty. It is the reference for the text and
  // later the base of the damaged ledger.
  const std::string copy = bytes;
  // Only compared, never read through. The comparison needs a string long enough to live on the
  // heap, as this one does: a very short string is stored inside the object, and moving it would
  // give another address in any case.
  const char* const held = bytes.data();
  const auto reading = read_ledger_bytes(std::move(bytes));
  EXPECT_TRUE(bytes.empty());
  EXPECT_EQ(reading->text().data(), held);
  EXPECT_EQ(reading->text(), copy);
  const auto& records = reading->readout.parse.records;
  ASSERT_EQ(records.size(), 2u);
  for (const LedgerRecord& r : records) {
    // Slices the text by the record's own offsets. The accented letters and the emoji ahead of and
    // inside the records would shift the slice if characters were counted in place of bytes.
    const std::string_view span = reading->text().substr(r.start, r.end - r.start);
    EXPECT_TRUE(span.starts_with("### " + r.id.str())) << r.id;
    EXPECT_NE(span.find("- **Status:** locked"), std::string_view::npos) << r.id;
    // The search starts at 1 to pass over the record's own "###" at 0. Finding another would mean
    // that D-1 runs on into D-2.
    EXPECT_EQ(span.find("###", 1), std::string_view::npos) << r.id;
  }
  EXPECT_EQ(reading->readout.fields[0].heading, "D-1 \u2014 \U0001F600 caf\u00E9");

  std::string damaged = copy + "\x01";
  const auto corrupt = read_ledger_bytes(std::move(damaged));
  EXPECT_TRUE(corrupt->non_text);
  // std::move only offers the string. Because the control byte makes it no text, the reading does
  // not take it, and the caller still finds its bytes unchanged.
  EXPECT_EQ(damaged, copy + "\x01");
}

// Looks at the kind alone, whatever the id or the sentence, for tests that ask only whether
// something was reported.
bool has_kind(const LedgerParse& p, std::string_view kind) {
  return std::any_of(p.diagnostics.begin(), p.diagnostics.end(),
                     [&](const LedgerDiagnostic& d) { return d.kind == kind; });
}

// White space that a value's reading collapses, and the line separators it reports, are found
// wherever they stand in the value: before, across and after every boundary of the blocks of bytes
// it is looked at in. A value with single spaces only is read as written, a view of the ledger.
TEST(LedgerParse, WhiteSpaceInAValueIsFoundWhereverItStands) {
  struct Space {
    std::string_view bytes;
    // Whether the value must also be reported. All entries collapse to one space, but only U+2028
    // and U+2029 draw a diagnostic.
    bool separator;
  };
  const std::vector<Space> spaces = {{" ", false},      {"  ", false},     {"\t", false},         {"\u00A0", false},
                                     {"\u3000", false}, {"\uFEFF", false}, {"\u2000", false},     {"\u200A", false},
                                     {"\u202F", false}, {"\u205F", false}, {"\u1680", false},     {" \u00A0 ", false},
                                     {"\u2028", true},  {"\u2029", true},  {"\u2028\u2029", true}};
  // Moves the white space along by one byte at a time, so its first, middle and last bytes each
  // come to stand at a block's edge.
  for (std::size_t k = 0; k <= 40; ++k) {
    for (const Space& space : spaces) {
      const std::string run(k, 'a');
      // The reason starts with the run itself, so with k = 0 its white space leads the value and
      // must vanish. In the status the same white space then follows the space after "Locked", and
      // the two must merge into one.
      const std::string ledger = "### D-1 \u2014 P\n\n- **Status:** Locked " + run + std::string(space.bytes) +
                                 "b \u2014 note\n- **Reason:** " + run + std::string(space.bytes) + "\u2014c\n";
      const std::string label = std::to_string(k) + " before U+" + std::to_string(space.bytes.size());
      const LedgerReadout readout = read_ledger(ledger);
      ASSERT_EQ(readout.fields.size(), 1u) << label;
      const RecordFields& f = readout.fields[0];
      // For k = 3 the status reads "Locked aaa b — note" and the reason "aaa —c". For k = 0 there
      // is no word between, so this is empty and they read "Locked b — note" and "—c".
      const std::string words = k > 0 ? run + " " : "";
      EXPECT_EQ(f.status_raw, "Locked " + words + "b \u2014 note") << label;
      EXPECT_EQ(f.status, "locked " + words + "b") << label;
      EXPECT_EQ(f.why, words + "\u2014c") << label;
      // Only a single plain space leaves the value as written, and only when k > 0: with k = 0 it
      // stands next to the space after "Locked", so the value has two spaces and is rewritten.
      EXPECT_EQ(f.status_raw.is_view(), space.bytes == " " && k > 0) << label;
      EXPECT_EQ(has_kind(readout.parse, "field-contains-line-separator"), space.separator) << label;
    }
  }
}

// A line separator in prose is found at every place in its line and its run of lines, and a
// character that only begins like one (U+2027, U+2020) is none.
TEST(LedgerParse, ALineSeparatorInProseIsFoundWhereverItStands) {
  for (std::size_t k = 0; k <= 40; ++k) {
    // All four characters share their first two bytes in UTF-8, E2 80, and differ only in the
    // third. A search that stopped after two bytes would take U+2027 and U+2020 for separators.
    for (const std::string_view mark : {"\u2028", "\u2029", "\u2027", "\u2020"}) {
      const bool separator = mark == "\u2028" || mark == "\u2029";
      std::string ledger = "# Decisions\n\n";
      // Three real records come first, so the last line sits deeper in the text and the count has
      // a fixed value that D-9 must not raise.
      for (int r = 1; r <= 3; ++r) ledger += "### D-" + std::to_string(r) + " \u2014 P\n\n- **Status:** locked\n\n";
      // No real D-9 exists, so the report must be record-not-on-its-own-line and not the kind for
      // a shadowed copy.
      ledger += std::string(k, 'x') + std::string(mark) + "### D-9 \u2014 hidden\n";
      const LedgerParse p = parse(ledger);
      EXPECT_EQ(has_kind(p, "record-not-on-its-own-line"), separator) << k << " " << mark;
      EXPECT_EQ(p.records.size(), 3u) << k;
    }
  }
}

// The id and the position of a heading are views of its bytes wherever the heading's text begins and
// ends with them, and texts of their own where it does not.
TEST(LedgerParse, AHeadingsIdAndPositionViewItsBytes) {
  struct Case {
    std::string_view heading;
    std::string_view id;
    std::string_view position;
    // Kept apart from position_viewed because one can hold without the other. "**D-6**" has marks
    // around the id only, so the position at the end of the line is still a view while the id is
    // not.
    bool id_viewed;
    bool position_viewed;
  };
  // An empty position, as in D-4, is not a view. The invisible character in D-5 stays, since it
  // belongs to the position. D-10 ends in closing marks that are no part of the heading, so the
  // text differs from the line only after its end, and both stay views. In D-11 the doubled space
  // changes the middle, and then even the id is given bytes of its own.
  for (const Case& c : std::initializer_list<Case>{
           {"### D-1 \u2014 Position \u00E9 of D-1", "D-1", "Position \u00E9 of D-1", true, true},
           {"### D-2 \u2014 "
            "\U0001F600 caf\u00E9",
            "D-2", "\U0001F600 caf\u00E9", true, true},
           {"### d-3 \u2014 lower", "D-3", "lower", false, true},
           {"### D-4", "D-4", "", true, false},
           {"### D-5 \u2014 Pos\u200Bition", "D-5", "Pos\u200Bition", true, true},
           {"### **D-6** \u2014 bold", "D-6", "bold", false, true},
           {"D-7 \u2014 setext title\n---", "D-7", "setext title", true, true},
           {"### D-8 \u2014 closed ###", "D-8", "closed", true, true},
           // Long enough to be compared with the line many bytes at a time, and unlike it late on.
           {"### D-9 \u2014 a position long enough to be read in one stretch", "D-9",
            "a position long enough to be read in one stretch", true, true},
           {"### D-10 \u2014 a position long enough, closed at last ###", "D-10",
            "a position long enough, closed at last", true, true},
           {"### D-11 \u2014 a position long enough to  be collapsed", "D-11", "a position long enough to be collapsed",
            false, false},
       }) {
    // The status line gives the heading a body. The setext entry brings its underline along in its
    // own text, so the same suffix fits both styles.
    const LedgerReadout readout = read_ledger(std::string(c.heading) + "\n\n- **Status:** locked\n");
    ASSERT_EQ(readout.fields.size(), 1u) << c.heading;
    const RecordFields& f = readout.fields[0];
    EXPECT_EQ(f.id, c.id) << c.heading;
    EXPECT_EQ(f.heading_position, c.position) << c.heading;
    EXPECT_EQ(f.id.is_view(), c.id_viewed) << c.heading;
    EXPECT_EQ(f.heading_position.is_view(), c.position_viewed) << c.heading;
    EXPECT_EQ(readout.parse.records[0].id, c.id) << c.heading;
  }
}

// A table row stands after at most three spaces.
TEST(LedgerParse, ATableRowStandsAfterAtMostThreeSpaces) {
  // Four spaces before D-3 make the line indented code, so it gives no row, but the row after it
  // is still read. D-4 shows that cells need no spaces around them.
  const LedgerReadout readout = read_ledger(
      "| ID | Decision | Rationale | Status |\n|---|---|---|---|\n| D-1 | a | b | Locked |\n   | D-2 | a | b | x |\n"
      "    | D-3 | a | b | x |\n  |D-4|a|b|x|\n");
  std::vector<std::string> rows;
  for (const RecordFields& f : readout.fields) {
    EXPECT_TRUE(f.table_row);
    rows.push_back(f.id.str() + " " + f.status.str());
  }
  // The statuses come out lowered, as they do for heading records: "Locked" gives "locked".
  EXPECT_EQ(rows, (std::vector<std::string>{"D-1 locked", "D-2 x", "D-4 x"}));
}

// Records, their fields and the shown headings are kept in ledger order whichever headings around
// them give none: titles and prose before, between and after them, headings in a fence, and
// records in a quote, which give a shown heading and no record.
TEST(LedgerParse, RecordsKeepTheirOrderWhicheverHeadingsGiveNone) {
  // Starts with two newlines, which end the heading it is appended to and leave a blank line
  // before the status.
  const std::string record = "\n\n- **Status:** locked\n\n";
  std::string many_titles;
  // Twenty titles are more than the sixteen headings of one run, so a whole run yields no record
  // and the results of later runs must still be joined in the right place.
  for (int k = 0; k < 20; ++k) many_titles += "## Prose " + std::to_string(k) + "\n\n";
  struct Case {
    std::string label;
    std::string ledger;
    std::vector<std::string> records;
    // May be longer than the list of records: the quoted D-7 is shown and comes first, but does
    // not bind.
    std::vector<std::string> headings;
  };
  for (const Case& c : std::vector<Case>{
           {"a title",
            "# Decisions\n\n### D-1 \u2014 a" + record + "### D-2 \u2014 b" + record,
            {"D-1", "D-2"},
            {"D-1", "D-2"}},
           {"no title", "### D-1 \u2014 a" + record + "### D-2 \u2014 b" + record, {"D-1", "D-2"}, {"D-1", "D-2"}},
           {"more titles than a run",
            many_titles + "### D-1 \u2014 a" + record + "## After\n\n### D-2 \u2014 b" + record,
            {"D-1", "D-2"},
            {"D-1", "D-2"}},
           {"a quoted record first",
            "# T\n\n> ### D-7 \u2014 quoted\n\n### D-1 \u2014 a" + record,
            {"D-1"},
            {"D-7", "D-1"}},
           {"a fenced heading first", "```\n### D-8 \u2014 fenced\n```\n\n### D-1 \u2014 a" + record, {"D-1"}, {"D-1"}},
           {"prose between",
            "# T\n\n### D-1 \u2014 a" + record + "## Notes\n\n### D-2 \u2014 b" + record + "## End\n",
            {"D-1", "D-2"},
            {"D-1", "D-2"}},
           {"only titles", "# T\n\n## U\n", {}, {}},
       }) {
    const LedgerReadout readout = read_ledger(c.ledger);
    std::vector<std::string> fields, headings;
    for (const RecordFields& f : readout.fields) fields.push_back(f.id.str());
    for (const RecordHeading& h : readout.headings) headings.push_back(h.id);
    EXPECT_EQ(ids_of(readout.parse), c.records) << c.label;
    // None of these ledgers has a table, so the fields must match the records one for one, in
    // number and in order.
    EXPECT_EQ(fields, c.records) << c.label;
    EXPECT_EQ(headings, c.headings) << c.label;
    // Reading without fields or headings must find the same records.
    EXPECT_EQ(ids_of(parse(c.ledger)), c.records) << c.label;
  }
}

}  // namespace
}  // namespace morvik::engine::ledger
