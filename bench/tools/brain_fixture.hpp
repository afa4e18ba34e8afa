#pragma once
// A brain as people write one, for the benchmarks: notes whose lines hold digits, record ids, dates
// and version-like words (a release tag, a count of thousands, a cluster's size), and a decisions
// ledger whose records hold every field, every third superseding the one before it. Nothing in it
// is a versioned name, so the guards read every line and find nothing to report, as on a brain
// that passes; or, as on a brain that does not, each note names four files or modules by their
// version and declares a layer the brain does not have: five findings a note.

#include <array>
#include <filesystem>
#include <string>

#include "testsupport/testsupport.hpp"

namespace morvik::bench {

// "D-007", "D-045", "D-1234": the id of the record numbered `n`.
inline std::string record_id(int n) {
  const std::string digits = std::to_string(n);
  return "D-" + std::string(digits.size() < 3 ? 3 - digits.size() : 0, '0') + digits;
}

// The body line `line` of note `note`, one of a dozen shapes a note's lines take; `records` is the
// ledger's size, so the ids it names are records that exist.
inline std::string note_line(int note, int line, int records) {
  const int a = (note * 37 + line * 11) % records + 1, b = (note * 53 + line * 7) % records + 1;
  const std::string day = std::to_string(10 + (note + line) % 18), month = std::to_string(1 + (note + line) % 9);
  const std::string n = std::to_string(note), l = std::to_string(line);
  switch ((note + line) % 12) {
    case 0:
      return "Line " + l + " of note " + n + ": the decision " + record_id(a) + " was reviewed on 2026-0" + month +
             "-" + day + " and keeps its place.";
    case 1:
      return "- [ ] Follow up with the platform team by 2026-03-" + day + " (ticket PLAT-" + std::to_string(1000 + a) +
             ", " + std::to_string(1 + line % 5) + " points).";
    case 2:
      return "We moved the build to release v2." + std::to_string(line % 9) + "." + std::to_string(note % 7) +
             " after 14 days of soak; see " + record_id(a) + " and " + record_id(b) + ".";
    case 3:
      return "The cluster runs " + std::to_string(8 + line % 9) +
             " k8s nodes of 64 GiB each; peak load was 5k requests a second on 2026-02-" + day + ".";
    case 4:
      return "Q" + std::to_string(1 + note % 4) + " review: " + std::to_string(60 + line) + "% of the " +
             std::to_string(200 + a % 100) + " checks passed, " + std::to_string(line % 31) +
             " were flaky and 2 blocked the rollout.";
    case 5:
      return "| 2026-01-" + day + " | " + record_id(a) + " | accepted | " + std::to_string(1 + line % 5) +
             " of 5 reviewers | 1.4 MB |";
    case 6:
      return "Kept for 90 days under policy 4.2; the archive holds 1,284 entries from 2019 to 2025 (" + record_id(b) +
             ").";
    case 7:
      return "Backups run at 02:30 UTC every 6 hours; a restore took 41 minutes in the drill of 2026-04-" + day + ".";
    case 8:
      return "The team agreed to keep the current shape until the next review, as the last one asked.";
    case 9:
      return "Section 3." + std::to_string(line % 8) + " now covers the rollback path; notes 12-14 moved to the " +
             "appendix on 2026-05-" + day + " (" + std::to_string(a) + " words).";
    case 10:
      return "Owner: Ana Kovac, 2 weeks of work from 2026-06-" + day + ", blocked on " + record_id(a) +
             " and the vendor's 48-hour window.";
    default:
      return "  - step " + l + ": run the 3 smoke checks, then watch the 15-minute p99 (kept under 250 ms in " +
             "2025) \u2014 see " + record_id(b) + ".";
  }
}

// The file name of note `n`: its topic and its date, as "rollout-2026-03-14.md".
inline std::string note_name(int n) {
  static constexpr std::array<const char*, 20> k_topics{"standup", "rollout",  "incident",   "review",   "planning",
                                                        "retro",   "design",   "onboarding", "budget",   "audit",
                                                        "hiring",  "vendor",   "capacity",   "security", "billing",
                                                        "search",  "payments", "mobile",     "infra",    "support"};
  const int day = n / static_cast<int>(k_topics.size());
  const auto two = [](int v) { return std::string(v < 10 ? "0" : "") + std::to_string(v); };
  return std::string(k_topics[static_cast<std::size_t>(n) % k_topics.size()]) + "-" + std::to_string(2024 + day / 336) +
         "-" + two(1 + day % 336 / 28) + "-" + two(1 + day % 28) + ".md";
}

// What the notes hold beyond the lines above.
enum class Findings { none, five_a_note };

// Line `line` of note `note` when it names a file or module by its version: one of four shapes,
// each a versioned reference the no-versioning guard reports once.
inline std::string versioned_line(int note, int line, int records) {
  const std::string version = std::to_string(2 + (note + line) % 7), id = record_id((note * 29 + line) % records + 1);
  const std::string day = std::to_string(10 + (note + line) % 18);
  switch (line / 10) {
    case 0:
      return "The rollout plan moved to rollout-plan-v" + version + ".md after the review of 2026-03-" + day + " (" +
             id + ").";
    case 1:
      return "Its importer still calls parser_v" + version + " for the " + std::to_string(3 + note % 40) +
             " legacy feeds; see " + id + ".";
    case 2:
      return "The figures come from the budget-v" + version + " sheet, kept beside the ledger until 2026-06-" + day +
             ".";
    default:
      return "- [ ] Retire client-v" + version + " once " + id + " lands (owner: Ana Kovac, by 2026-05-" + day + ").";
  }
}

// `notes` notes of a header and 40 body lines each, in ten folders of the brain, each folder with its
// index.
inline void write_real_notes(const std::filesystem::path& repo, int notes, int records,
                             Findings findings = Findings::none) {
  for (int area = 0; area < 10; ++area)
    morvik::testing::write_file(repo / ".ai" / ("area-" + std::to_string(area)) / "00_INDEX.md",
                                "# Area " + std::to_string(area) + "\n\n**Authority-Class:** DERIVED\n");
  for (int n = 0; n < notes; ++n) {
    std::string body = "# Note " + std::to_string(n) +
                       "\n\n**Authority-Class:** DERIVED\n**Verified-At:** 2026-01-05\n**Cited-As:** note-" +
                       std::to_string(n) + "\n**Layer:** " + (findings == Findings::none ? "L2" : "L7") +
                       "\n\n## What holds\n\n";
    for (int line = 0; line < 40; ++line)
      body += (findings != Findings::none && line % 10 == 3 ? versioned_line(n, line, records)
                                                            : note_line(n, line, records)) +
              "\n";
    morvik::testing::write_file(repo / ".ai" / ("area-" + std::to_string(n % 10)) / note_name(n), body);
  }
}

// A decisions ledger of `records` records with every field, every third superseding the one before
// and holding on, the others lapsed since.
inline std::string real_ledger(int records) {
  static constexpr std::array<const char*, 6> k_subjects{"the event store", "the build cache", "the release train",
                                                         "the login flow",  "the audit log",   "the billing export"};
  std::string text = "# Decisions\n\n| ID | Decision | Rationale | Status |\n|---|---|---|---|\n";
  for (int n = 1; n <= records; ++n) {
    const std::string id = record_id(n), number = std::to_string(n);
    const std::string subject = k_subjects[static_cast<std::size_t>(n) % k_subjects.size()];
    const std::string day = std::to_string(10 + n % 18), month = std::to_string(1 + n % 9);
    text += "\n### " + id + " \u2014 Keep " + subject + " on plan " + std::to_string(n % 40) + "\n\n";
    text += "- **Status:** " + std::string(n % 7 == 0 ? "proposed" : "locked") + " \u2014 reviewed on 2026-0" + month +
            "-" + day + "\n";
    text += "- **Warrant:** **decided** \u2014 agreed in the review of 2026-0" + month + "-" + day + "\n";
    text += "- **Subject:** decision\n";
    text += "- **The product said:** " + subject + " could move in " + std::to_string(2 + n % 10) + " weeks\n";
    text += "- **Now held:** " + subject + " stays on plan " + std::to_string(n % 40) + " for " +
            std::to_string(n % 5 + 1) + "k accounts\n";
    text +=
        "- **Reason:** the load test of 2026-02-" + day + " kept p99 under " + std::to_string(100 + n % 200) + " ms\n";
    text += "- **Applies when:** the " + std::to_string(n % 12 + 1) + " regions are live\n";
    if (n % 3 == 0) text += "- **Supersedes:** " + record_id(n - 1) + "\n";
    text += "- **Holds until:** " + std::string(n % 3 == 0 ? "2099-01-31" : "2026-06-30") + "\n";
    text += "- **Recorded by:** Ana Kovac \u2014 **Standing:** Head of Platform\n";
    text += "- **At:** 2026-0" + month + "-" + day + "T10:" + std::to_string(10 + n % 50) + ":00.000Z\n";
  }
  return text;
}

// A committed brain of `notes` such notes and a ledger of `records` such records, with the other
// documents a brain's spine holds.
inline void real_brain(const std::filesystem::path& repo, int notes, int records, Findings findings = Findings::none) {
  const char* spine[] = {"00_NAVIGATION.md", "PROJECT-BRAIN.md", "CURRENT-REALITY.md", "EXECUTION-QUEUE.md",
                         "CHANGELOG-DELTA.md"};
  for (const char* name : spine)
    morvik::testing::write_file(repo / ".ai" / name, std::string("# ") + name + "\n\n**Authority-Class:** CANONICAL\n");
  write_real_notes(repo, notes, records, findings);
  morvik::testing::write_file(repo / ".ai" / "DECISIONS-LEDGER.md", real_ledger(records));
  morvik::testing::sh_ok("git init -q . && git add -A && git -c user.name=b -c user.email=b@b commit -qm all", repo);
}

}  // namespace morvik::bench
