/*
 * Keeps one constant table that says, for each boundary code, what a skipped or specially read
 * place means for a scan's coverage, and translates review severity words into exit codes. A
 * caller looks a code up once, gets a pointer to its row or null, and hands that pointer on to get
 * the sentence for a person. Null is an accepted input there, so an unknown code still ends in a
 * sentence that claims nothing. Nothing here changes at run time, and the pointers and views
 * handed out refer to static storage, so callers may keep them without owning them.
 */
#include "engine/core/checks/reference_kinds.hpp"

#include <array>

namespace morvik::engine {
namespace {

// The unit words are named once so that rows cannot spell the same unit differently. A row may
// also have no unit, as escapes-root does with std::nullopt, so a reader of the field has to test
// it before use.
constexpr std::string_view k_directory = "directory";
constexpr std::string_view k_file = "file";
constexpr std::string_view k_region = "region";
constexpr std::string_view k_candidate = "candidate";

// Rows are filled by position, in the field order of BoundaryKind. The first three fields are all
// string views, so swapping two of them still compiles and only shows up as failed lookups or
// wrong text. The size must be raised with each new row: too small does not compile, too large
// leaves blank kinds at the end. Effect and coverage have to agree, since check_references reads
// both: coverage-lost and unrecognised rows are lost, retained rows are excluded or examined, and
// the already-covered row is elsewhere. Codes must stay unique, because the lookup stops at the
// first match.
const std::array<BoundaryKind, 25> k_kinds{{
    {"declared-exclusion", "retained",
     "this directory is on the product's declared exclusion list for this scan, so nothing inside it was examined. "
     "The exclusion is deliberate and the reason is recorded \u2014 but it is a boundary, and a clean result does not "
     "extend past it.",
     k_directory, CoverageClass::excluded},
    {"configured-exclusion", "retained",
     "this directory is excluded by a list in your own configuration rather than by the product, so nothing inside it "
     "was examined. Your configuration is honoured as configuration \u2014 and reported, because a scan's coverage is "
     "part of its answer.",
     k_directory, CoverageClass::excluded},
    {"nested-brain", "retained",
     "this directory carries its own decisions record, so it is read as a separate brain governed by that record and "
     "was not reconciled against this one. The boundary is deliberate \u2014 but the file that creates it is one any "
     "committer can write, so the evidence for it is recorded beside it.",
     k_directory, CoverageClass::excluded},
    {"caller-declined", "retained",
     "the check running this walk declined this subtree, so nothing inside it was examined.", k_directory,
     CoverageClass::excluded},
    {"dot-directory", "retained",
     "this directory's name begins with a dot, so it holds tool, editor or platform state rather than the authored "
     "documents the structure rules are about, and it was not examined for them.",
     k_directory, CoverageClass::excluded},
    {"depth-limit", "coverage-lost",
     "the traversal depth limit was reached here, so nothing below this point was examined.", k_directory,
     CoverageClass::lost},
    {"unreadable", "coverage-lost", "this directory could not be read, so nothing inside it was examined.", k_directory,
     CoverageClass::lost},
    {"unreadable-file", "coverage-lost",
     "the scan reached this file and could not read its contents, so none of the rules that apply to it were checked "
     "and this run's result does not cover it.",
     k_file, CoverageClass::lost},
    {"undecodable-file", "coverage-lost",
     "the scan reached this file and its bytes are not valid UTF-8, and Morvik does not guess at an encoding or "
     "convert one for you \u2014 so the rules that apply to a document were not checked here and this run's result "
     "does not cover it. Save it as UTF-8, or exclude it deliberately.",
     k_file, CoverageClass::lost},
    {"unresolvable", "coverage-lost",
     "this directory could not be resolved on disk, so nothing inside it was examined.", k_directory,
     CoverageClass::lost},
    {"cycle", "already-covered",
     "this directory contains itself through a link, so the loop was entered once and not followed again. What is "
     "behind it was examined under the path the scan reached first \u2014 it is the same ground under a second name, "
     "not ground nothing looked at.",
     k_directory, CoverageClass::elsewhere},
    {"escapes-root", "retained",
     "this path resolves OUTSIDE the repository being examined. Content reached through it is not this repository's "
     "to police, so no claim is made about it \u2014 and its real location is named, because an accusation attributed "
     "to a path you cannot fix from here would name the wrong file.",
     std::nullopt, CoverageClass::excluded},
    {"unrecognised-entry", "unrecognised",
     "this entry is neither a file nor a directory once links are followed (a dangling link, a socket, a device), so "
     "there was nothing for this scan to read.",
     k_file, CoverageClass::lost},
    {"extension-not-scanned", "retained",
     "this scan reads the CONTENTS of four document formats, and this file is not one of them, so its body was not "
     "examined for the rules that apply to a document. Its NAME was examined. The boundary is deliberate, and it is "
     "reported because which files a clean result covers is part of the result.",
     k_file, CoverageClass::excluded},
    {"unrecognised-shipped-file", "unrecognised",
     "this file is present in the kit's own directory and belongs to no shipped class the product declares, so "
     "nothing verifies what it is or how it got there.",
     k_file, CoverageClass::lost},
    {"interior-of-record", "retained",
     "this line looks like a record subject but the canonical structural model places it INSIDE a record already "
     "recognised, so it was not read as a second one.",
     k_candidate, CoverageClass::excluded},
    {"structural-region", "retained",
     "this content lies inside a structural region \u2014 a code fence, an HTML block, a comment \u2014 where the "
     "canonical grammar says a governed line cannot be presented, so it was not read as one.",
     k_region, CoverageClass::excluded},
    {"marker-suppressed-file", "retained",
     "a file-scope suppression marker in this document asked this guard not to examine it, so none of this guard's "
     "rules were checked anywhere in it. The marker is honoured \u2014 it is your document \u2014 and it is reported, "
     "because a guard that skipped a whole file silently and still printed a clean result would be worse than no "
     "guard, since you would trust it.",
     k_file, CoverageClass::excluded},
    {"marker-suppressed-line", "retained",
     "a line-scope suppression marker on this line asked this guard not to examine it. Only that line was skipped; "
     "the rest of the document was checked normally.",
     k_region, CoverageClass::excluded},
    {"declaration-authority-absent", "coverage-lost",
     "tools/brain/brain-kit.json is not present, so no declared legitimate-name vocabulary could be consulted for "
     "this scan. A source checkout legitimately has no stamp; an installed kit should restore it or re-run the "
     "scaffolder. Either way, what your declarations would have cleared is ground this run's verdict does not cover.",
     k_file, CoverageClass::lost},
    {"external-pin-recognised", "retained",
     "a version token written immediately after a declared external identity (Node v20) was read as that identity's "
     "own version, outside governed succession \u2014 the declared external-pin relation, not a word standing near it. "
     "The occurrence was examined and is reported so the relation's use stays visible; a bare token with no declared "
     "identity immediately before it stays governed.",
     k_region, CoverageClass::examined},
    {"declared-legitimate-name", "retained",
     "a name you declared as a legitimate technical or product identity occurred here and was read under your "
     "declaration rather than as a version token. The occurrence was examined \u2014 this is a vocabulary decision "
     "you recorded, not ground the scan left out \u2014 and it is reported so the declaration's use stays visible.",
     k_region, CoverageClass::examined},
    {"binary-content", "retained",
     "these files are binary \u2014 a NUL byte in the first probe of each \u2014 so they hold no name a person wrote "
     "and were not read as documents. The boundary is reported by extension, with a count, because a scan that reads "
     "every text file must say which files were not text.",
     k_file, CoverageClass::excluded},
    {"configured-scope", "retained",
     "this registry declares which file extensions and exact names the reference scan reads, and these files are "
     "outside that declaration, so their contents were not examined. The narrowing is the registry's own "
     "configuration; it is reported by extension, with a count, so a clean result never reads as covering a file "
     "class the registry told the scan to leave.",
     k_file, CoverageClass::excluded},
    {"declaration-site", "retained",
     "this file is the reference registry itself \u2014 the declaration site for the names this scan resolves. An "
     "occurrence of a canonical name or a rename token inside it is the declaration of that name, not a reference to "
     "be corrected, so it is not read as a document; its contents are validated when the registry is loaded.",
     k_file, CoverageClass::examined},
}};

}  // namespace

// Walks the table from the top, which is cheap enough for 25 rows and needs no second index to
// keep in step. The comparison respects case and white space: "cycle" finds its row, "Cycle" does
// not. The result points into the table, so it stays valid for the life of the program and must
// not be freed.
const BoundaryKind* lookup_boundary_kind(std::string_view code) {
  for (const BoundaryKind& kind : k_kinds)
    if (kind.code == code) return &kind;
  // Null is the normal answer for an undeclared code, not an error. check_references turns it into
  // lost coverage, so an unknown boundary can never make a result look better.
  return nullptr;
}

// Takes the pointer just as lookup_boundary_kind returns it, null included, so the two calls can
// be chained without a test between them. Both outcomes are views of string literals and do not
// expire.
std::string_view boundary_explanation(const BoundaryKind* kind) {
  return kind ? kind->explanation
              : "this was skipped for a reason this product does not declare, so nothing is claimed about it.";
}

// The numbers are process exit codes, not ranks: blocking is the graver word but gives 1, while
// attention gives 2. Taking the larger of two codes would therefore let attention hide a blocking
// finding. Words are matched exactly, so "Blocking" gives nothing.
std::optional<int> parse_review_severity(std::string_view word) {
  if (word == "clean" || word == "note") return 0;
  if (word == "blocking") return 1;
  if (word == "attention") return 2;
  // An unknown word has no default code, so a caller must test the result unless it passes one of
  // the four words itself, as check_references does with "clean" and "attention".
  return std::nullopt;
}

}  // namespace morvik::engine
