/*
 * Works out whether the agent files a repository declares carry the commitments in force in its
 * decisions record, and puts the answer into words. coverage_of gathers the facts from the record,
 * the install stamp, the files and a scan; assessment_of then picks a presence word and a finer
 * reading code from them. That reading code is the key to the headline, the long text, the meaning
 * and the reported code, each with a fallback for a code it does not list, so a new reading has to
 * be added to each lookup. When a scan carries a keeping made for the same repository and time,
 * coverage and assessment are worked out once and shared through it.
 */
#include "engine/core/checks/surface_coverage.hpp"

#include <algorithm>
#include <system_error>

#include "common/sync/once_slot.hpp"
#include "engine/core/base/output.hpp"
#include "engine/core/js/js_text.hpp"
#include "engine/core/ledger/governed_records.hpp"
#include "engine/core/ledger/placement.hpp"
#include "engine/core/repository/brain_root.hpp"
#include "engine/core/repository/json_file.hpp"
#include "engine/core/surfaces/managed_block.hpp"
#include "engine/core/surfaces/surface_custody.hpp"
#include "engine/core/surfaces/surface_stamp.hpp"
#include "engine/core/surfaces/surface_table.hpp"

namespace morvik::engine {
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// An exact comparison. It works for paths because the lists searched are filled from the same
// table rows, so one path has one spelling throughout.
bool contains(const std::vector<std::string>& list, std::string_view path) {
  return std::find(list.begin(), list.end(), path) != list.end();
}

std::string n(std::uint64_t value) { return std::to_string(value); }
// In these helpers just 1 is singular, so a count of 0 reads as a plural: "0 commitments", "0
// projections are".
std::string s_of(std::uint64_t value) { return value == 1 ? "" : "s"; }
std::string carr(std::uint64_t value) { return value == 1 ? "carries" : "carry"; }
std::string isare(std::uint64_t value) { return value == 1 ? "is" : "are"; }
std::string them(std::uint64_t value) { return value == 1 ? "it" : "them"; }
// Finishes a noun and adds its verb, so it follows the bare singular with no space between:
// "projection" becomes "projection is" for 1 and "projections are" for 2.
std::string xare(std::uint64_t value) { return value == 1 ? " is" : "s are"; }

// A stretch of the long text. `pre` marks text that is already escaped or is markup of our own,
// such as a code span, and must go out unchanged.
struct Piece {
  std::string text;
  bool pre = false;
};

// Joins the pieces and tells whether the result is escaped. One `pre` piece is enough to have the
// others neutralised, because the joined text can carry just one answer for the whole. With no
// such piece the text stays raw and the flag is false, which leaves escaping to whoever prints it.
// The optional-absent reading, which names no path, comes out that way.
std::pair<std::string, bool> render_reading_pieces(const std::vector<Piece>& pieces) {
  const bool escaped = std::any_of(pieces.begin(), pieces.end(), [](const Piece& p) { return p.pre; });
  std::string out;
  for (const Piece& p : pieces) {
    if (!escaped || p.pre) {
      out += p.text;
      continue;
    }
    // Pieces are cut in mid-sentence, so a blank at an edge has to survive or two words would run
    // together; it is put back as a single space. The test for empty comes first because front()
    // and back() are undefined on an empty string.
    const bool lead = !p.text.empty() && is_js_whitespace(static_cast<unsigned char>(p.text.front()));
    const bool trail = !p.text.empty() && is_js_whitespace(static_cast<unsigned char>(p.text.back()));
    out += (lead ? " " : "") + neutral(p.text, 1000) + (trail ? " " : "");
  }
  return {out, escaped};
}

// What the long text needs beyond the counts. It holds a reference to the coverage, so it must not
// outlive the assessment that owns it.
struct ReadingContext {
  const SurfaceCoverage& c;
  std::string path;  // the record path as a code span
  bool adoption_established = false;
  bool stamp_unestablished = false;
  bool all_excluded = false;
};

std::string commitments(std::uint64_t in_force) { return n(in_force) + " commitment" + s_of(in_force); }

// Builds the long text for one reading code. The branches compare for equality, so their order
// does not matter, and a code not listed gets the last one, which says that nothing could be
// established. The subtractions in some branches rely on the conditions under which assessment_of
// hands out that code.
std::pair<std::string, bool> compose_coverage_reading(std::string_view verdict, const ReadingContext& x) {
  const SurfaceCoverage& c = x.c;
  // Both are marked `pre` because the path in them was neutralised when the context was made; a
  // second pass would escape it twice.
  const Piece path{x.path, true};
  const Piece untouched{"Your record in " + x.path + " is untouched.", true};
  const std::uint64_t in_force = c.in_force;
  const std::uint64_t declared = c.declared.size(), configured = c.configured.size();
  const std::uint64_t carrying = c.governed_configured.size(), excluded = c.excluded.size();
  const std::uint64_t absent = c.absent_files.size(), unreadable = c.unreadable.size(),
                      outside = c.out_of_bounds.size();
  std::vector<Piece> p;
  if (verdict == "no-record") {
    p = {{"There is no decisions record at "},
         path,
         {" for this product to project, so nothing here is "},
         {"measured against what your agents carry. Whether that record is MISSING or was never installed is "},
         {"a different question, and it is answered by the record check rather than by this one."}};
  } else if (verdict == "record-not-establishable") {
    // A damaged record is worded as not assessed, and points to the record check, so that one
    // cause is not read as two separate failures.
    p = {{"The decisions record at "},
         path,
         {" is present but cannot be read as a record, so what your "},
         {"projections owe cannot be established and none was assessed \u2014 which is not the same as saying they "},
         {"were checked and passed, and not a second failure beside the record's own: the record check reports "},
         {"the damage and the remedy. Restore the record and this becomes a question with an answer."}};
  } else if (verdict == "no-obligations") {
    p = {{"Your record at "},
         path,
         {" is here and nothing in it is in force yet, so there is no commitment "},
         {"for a projection to carry. " + n(declared) + " agent projection" + xare(declared) + " "},
         {"declared and this check has nothing to hold them to \u2014 which is not the same as saying they were "},
         {"checked and passed. Record a decision and this becomes a question with an answer."}};
  } else if (verdict == "uncovered") {
    // The unreadable stamp is tested first. In that state `adoption_established` is false as well,
    // and falling through would claim that no adopt run is recorded when that is not known.
    const std::string adoption =
        x.stamp_unestablished
            ? "whether an adopt run is recorded for this install could not be established (its stamp is present but "
              "could not be read)"
        : x.adoption_established ? "this install has run the adopt command"
                                 : "no adopt run is recorded for this install";
    p = {{commitments(in_force) + " " + isare(in_force) + " in force in "},
         path,
         {", and NO declared agent projection carries "},
         {them(in_force) + ". " + n(configured) + " projection" + xare(configured) + " configured for tools "},
         {"this repository uses, " + adoption + ", and none of them is carrying your "},
         {"record. Every commitment you have recorded therefore reaches no agent through any surface this "},
         {"product writes. Run the adopt command to wire a surface. "},
         untouched};
  } else if (verdict == "excluded-not-covered") {
    // Opting out of everything gets its own wording. Otherwise the text adds that the projections
    // still wanted do not carry the record either.
    const std::string tail = x.all_excluded ? " \u2014 but it leaves nothing at all projecting your record, and that "
                                              "is a different thing from opting out of one tool"
                                            : ", and the projections you did not opt out of are not carrying your "
                                              "record either";
    p = {
        {commitments(in_force) + " " + isare(in_force) + " in force in "},
        path,
        {", and NO declared agent projection carries "},
        {them(in_force) + ". You opted out of " + n(excluded) + " tool" + s_of(excluded) + ", which is your decision "},
        {"and is honoured" + tail + ". Your opt-out "},
        {"is being reported because it is the reason, NOT because it is the problem: the state would be exactly "},
        {"as blocking without it. Run the adopt command to wire a surface, adding --include for a tool you "},
        {"opted out of. "},
        untouched};
  } else if (verdict == "obligation-absent") {
    // Two counts steer one sentence: "them" follows the commitments and "is" the files. Three
    // commitments and one absent file give "the projection file that would carry them is not
    // there".
    p = {{commitments(in_force) + " " + isare(in_force) + " in force in "},
         path,
         {", and the projection "},
         {"file" + s_of(absent) + " that would carry " + them(in_force) + " " + isare(absent) + " not "},
         {"there: " + join_for_reading(c.absent_files) + ". This run established " +
          (absent == 1 ? "that absence" : "those absences") + " "},
         {"\u2014 it did not merely fail to read "},
         {std::string(absent == 1 ? "the file" : "the files") + ". Run the adopt "},
         {"command to write the projection, or re-run it with --exclude for that tool if you meant to stop "},
         {"projecting there. "},
         untouched};
  } else if (verdict == "traversal-loss") {
    p = {{n(outside) + " declared projection path" + s_of(outside) + " \u2014 " + join_for_reading(c.out_of_bounds) +
          " \u2014 "},
         {std::string("resolve") + (outside == 1 ? "s" : "") +
          " to somewhere outside this repository, so this run did not "},
         {"follow "},
         {them(outside) + " and holds no coverage answer for "},
         {std::string(outside == 1 ? "that path" : "those paths") + ". Morvik does not read or write outside the "},
         {"repository it was pointed at, and it will not report on ground it did not cover. If that link is "},
         {"deliberate, the projection for that tool is not one this repository has. "},
         untouched};
  } else if (verdict == "obligation-unreadable") {
    // The wording holds back on purpose: an unreadable file may well carry the record, so the text
    // says that this is unknown and not that the record is missing from it.
    p = {{n(unreadable) + " declared projection" + s_of(unreadable) + " this repository is configured for "},
         {isare(unreadable) + " present and could not be read: " + join_for_reading(c.unreadable) + ". This run "},
         {"therefore does not know whether your record reaches an agent through "},
         {them(unreadable) + ", and IT IS NOT SAYING THAT IT DOES NOT. A file that cannot be "},
         {"read is not a file that is missing, and the remedy is different: check the permissions and the file "},
         {"type at that path, then re-run this check. "},
         untouched};
  } else if (verdict == "coverage-partial-presence") {
    // Cannot wrap below zero: this reading is given when fewer commitments are presented than are
    // in force. With 20 in force and a limit of 12, 12 are presented and the rest is 8.
    const std::uint64_t rest = in_force - c.presented;
    p = {{n(carrying) + " declared projection" + s_of(carrying) + " " + carr(carrying) + " "},
         {"your record, and " + n(c.presented) + " of the " + commitments(in_force) + " in force in "},
         path,
         {" "},
         {isare(c.presented) + " inside the presented block. The other " + n(rest) + " "},
         {std::string(rest == 1 ? "binds and is" : "bind and are") + " in front of nobody: the block is "},
         {"bounded at " + n(c.presence_limit) +
          " so that it stays readable, and past that bound a commitment is still in "},
         {"force and reaches no agent. This is NOT complete coverage. Raise the presence limit, or supersede "},
         {"commitments you no longer hold. "},
         untouched};
  } else if (verdict == "coverage-partial-projections") {
    // At least 1 here. The carrying paths counted are a subset of the configured ones, and this
    // reading is given when that subset is the smaller.
    const std::uint64_t rest = configured - carrying;
    p = {{n(carrying) + " of the " + n(configured) + " projection" + s_of(configured) + " this repository is "},
         {"configured for " + carr(carrying) + " your record. "},
         {n(rest) + (rest == 1 ? " does" : " do") + " not, so an agent reading "},
         {std::string(rest == 1 ? "that surface" : "those surfaces") + " is told nothing about "},
         {commitments(in_force) +
          " that bind here. This is NOT complete coverage and this product will not describe it "},
         {"as such. Run the adopt command to wire the rest. "},
         untouched};
  } else if (verdict == "coverage-complete") {
    // "All" is earned by the earlier tests: nothing is excluded, the configured paths are as many
    // as the declared ones, and those that carry the record are as many as the configured ones.
    p = {{"All " + n(declared) + " declared agent projections carry your record, and all " + commitments(in_force) +
          " in force in "},
         path,
         {" " + isare(in_force) + " inside the presented block. Whether an agent READ " + them(in_force) + " is a "},
         {"different question and this product never answers it."}};
  } else if (verdict == "optional-absent") {
    // With nothing excluded, a declared path can be unconfigured only because its tool was not
    // detected. The gap is therefore the number of unused tools' projections, and this reading
    // requires it to be at least 1.
    const std::uint64_t unused = declared - configured;
    p = {{n(carrying) + " of the " + n(configured) + " projection" + s_of(configured) + " this repository is "},
         {"configured for " + carr(carrying) + " your record, and all " + commitments(in_force) + " in force "},
         {isare(in_force) + " inside the presented block. The other " + n(unused) + " declared projection" +
          xare(unused) + " "},
         {"for tools this repository does not use; nothing is wrong with "},
         {them(unused) + " and nothing needs doing about " + them(unused) + "."}};
  } else if (verdict == "excluded-still-covered") {
    p = {
        {n(carrying) + " declared projection" + s_of(carrying) + " " + carr(carrying) + " "},
        {"your record. You opted out of " + n(excluded) + " tool" + s_of(excluded) + ", which is honoured and is "},
        {"stated here so the number above is read against the right denominator \u2014 not because anything is wrong "},
        {"with it. All " + commitments(in_force) + " in force in "},
        path,
        {" " + isare(in_force) + " inside the presented block."}};
  } else if (verdict == "evidence-incomplete") {
    p = {{"Whether anything carries your record cannot be established on this run, because the coverage reader "},
         {"could not run at all. This is a fault in the install, not a verdict on your repository. "},
         {"Restore `tools/brain/` from version control, then re-run this check.", true}};
  } else {
    // Reached by coverage-unknown, and by a code this chain does not know. It states no cause,
    // since none was found.
    p = {{"Whether anything carries your record cannot be established on this run: at least one declared "},
         {"projection did not resolve to a presence answer. That is not the same as saying nothing carries "},
         {"it. Re-run this check; if it persists, "},
         {"restore `tools/brain/` from version control, then re-run this check.", true},
         {" ", true},
         untouched};
  }
  return render_reading_pieces(p);
}

// The one-line form of the reading. It must agree with the long text, so both take their counts
// from the same coverage lists.
std::string headline(std::string_view verdict, const SurfaceCoverage& c) {
  const std::uint64_t declared = c.declared.size(), configured = c.configured.size();
  const std::uint64_t carrying = c.governed_configured.size(), excluded = c.excluded.size();
  const std::uint64_t absent = c.absent_files.size(), unreadable = c.unreadable.size(),
                      outside = c.out_of_bounds.size();
  // Completes the noun before it: "projection file" becomes "projection file this repository uses
  // is" for 1 and "projection files this repository uses are" for 2.
  const auto x = [](std::uint64_t count) {
    return count == 1 ? std::string(" this repository uses is") : std::string("s this repository uses are");
  };
  if (verdict == "no-record") return "there is no decisions record here to project";
  if (verdict == "uncovered") return "NOTHING carries your record, and no exclusion of yours explains it";
  if (verdict == "no-obligations")
    return "no commitment is in force yet, so nothing needs to reach an agent" +
           (excluded ? ", and you have opted out of " + n(excluded) + " of the " + n(declared) + " declared projections"
                     : std::string());
  if (verdict == "traversal-loss")
    return n(outside) + " declared projection path" + s_of(outside) + " resolve" + (outside == 1 ? "s" : "") +
           " outside this repository and " + (outside == 1 ? "was" : "were") + " not followed";
  if (verdict == "optional-absent")
    return "your record reaches your agents through " + n(carrying) + " of the " + n(configured) +
           " projections this repository uses (" + n(declared) + " declared; " + n(declared - configured) +
           " for tools this repository does not use)";
  if (verdict == "obligation-absent")
    return "NOTHING carries your record \u2014 " + n(absent) + " projection file" + x(absent) + " not there";
  if (verdict == "coverage-complete")
    return "your record reaches your agents through all " + n(declared) + " declared projections";
  if (verdict == "evidence-incomplete")
    return "the coverage reader did not run, so nothing about coverage was established";
  if (verdict == "excluded-not-covered")
    return "NOTHING carries your record, and you have opted out of " + n(excluded) + " of the " + n(declared) +
           " declared projections";
  if (verdict == "obligation-unreadable")
    return n(unreadable) + " projection" + x(unreadable) +
           " present and could not be read, so coverage is unestablished rather than failing";
  if (verdict == "excluded-still-covered")
    return "your record reaches your agents through " + n(carrying) + " projection" + s_of(carrying) +
           ", and you have opted out of " + n(excluded);
  if (verdict == "record-not-establishable")
    return "the decisions record cannot be read, so coverage cannot be established";
  if (verdict == "coverage-partial-presence") {
    // The same difference as in the long text, with the same guarantee that fewer are presented
    // than are in force.
    const std::uint64_t rest = c.in_force - c.presented;
    return "your record reaches your agents through " + n(carrying) + " projection" + s_of(carrying) + ", and " +
           n(rest) + " of your " + n(c.in_force) + " commitment" + s_of(c.in_force) + " " + isare(rest) +
           " outside the presented block";
  }
  if (verdict == "coverage-partial-projections") {
    const std::uint64_t rest = configured - carrying;
    return "your record reaches your agents through " + n(carrying) + " of the " + n(configured) +
           " projections this repository uses, and " + n(rest) + " of them " + (rest == 1 ? "does" : "do") +
           " not carry it";
  }
  // Also the line for coverage-unknown, which has no branch of its own.
  return "this run could not establish what carries your record";
}

// Tells what the install says about consent. Recorded exclusions settle it at once; without them
// the stamp file is read to keep three states apart: no file, a file that cannot be used, and a
// stamp that does or does not show an adopt run.
std::string consent_word(const fs::path& repository, const SurfaceCoverage& c) {
  // Both sizes count table rows, so with six declared paths, two excluded give some-excluded and
  // six give all-excluded.
  if (!c.excluded.empty()) return c.excluded.size() < c.declared.size() ? "some-excluded" : "all-excluded";
  const JsonFileRead read = read_json_file_checked(install_stamp_path(repository));
  if (read.state == "parsed") {
    const std::optional<JsValue> stamp = read_install_stamp(repository);
    if (stamp && stamp->object()) {
      const JsValue* surfaces = stamp->object()->find("surfaces");
      const JsValue* excluded = stamp->object()->find("surfacesExcluded");
      // An empty value proves nothing: a stamp with `"surfaces": {}` still reads as never-adopted.
      // A non-empty `surfacesExcluded` counts even though no declared path is excluded at this
      // point, since it can name a tool that has no row in the table.
      const bool evidence = (surfaces && ((surfaces->object() && !surfaces->object()->empty()) ||
                                          (surfaces->array() && !surfaces->array()->empty()) ||
                                          (surfaces->string() && !surfaces->string()->empty()))) ||
                            (excluded && excluded->array() && !excluded->array()->empty());
      return evidence ? "none" : "never-adopted";
    }
    // The file parsed as JSON but is not an object, so it can neither prove nor rule out an adopt
    // run.
    return "unestablished";
  }
  // An absent stamp is a definite answer. Any other state means that something is there and could
  // not be used, which must not be reported as never adopted.
  return read.state == "absent" ? "never-adopted" : "unestablished";
}

std::string_view consent_meaning(std::string_view word) {
  if (word == "none") return "no exclusion is recorded here, so consent explains nothing either way";
  if (word == "some-excluded") return "some declared projections are excluded and others remain";
  if (word == "all-excluded") return "every declared projection is excluded";
  if (word == "never-adopted") return "no adopt run is recorded in this install, so nothing has been wired yet";
  // The fallback carries the meaning of "unestablished"; the four other words are matched above.
  return "the install stamp that would hold consent and adoption evidence is present but could not be read, so "
         "neither is established either way on this run";
}

std::string_view reason_code(std::string_view presence) {
  if (presence == "covered") return "declared-projection-carries-record";
  if (presence == "no-record") return "no-record-to-project";
  if (presence == "uncovered") return "record-reaches-no-projection";
  if (presence == "no-commitments") return "no-commitment-in-force";
  if (presence == "record-unavailable") return "record-not-establishable";
  // Stands for the presence "unknown".
  return "coverage-not-established";
}

// The stable code for a reading. It is coarser than the reading itself in one place:
// coverage-complete and optional-absent share a code, as in both the tools in use are served. The
// bounded, partial and excluded forms keep a suffix of their own.
std::string_view reading_code(std::string_view verdict) {
  static constexpr std::pair<std::string_view, std::string_view> k_codes[] = {
      {"no-record", "no-record-to-project"},
      {"uncovered", "record-reaches-no-projection"},
      {"no-obligations", "no-commitment-in-force"},
      {"traversal-loss", "projection-outside-repository"},
      {"optional-absent", "declared-projection-carries-record"},
      {"obligation-absent", "projection-file-absent"},
      {"coverage-complete", "declared-projection-carries-record"},
      {"evidence-incomplete", "coverage-reader-unavailable"},
      {"excluded-not-covered", "record-reaches-no-projection-excluded"},
      {"obligation-unreadable", "projection-unreadable"},
      {"excluded-still-covered", "declared-projection-carries-record-excluded"},
      {"record-not-establishable", "record-not-establishable"},
      {"coverage-partial-presence", "declared-projection-carries-record-bounded"},
      {"coverage-partial-projections", "declared-projection-carries-record-partially"},
  };
  for (const auto& [code, word] : k_codes)
    if (code == verdict) return word;
  // Reached by coverage-unknown, which has no row in the table.
  return "coverage-not-established";
}

}  // namespace

// Keeps a sentence short however long the list is. Eight entries give the first six and ", and 2
// more", exactly six give no tail, and an empty list reads "none".
std::string join_for_reading(const std::vector<std::string>& entries) {
  if (entries.empty()) return "none";
  std::string out;
  for (std::size_t i = 0; i < entries.size() && i < 6; ++i) out += (i ? ", " : "") + entries[i];
  if (entries.size() > 6) out += ", and " + std::to_string(entries.size() - 6) + " more";
  return out;
}

// Having nothing to carry is clean, and so is an unreadable record, whose damage the record check
// reports. Not knowing asks for attention. Whatever is left blocks, "uncovered" and an
// unrecognised word alike.
std::string_view presence_severity(std::string_view presence) {
  if (presence == "covered" || presence == "no-record" || presence == "no-commitments" ||
      presence == "record-unavailable")
    return "clean";
  return presence == "unknown" ? "attention" : "blocking";
}

std::string_view coverage_verdict_meaning(std::string_view verdict) {
  static constexpr std::pair<std::string_view, std::string_view> k_meanings[] = {
      {"no-record", "there is no decisions record here, so no projection owes anything and none was assessed"},
      {"uncovered", "commitments are in force, every declared projection resolved, and none carries the record"},
      {"no-obligations", "a record is present and nothing in it binds yet, so no projection is owed a commitment"},
      {"traversal-loss", "at least one declared projection resolves outside this repository, so it was not traversed"},
      {"optional-absent",
       "every projection for a tool this repository uses carries the record; the rest are for tools it does not use"},
      {"obligation-absent", "commitments are in force and the projection files that should carry them are not there"},
      {"coverage-complete",
       "every declared projection carries the record and every commitment in force reaches an agent"},
      {"evidence-incomplete",
       "the coverage reader itself did not run, so no coverage fact of any kind was established"},
      {"excluded-not-covered",
       "commitments are in force, some or all projections are excluded, and nothing carries the record"},
      {"obligation-unreadable",
       "at least one projection this repository is configured for is present and could not be read"},
      {"excluded-still-covered",
       "the record is carried by at least one projection, and some declared projections are excluded by consent"},
      {"record-not-establishable",
       "the decisions record cannot be read as a record, so what a projection owes cannot be established and none was "
       "assessed"},
      {"coverage-partial-presence",
       "projections carry the record, and more commitments are in force than the presented block can hold"},
      {"coverage-partial-projections",
       "at least one projection carries the record and at least one this repository uses does not"},
  };
  for (const auto& [code, meaning] : k_meanings)
    if (code == verdict) return meaning;
  // Serves coverage-unknown as well as a code without a row.
  return "at least one declared projection did not resolve to a presence answer on this run";
}

// The readings that claim full coverage of what is owed. The two partial readings also have the
// presence "covered" and so a clean severity, but they must not certify, as commitments or
// projections are left out.
bool verdict_certifies(std::string_view verdict) {
  return verdict == "coverage-complete" || verdict == "optional-absent" || verdict == "excluded-still-covered";
}

// Three answers: nothing when the reading makes no claim, false when the claim was withheld, true
// otherwise. Withholding is recognised by the opening words of the rendered detail, so a change to
// that wording has to be made here too.
std::optional<bool> assessment_certified(const CoverageAssessment& assessment) {
  if (!verdict_certifies(assessment.reading)) return std::nullopt;
  return !assessment.detail.starts_with("[Morvik withheld");
}

// Results shared by those who hold the same scan. Both are valid just for this repository and
// time, so these two are const and serve as the key that kept_for compares.
struct SurfaceCoverageKept {
  const fs::path repository;
  const std::string now;
  // Each worked out by its first asker; a second asker waits for it.
  morvik::sync::OnceSlot<SurfaceCoverage> coverage;
  // Needs a slot of its own: working out the assessment asks for the coverage, and with one slot
  // for both that call would wait for itself.
  morvik::sync::OnceSlot<CoverageAssessment> assessment;
};

// The arguments fill the first two members in the order they are declared, so those must stay in
// front; the slots start empty.
std::shared_ptr<SurfaceCoverageKept> keep_surface_coverage(const fs::path& repository, const std::string& now) {
  return std::make_shared<SurfaceCoverageKept>(repository, now);
}

namespace {

// The keeping of `scan` when it was made for `repository` at `now`, else nothing.
SurfaceCoverageKept* kept_for(const fs::path& repository, const std::string& now, const SurfaceScanAnswer& scan) {
  // Paths are compared as written, so another spelling of the same folder does not match. That
  // costs a fresh computation but does not change the answer. The pointer returned is owned by the
  // scan and is good for as long as the scan holds its keeping.
  if (!scan || !scan->kept || scan->kept->now != now || scan->kept->repository != repository) return nullptr;
  return scan->kept.get();
}

// Declared ahead because the public functions call both, and assessment_of in turn goes back
// through build_surface_coverage.
SurfaceCoverage coverage_of(const fs::path& repository, const std::string& now, const SurfaceScanAnswer& scan);
CoverageAssessment assessment_of(const fs::path& repository, const std::string& now, const SurfaceScanAnswer& scan);

}  // namespace

// Answers from the scan's keeping when it fits and works the coverage out afresh when it does not,
// or when there is no scan.
SurfaceCoverage build_surface_coverage(const fs::path& repository, const std::string& now,
                                       const SurfaceScanAnswer& scan) {
  SurfaceCoverageKept* kept = kept_for(repository, now, scan);
  if (!kept) return coverage_of(repository, now, scan);
  return kept->coverage.get_or_init([&] { return coverage_of(repository, now, scan); });
}

// The same arrangement for the assessment. Its slot is filled first-come, and the filling takes
// the coverage from the other slot; the coverage does not ask for the assessment, so the two
// cannot wait on each other.
CoverageAssessment assess_surface_coverage(const fs::path& repository, const std::string& now,
                                           const SurfaceScanAnswer& scan) {
  SurfaceCoverageKept* kept = kept_for(repository, now, scan);
  if (!kept) return assessment_of(repository, now, scan);
  return kept->assessment.get_or_init([&] { return assessment_of(repository, now, scan); });
}

namespace {

// Gathers the facts without judging them. Each declared path is sorted into lists, and a path can
// be in several at once: a configured file that does not exist is in `configured`, `missing` and
// `absent_files`. The lists stay in table order, except that those built from the governed ones
// put whole-file paths first.
SurfaceCoverage coverage_of(const fs::path& repository, const std::string& now, const SurfaceScanAnswer& scan) {
  SurfaceCoverage c;
  const auto held = ledger::read_governed_records(repository, now);
  // Refers into `held`, which therefore has to stay alive for the whole function.
  const ledger::GovernedRecords& record = *held;
  c.record_present = record.present;
  c.record_unavailable = record.present && record.unavailable;
  // The record's own count goes first, and the length of the commitment list stands in when there
  // is none. Without a record this is 0 too, so `record_present` has to be looked at before 0 is
  // taken to mean that nothing binds.
  c.in_force = record.present ? record.in_force.value_or(record.commitments.size()) : 0;
  const std::optional<JsValue> stamp = read_install_stamp(repository);
  const std::vector<std::string> exclusions = excluded_surfaces(stamp ? &*stamp : nullptr);
  const std::vector<DetectedSurface> detected = present_surface_files(repository);
  // `detected` is read by the same index, so its entries must match the rows of SURFACES one for
  // one and in order.
  for (std::size_t i = 0; i < SURFACES.size(); ++i) {
    const SurfaceRow& row = SURFACES[i];
    const std::string path(row.path);
    c.declared.push_back(path);
    // Exclusions name tools while the lists name paths, so excluding a tool excludes each row that
    // has it.
    const bool excluded = contains(exclusions, row.tool);
    if (excluded) c.excluded.push_back(path);
    // Read for excluded and unused tools too, so that a file which still carries the record after
    // an opt-out can be found and reported.
    const SurfaceCustody read = read_surface_custody(repository, path);
    if (read.text) c.present.push_back(path);
    // An excluded path is not configured even if its tool is in use. The lists of unreadable,
    // outside, missing and absent paths are filled under this flag, so an opted-out file cannot
    // raise those readings.
    const bool configured = !excluded && detected[i].present;
    if (configured) {
      c.configured.push_back(path);
      if (read.state == "out-of-bounds") c.out_of_bounds.push_back(path);
      if (read.state == "unreadable") c.unreadable.push_back(path);
    }
    bool has_region = false;
    // Finding the markers is just the first half. Whether the region counts as governed is decided
    // by the scan's result for this path.
    if (read.text && ledger::locate_marked_region(*read.text, k_mark_start, k_mark_end).governed_count >= 1) {
      has_region = true;
      const SurfaceTargetResult* entry = nullptr;
      if (scan)
        for (const SurfaceTargetResult& r : scan->results)
          if (r.target == path && r.canonical) entry = &r;
      const bool blocked = entry && std::any_of(entry->findings.begin(), entry->findings.end(),
                                                [](const SurfaceReaderFinding& f) { return f.severity == "blocking"; });
      // Without a scan result, or with a blocking finding in it, the markers alone prove nothing.
      // The path goes to `unknown` and is not counted as carrying the record.
      if (!entry || blocked)
        c.unknown.push_back(path);
      else
        (entry->governed_extent == "whole-file" ? c.governed_fully : c.governed_partially).push_back(path);
    }
    // `missing` is the wider list: it also takes a readable file without a marked region. Such a
    // file is not in `absent_files`, so it leads to the reading "uncovered" and not to
    // "obligation-absent". An unreadable file is in neither.
    if (configured && (read.state == "absent" || (read.text && !has_region))) c.missing.push_back(path);
    if (configured && read.state == "absent") c.absent_files.push_back(path);
  }
  // These two are looked for and listed apart. They are not added to `declared`, so they change no
  // count and no verdict.
  for (std::string_view recognised : {"AGENT.md", "CLAUDE.local.md"})
    if (read_surface_custody(repository, recognised).text) c.recognised_read_only.emplace_back(recognised);
  // Splits the carrying paths by consent. A path whose tool is neither configured nor excluded
  // lands in neither list, though it still counts as carrying below.
  for (const auto* list : {&c.governed_fully, &c.governed_partially})
    for (const std::string& path : *list) {
      if (contains(c.configured, path)) c.governed_configured.push_back(path);
      if (contains(c.excluded, path)) c.excluded_carrying.push_back(path);
    }
  // A limit that is absent, below 1 or from an unreadable record gives way to 12, so the bound is
  // at least 1.
  c.presence_limit = record.present && !record.unavailable && record.presence_limit && *record.presence_limit >= 1
                         ? *record.presence_limit
                         : 12;
  // 20 in force under a limit of 12 gives 12; 5 in force gives 5.
  c.within_presence_bound = std::min(c.in_force, c.presence_limit);
  // An excluded file that still holds the region counts here too, since an agent can read it
  // there.
  const bool carried = !c.governed_fully.empty() || !c.governed_partially.empty();
  c.presented = carried ? c.within_presence_bound : 0;
  c.carrying_no_record = c.in_force > 0 && !carried;
  // Checks that each declared path has an explanation. An unreadable or outside path settles it at
  // once. A path for a tool not in use passes, since nothing is owed there. A configured path
  // found in none of the lists has an unexplained state and fails. The loop can only lower the
  // flag, so stopping at the first such path loses nothing.
  for (const std::string& path : c.declared) {
    if (contains(c.unreadable, path) || contains(c.out_of_bounds, path)) {
      c.accounted_for = false;
      break;
    }
    if (contains(c.governed_fully, path) || contains(c.governed_partially, path) || contains(c.missing, path) ||
        contains(c.unknown, path) || contains(c.excluded, path))
      continue;
    if (contains(c.configured, path)) {
      c.accounted_for = false;
      break;
    }
  }
  return c;
}

// Turns the facts into a verdict and its wording. The steps build on one another: consent needs
// the coverage, the headline and long text need the reading, and the text also needs the consent
// word.
CoverageAssessment assessment_of(const fs::path& repository, const std::string& now, const SurfaceScanAnswer& scan) {
  CoverageAssessment a;
  // Taken through the public function, so that a coverage already kept for this scan is reused.
  a.coverage = build_surface_coverage(repository, now, scan);
  const SurfaceCoverage& c = a.coverage;
  a.attribution = consent_word(repository, c);
  // The first condition that holds wins, so the order is part of the result. The record comes
  // first, because without one the count in force is 0 and would read as no obligations. An
  // exclusion is named ahead of absent files, and a full block ahead of projections left out. With
  // 3 declared, 2 configured, both carrying, none excluded and 5 in force under a limit of 12, the
  // chain runs through to optional-absent.
  const auto verdict = [&]() -> std::pair<std::string, std::string> {
    if (!c.record_present) return {"no-record", "no-record"};
    if (c.record_unavailable) return {"record-unavailable", "record-not-establishable"};
    if (c.accounted_for) {
      if (c.in_force == 0) return {"no-commitments", "no-obligations"};
      if (c.carrying_no_record && !c.excluded.empty()) return {"uncovered", "excluded-not-covered"};
      if (c.carrying_no_record && !c.absent_files.empty()) return {"uncovered", "obligation-absent"};
      if (c.carrying_no_record) return {"uncovered", "uncovered"};
      // Lies behind the tests for no carrier, so `presented` is the bounded count here and not 0.
      if (c.presented < c.in_force) return {"covered", "coverage-partial-presence"};
      if (c.governed_configured.size() < c.configured.size()) return {"covered", "coverage-partial-projections"};
      if (c.excluded.empty() && c.configured.size() < c.declared.size()) return {"covered", "optional-absent"};
      if (c.excluded.empty()) return {"covered", "coverage-complete"};
      return {"covered", "excluded-still-covered"};
    }
    // Reached when some path has no explanation. A path outside the repository is named before an
    // unreadable one, and if neither exists the cause stays open.
    if (!c.out_of_bounds.empty()) return {"unknown", "traversal-loss"};
    if (!c.unreadable.empty()) return {"unknown", "obligation-unreadable"};
    return {"unknown", "coverage-unknown"};
  }();
  a.presence = verdict.first;
  a.reading = verdict.second;
  a.line = headline(a.reading, c);
  // The brain root's name can come from a setting, so it is neutralised before it goes between the
  // backquotes. Recorded exclusions count as an established adopt run. The test for a non-empty
  // list keeps an install without exclusions from reading as all excluded.
  const ReadingContext context{
      .c = c,
      .path = "`" + neutral(resolve_brain_root(repository) + "/DECISIONS-LEDGER.md", 1000) + "`",
      .adoption_established = a.attribution != "never-adopted" && a.attribution != "unestablished",
      .stamp_unestablished = a.attribution == "unestablished",
      .all_excluded = !c.excluded.empty() && c.excluded.size() >= c.declared.size()};
  auto [reading, escaped] = compose_coverage_reading(a.reading, context);
  // Just the certifying readings go through the message catalogue, where a claim can be withheld;
  // the others make no claim to certify and keep their text as composed.
  if (verdict_certifies(a.reading)) {
    const std::string key = a.reading == "coverage-complete" ? "coverage.complete" : "coverage.configured";
    // Taken from the full lists and not from `governed_configured`, so the evidence also names an
    // excluded file that still carries the record.
    json governed = json::array();
    for (const auto* list : {&c.governed_fully, &c.governed_partially})
      for (const std::string& path : *list) governed.push_back(path);
    const json evidence{{"projectionHealth", true},
                        {"reading", a.reading},
                        {"inForce", c.in_force},
                        {"presented", c.presented},
                        {"extent", {{"declared", c.declared}, {"configured", c.configured}, {"governed", governed}}}};
    // The detail comes first because the consequence is drawn from the text as rendered.
    // assessment_certified later reads the same text for the withheld marker.
    a.detail = render_catalogue_message(key, evidence, reading);
    a.certification = claim_consequence(key, a.detail);
    // The rendered message counts as raw text whatever the composed reading was, so the flag is
    // set anew and `escaped` is dropped.
    a.detail_escaped = false;
  } else {
    a.detail = std::move(reading);
    a.detail_escaped = escaped;
  }
  return a;
}

}  // namespace

// For callers without a scan. The scan is made for the same repository and time that are passed
// on, so a keeping made with it for them matches.
CoverageAssessment assess_surface_coverage(const fs::path& repository, const std::string& now) {
  return assess_surface_coverage(repository, now, scan_surfaces(repository, now));
}

// The facts in full, with the paths themselves. The library sorts object keys by default, so the
// order of the lines here does not shape the output.
json surface_coverage_json(const SurfaceCoverage& c) {
  return {{"absentFiles", c.absent_files},
          {"accountedFor", c.accounted_for},
          {"carryingNoRecord", c.carrying_no_record},
          {"configured", c.configured},
          {"declared", c.declared},
          {"excluded", c.excluded},
          {"excludedCarrying", c.excluded_carrying},
          {"governedConfigured", c.governed_configured},
          {"governedFully", c.governed_fully},
          {"governedPartially", c.governed_partially},
          {"inForce", c.in_force},
          {"missing", c.missing},
          {"outOfBounds", c.out_of_bounds},
          {"presenceLimit", c.presence_limit},
          {"present", c.present},
          {"presented", c.presented},
          {"recognisedReadOnly", c.recognised_read_only},
          {"recordPresent", c.record_present},
          {"recordUnavailable", c.record_unavailable},
          {"unknown", c.unknown},
          {"unreadable", c.unreadable},
          {"withinPresenceBound", c.within_presence_bound}};
}

// The short form with the verdict and its wordings. Here `configured`, `declared`, `excluded`,
// `missing`, `outOfBounds` and `unreadable` are counts, while the same keys in
// surface_coverage_json hold lists, so a reader of one cannot take the other.
json report_surface_coverage(const CoverageAssessment& a) {
  const SurfaceCoverage& c = a.coverage;
  // `certified` is null when the reading makes no claim and false when a claim was withheld.
  // `certifies` beside it tells just whether this kind of reading could certify, so the two can
  // differ.
  const std::optional<bool> certified = assessment_certified(a);
  return {{"accountedFor", c.accounted_for},
          {"attribution", a.attribution},
          {"attributionMeans", consent_meaning(a.attribution)},
          {"certificationReason", a.certification && a.certification->reason ? json(*a.certification->reason) : json()},
          {"certificationWithheld", a.certification ? a.certification->withheld : false},
          {"certified", certified ? json(*certified) : json()},
          {"certifies", verdict_certifies(a.reading)},
          {"configured", c.configured.size()},
          {"coverageSeverity", presence_severity(a.presence)},
          {"declared", c.declared.size()},
          {"detail", a.detail},
          {"excluded", c.excluded.size()},
          {"excludedCarrying", c.excluded_carrying.size()},
          {"governed", c.governed_configured.size()},
          {"inForce", c.in_force},
          {"line", a.line},
          {"means", coverage_verdict_meaning(a.reading)},
          {"missing", c.missing.size()},
          {"outOfBounds", c.out_of_bounds.size()},
          {"presenceLimit", c.presence_limit},
          {"presented", c.presented},
          {"reading", a.reading},
          {"readingCode", reading_code(a.reading)},
          {"reason", reason_code(a.presence)},
          {"recordPresent", c.record_present},
          {"state", a.presence},
          {"unreadable", c.unreadable.size()}};
}

}  // namespace morvik::engine
