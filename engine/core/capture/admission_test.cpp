/*
 * Pins what callers and readers of a capture can observe: the refusal code of the admission rules,
 * the inert form of admitted values, and the exact text written to the ledger or shown at the
 * commitment limit. The admission tests start from one request that passes, alter a copy of it and
 * hand it to admit_capture, whose variant result is either flattened to a short string or unpacked
 * with std::get. The record-text tests build their input directly and never pass through
 * admission. No state is shared between tests and nothing touches the disk.
 */
#include "engine/core/capture/admission.hpp"

#include <gtest/gtest.h>

#include "engine/core/capture/record_text.hpp"

namespace morvik::engine {
namespace {

// The baseline must stay admissible, since a case proves its rule only if its own edit is the sole
// reason for refusal. Flags left unset here, such as why, standing and until, are thereby shown to
// be optional. The fixed instant also makes 2026-01-01 a past end date in the cases below.
CorrectionInput valid() {
  CorrectionInput in;
  in.source = "stated";
  in.about = "decision";
  in.product_said = "Use tabs.";
  in.now = "Use spaces.";
  in.by = "Ana";
  in.at = "2026-06-01T10:00:00.000Z";
  return in;
}

// "code" for a refusal (with " failed" when its outcome is not refused), or "admitted".
std::string verdict_of(const CorrectionInput& in) {
  const auto r = admit_capture(in);
  if (const auto* refusal = std::get_if<AdmissionRefusal>(&r)) {
    // Joining the outcome to the code lets one string check both: a missing instant gives
    // "no-timestamp failed", while an ordinary refusal gives its bare code.
    return refusal->code + (refusal->outcome == "refused" ? "" : " " + refusal->outcome);
  }
  return "admitted";
}

TEST(CaptureAdmission, EachRuleRefusesWithItsOwnCodeInOrder) {
  struct Case {
    std::string label;
    // A plain function pointer is enough because the edits capture nothing.
    void (*edit)(CorrectionInput&);
    std::string verdict;
  };
  // Strings holding a NUL are built with an explicit length, as a bare literal would end at the
  // NUL and lose what the case tests. In the second such case the control character stands first,
  // yet the NUL code is expected, so class takes precedence over position.
  for (const Case& c : std::initializer_list<Case>{
           {"valid", [](CorrectionInput&) {}, "admitted"},
           {"NUL in an optional flag", [](CorrectionInput& i) { i.why = std::string("a\0b", 3); },
            "unsafe-text-nul-byte"},
           {"control before NUL in one value", [](CorrectionInput& i) { i.why = std::string("\x07 a\0", 4); },
            "unsafe-text-nul-byte"},
           {"bidi override", [](CorrectionInput& i) { i.now = "a\u202Eb"; }, "unsafe-text-bidi-override"},
           {"right-to-left script",
            [](CorrectionInput& i) { i.now = "\u05E9\u05DC\u05D5\u05DD \u0633\u0644\u0627\u0645"; }, "admitted"},
           {"tab and line breaks are text", [](CorrectionInput& i) { i.why = "a\tb\r\nc"; }, "admitted"},
           {"no source", [](CorrectionInput& i) { i.source.clear(); }, "source-undeclared"},
           {"Stated", [](CorrectionInput& i) { i.source = "Stated"; }, "not-a-human-act"},
           {"retry", [](CorrectionInput& i) { i.source = "retry"; }, "not-a-human-act"},
           {"no product assertion", [](CorrectionInput& i) { i.product_said.clear(); }, "no-product-assertion"},
           {"no position", [](CorrectionInput& i) { i.now.clear(); }, "no-corrected-position"},
           {"no actor", [](CorrectionInput& i) { i.by.clear(); }, "no-actor"},
           {"no subject", [](CorrectionInput& i) { i.about.clear(); }, "subject-undeclared"},
           {"fact", [](CorrectionInput& i) { i.about = "fact"; }, "subject-fact"},
           {"Decision", [](CorrectionInput& i) { i.about = "Decision"; }, "subject-unknown"},
           {"no instant", [](CorrectionInput& i) { i.at.clear(); }, "no-timestamp failed"},
           {"effort", [](CorrectionInput& i) { i.effort = "huge"; }, "effort-unknown"},
           {"useful", [](CorrectionInput& i) { i.useful = "maybe"; }, "useful-unknown"},
           {"thirtieth of February", [](CorrectionInput& i) { i.until = "2027-02-30"; }, "until-unparseable"},
           {"a date and words", [](CorrectionInput& i) { i.until = "2027-01-31 or so"; }, "until-unparseable"},
           {"no end date said in words", [](CorrectionInput& i) { i.until = "none"; }, "until-unparseable"},
           {"supersedes without standing", [](CorrectionInput& i) { i.supersedes = "D-1"; },
            "supersede-without-standing"},
           {"supersedes lapsed on arrival",
            [](CorrectionInput& i) {
              // Standing is filled in so that the missing-standing rule has nothing to refuse;
              // what remains is an end date earlier than the record's own instant. The case after
              // this one shows that the same date without supersedes is admitted.
              i.supersedes = "D-1";
              i.standing = "lead";
              i.until = "2026-01-01";
            },
            "supersede-lapsed-on-arrival"},
           {"a past end date alone is admitted", [](CorrectionInput& i) { i.until = "2026-01-01"; }, "admitted"},
       }) {
    // A fresh copy for each case keeps one edit from leaking into the next.
    CorrectionInput in = valid();
    c.edit(in);
    EXPECT_EQ(verdict_of(in), c.verdict) << c.label;
  }
  // The first flag of the list is named when two carry unsafe text.
  CorrectionInput two = valid();
  // The damaged source is no longer a known word either, so the sentence expected below also shows
  // that unsafe text is reported ahead of the source rule.
  two.source = "st\x01ated";
  two.now = "n\x01";
  const auto refusal = std::get<AdmissionRefusal>(admit_capture(two));
  EXPECT_TRUE(refusal.sentence.starts_with("--source contains a control character")) << refusal.sentence;
  EXPECT_NE(refusal.sentence.find("\n\n  NOTHING was recorded."), std::string::npos);
}

TEST(CaptureAdmission, StandingDecidesTheWarrantAndValuesAreStoredInert) {
  CorrectionInput in = valid();
  // Any wording serves as standing here: the request still says source "stated", yet the record
  // comes out decided and locked.
  in.standing = "whatever words";
  in.supersedes = "d-7";
  // Stored raw, the line break would put "#" at the left margin, where Markdown reads a heading,
  // and a record's text could then pass for ledger structure.
  in.now = "Use **spaces**\n# not a heading";
  const auto r = std::get<CorrectionRecord>(admit_capture(in));
  EXPECT_EQ(r.warrant, "decided");
  EXPECT_EQ(r.status, "locked");
  EXPECT_EQ(r.supersedes, "D-7");
  // The flag was left empty, so this is the default filled in by admission.
  EXPECT_EQ(r.useful, "unknown");
  EXPECT_EQ(r.now.find('\n'), std::string::npos);
  EXPECT_EQ(r.now.find("**"), std::string::npos);
}

TEST(RecordText, HeadingsAndTheRecordBlock) {
  struct Case {
    std::string now;
    std::string heading;
  };
  // The first sentence is too long for a heading. The expected summary stops after "can", 84
  // characters in, at a word boundary, and adds an ellipsis.
  const std::string long_words =
      "Every service writes its logs as structured JSON lines so that the platform team "
      "can query them together. Then more.";
  // A closing full stop is dropped but a question mark is kept. In the last case 84 letters are
  // followed by a character of several bytes, which must vanish whole: a cut inside it would leave
  // invalid UTF-8.
  for (const Case& c : std::initializer_list<Case>{
           {"Use spaces. Not tabs.", "Use spaces"},
           {"Why tabs? Because.", "Why tabs?"},
           {"  One sentence only.  ", "One sentence only"},
           {"", ""},
           {long_words, "Every service writes its logs as structured JSON lines so that the platform team can\u2026"},
           {std::string(84, 'a') + "\U0001F600" + std::string(10, 'b'), std::string(84, 'a') + "\u2026"},
       }) {
    EXPECT_EQ(heading_summary(c.now), c.heading) << c.now;
  }

  // The fields not named stay empty or false, which exercises the placeholder wording for absent
  // values; an empty supersedes adds no line to the block.
  CorrectionRecord r{.about = "decision",
                     .product_said = "tabs",
                     .now = "Use spaces.",
                     .by = "Ana",
                     .at = "2026-06-01T10:00:00.000Z",
                     .warrant = "stated",
                     .status = "proposed",
                     .useful = "unknown"};
  // The block opens with a line break because the capture act appends it straight after the
  // ledger's last line ending, and that break makes the blank line before the heading. The heading
  // loses the full stop, while "Now held" keeps the value as stored.
  EXPECT_EQ(render_record("D-007", r),
            "\n### D-007 \u2014 Use spaces\n\n"
            "- **Status:** proposed \u2014 informs, does not bind\n"
            "- **Warrant:** **stated** \u2014 an unratified suggestion; it informs, it does not bind\n"
            "- **Subject:** decision\n"
            "- **The product said:** tabs\n"
            "- **Now held:** Use spaces.\n"
            "- **Reason:** \u2014 not stated \u2014\n"
            "- **Applies when:** \u2014 not stated \u2014\n"
            "- **Holds until:** \u2014 no end date was set \u2014\n"
            "- **Recorded by:** Ana \u2014 **Standing:** \u2014 not stated \u2014\n"
            "- **At:** 2026-06-01T10:00:00.000Z\n"
            "- **Recorded through:** the capture act (`brain:correct`)\n"
            "- **Capture evidence:** effort \u2014 not stated \u2014; useful to the recorder: unknown; separate "
            "documentation act required: no; returned: \u2014 not yet observed \u2014; return accepted: \u2014 not yet "
            "observed \u2014\n");

  const std::string limit = limit_refusal_text(100, 100, ".ai/DECISIONS-LEDGER.md");
  // The middle of the message is held only by its count of line breaks, so rewrapping it or adding
  // a line means changing this number.
  EXPECT_EQ(std::count(limit.begin(), limit.end(), '\n'), 45);
  EXPECT_TRUE(
      limit.starts_with("This repository already holds 100 active binding commitment(s), and the limit for "
                        "this\npre-1.0 product is 100. Recording this one would make 101, so it was refused."));
  EXPECT_TRUE(
      limit.ends_with("removes a single line from .ai/DECISIONS-LEDGER.md, and this product has no act that "
                      "erases a commitment."));
}

}  // namespace
}  // namespace morvik::engine
