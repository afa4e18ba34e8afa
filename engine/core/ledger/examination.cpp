#include "engine/core/ledger/examination.hpp"

#include <algorithm>
#include <unordered_map>

#include "engine/core/base/output.hpp"
#include "engine/core/base/shared_work.hpp"
#include "engine/core/ledger/authorised_records.hpp"
#include "engine/core/ledger/damage.hpp"
#include "engine/core/ledger/end_date.hpp"
#include "engine/core/ledger/integrity.hpp"
#include "engine/core/ledger/parse.hpp"
#include "engine/core/ledger/provenance.hpp"
#include "engine/core/ledger/witness.hpp"

namespace morvik::engine::ledger {
namespace {

// The declared severity of each diagnostic the record grammar can give. The two kinds that say a
// record is hidden are the damage report's and never pass through here.
const std::unordered_map<std::string_view, std::string_view>& grammar_severities() {
  static const std::unordered_map<std::string_view, std::string_view> table{
      {"supersedes-is-prose", "error"},
      {"duplicate-governance-field", "error"},
      {"record-shadowed-by-line-separator", "error"},
      {"expiry-unreadable", "error"},
      {"record-not-on-its-own-line", "warning"},
      {"record-id-contains-invisibles", "warning"},
      {"record-id-is-decorated", "warning"},
      {"record-id-out-of-range", "warning"},
      {"record-inside-container", "warning"},
      {"record-heading-without-separator", "warning"},
      {"record-id-spelled-with-look-alikes", "warning"},
      {"record-heading-not-an-identity", "warning"},
      {"governance-field-not-read", "error"},
      {"front-matter-opens-inert-region", "error"},
      {"record-id-is-encoded", "warning"},
      {"record-heading-contains-line-separator", "warning"},
      {"field-contains-line-separator", "warning"},
      {"unclosed-inline-comment", "warning"},
      {"front-matter-unclosed", "warning"},
      {"front-matter-ambiguous", "warning"},
  };
  return table;
}

bool handled_by_damage(std::string_view kind) {
  return kind == "record-inside-inert-region" || kind == "front-matter-swallows-record";
}

constexpr std::string_view k_block_kinds[] = {
    "blank",       "paragraph",     "atx-heading", "setext-underline", "thematic-break", "fence",
    "fenced-code", "indented-code", "html"};
constexpr std::string_view k_region_kinds[] = {"front-matter", "fenced-code", "indented-code", "html-block",
                                               "html-comment"};

template <std::size_t N>
bool declared(const std::string_view (&set)[N], std::string_view kind) {
  return std::find(std::begin(set), std::end(set), kind) != std::end(set);
}

std::string safe(std::string_view text) { return escape_human_text(text, profiles::label, 1000); }

}  // namespace

LedgerPresence ledger_text_presence(std::string bytes) {
  LedgerPresence presence{.kind = LedgerPresence::Kind::text};
  presence.reading = read_ledger_bytes(std::move(bytes));
  if (presence.reading->non_text) presence.bytes = std::make_shared<const std::string>(std::move(bytes));
  return presence;
}

std::vector<LedgerFinding> examine_ledger_records(const LedgerPresence& presence, std::string_view label,
                                                  std::string_view now, const JsValue* stamp) {
  using Kind = LedgerPresence::Kind;
  switch (presence.kind) {
    case Kind::no_brain:
      return {};
    case Kind::missing:
      return {{.kind = "ledger-missing",
               .severity = "blocking",
               .detail = std::string(label) +
                         " is not there, but this repository has a brain \u2014 every install gets a decisions "
                         "record, so this one has been moved or deleted. Nothing that was recorded in it can be shown "
                         "to anyone, and any agent surface still presenting those commitments is now presenting "
                         "something no record backs. Restore it from version control, or re-run the scaffolder from "
                         "your copy of the kit to start a fresh one."}};
    case Kind::unreadable:
      return {{.kind = "ledger-unreadable",
               .severity = "blocking",
               .detail = std::string(label) + " exists but could not be read (" + presence.error +
                         ") \u2014 until it can be, nothing about what this organisation has decided can be shown."}};
    case Kind::text:
      break;
  }

  // One reading gives the damage report, the records and the parse of the text without its
  // byte-order marks.
  const std::shared_ptr<const DecodedLedger>& decoded = presence.reading;
  const LedgerReadout& readout = decoded->readout;
  // The damage report and the authorised records read the same reading and nothing of each other,
  // so the report is made by a helper beside the records. A text that is not text, the one fatal
  // damage known before the report, is reported without them.
  SideWork<std::vector<LedgerDamage>> damage_read;
  if (!decoded->non_text) {
    damage_read = side_work([&] {
      auto damage = diagnose_ledger_damage(decoded, label);
      // Making a text beyond the characters the escape answers alone safe builds the tables that
      // every later escape reads (the findings' and the surfaces'): for a ledger that holds such
      // characters they are built here, beside the records, and ready by then. A ledger without
      // them spares the request the load of ICU the tables need.
      if (decoded->uncommon) (void)escape_human_text("\u0100", profiles::label);
      return damage;
    });
  }
  std::shared_ptr<const AuthorisedRecords> authorised;
  if (damage_read.valid()) authorised = authorised_records(decoded, stamp, to_text(now), label);
  const auto damage = damage_read.valid() ? damage_read.get() : diagnose_ledger_damage(decoded, label);
  std::vector<LedgerFinding> out;
  for (const LedgerDamage& d : damage) {
    if (!d.fatal) continue;
    out.push_back({.kind = d.kind, .severity = "blocking", .detail = d.detail, .fatal = true});
    if (d.kind == "ledger-corrupt" && presence.bytes) out.back().position = non_text_position(*presence.bytes);
  }
  if (!out.empty()) return out;
  for (const LedgerDamage& d : damage) out.push_back({.kind = d.kind, .severity = "blocking", .detail = d.detail});

  if (!authorised) authorised = authorised_records(decoded, stamp, to_text(now), label);
  std::vector<IntegrityIssue> issues = authorised->integrity;
  issues.insert(issues.end(), authorised->provenance.begin(), authorised->provenance.end());

  const auto& severities = grammar_severities();
  const LedgerParse& parse = readout.parse;
  // Each kind is named once, at its first line: a ledger's lines are of a handful of kinds.
  std::vector<BlockKind> seen_kinds;
  std::vector<std::string_view> seen_blocks;
  for (const BlockKind block : parse.block_kinds) {
    if (std::find(seen_kinds.begin(), seen_kinds.end(), block) != seen_kinds.end()) continue;
    seen_kinds.push_back(block);
    const std::string_view name = block_kind_name(block);
    if (declared(k_block_kinds, name) || std::find(seen_blocks.begin(), seen_blocks.end(), name) != seen_blocks.end())
      continue;
    seen_blocks.push_back(name);
    issues.push_back({.kind = "ledger-grammar-block-kind-undeclared",
                      .severity = "warning",
                      .detail = "this file contains a line the grammar classified as \"" + std::string(name) +
                                "\", which is not one of the block kinds it declares it can produce. The parse is "
                                "still used, but the product's own description of its structure has drifted from "
                                "what it does \u2014 please report this."});
  }
  for (const InertRegion& region : parse.inert) {
    if (declared(k_region_kinds, region.kind)) continue;
    issues.push_back({.kind = "ledger-grammar-region-undeclared",
                      .severity = "warning",
                      .detail = "this file contains a region the grammar reports as \"" + region.kind +
                                "\", which is not one of the region kinds it declares it can find. Anything inside it "
                                "is treated as invisible to a reader \u2014 please report this."});
  }
  // End dates are read into a closed set of answers ("none", "date", "ambiguous"), so no record
  // can carry an undeclared one here.
  for (const LedgerDiagnostic& d : parse.diagnostics) {
    if (handled_by_damage(d.kind)) continue;
    const auto severity = severities.find(d.kind);
    IntegrityIssue issue{.kind = d.kind,
                         .severity = std::string(severity == severities.end() ? "warning" : severity->second),
                         .detail = d.detail};
    if (d.id && !d.id->empty()) issue.ids = {*d.id};
    issues.push_back(std::move(issue));
  }

  const std::string prefix = "In " + safe(label) + ": ";
  for (IntegrityIssue& issue : issues) {
    std::string kind = issue.kind == "duplicate-id"   ? "duplicate-record-id"
                       : issue.kind == "not-governed" ? "record-not-governed"
                                                      : std::move(issue.kind);
    out.push_back({.kind = std::move(kind),
                   .severity = issue.severity == "error" ? "blocking" : "attention",
                   .detail = prefix + (issue.authored ? issue.detail : safe(issue.detail)),
                   .authority = true});
  }
  std::stable_sort(out.begin(), out.end(), [](const LedgerFinding& a, const LedgerFinding& b) {
    const bool a_blocking = a.severity == "blocking", b_blocking = b.severity == "blocking";
    if (a_blocking != b_blocking) return a_blocking;
    if (a.severity != b.severity) return false;
    return a.detail < b.detail;
  });
  return out;
}

}  // namespace morvik::engine::ledger
