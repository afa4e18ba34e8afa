/*
 * Answers three read-only questions about a repository's brain folder: its open questions, its
 * plan and its intent documents. The three report functions first ask brain_root_or_refusal for
 * the folder, hand a refusal straight back, then read their files below that root and pack the
 * answer and its findings into an OperationOutcome. Missing input becomes a Note, while most
 * doubtful input becomes an Attention finding beside whatever could still be read. Markdown goes
 * through read_brain_document and the heading and field helpers; plan.json goes through a stricter
 * JSON reader. No state outlives a call.
 */
#include "engine/core/inputs/resolve_inputs.hpp"

#include <algorithm>
#include <set>

#include "common/fs/read_file.hpp"
#include "common/json/nlohmann.hpp"
#include "common/json/value.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "engine/core/js/js_parse.hpp"
#include "engine/core/js/js_text.hpp"
#include "engine/core/ledger/damage.hpp"
#include "engine/core/ledger/document.hpp"
#include "engine/core/ledger/parse.hpp"
#include "engine/core/ledger/record_id.hpp"
#include "engine/core/ledger/unicode.hpp"
#include "engine/core/repository/brain_root.hpp"

namespace morvik::engine {
namespace fs = std::filesystem;
namespace {

// 64 MiB, or 67,108,864 bytes, for the plan and the Markdown documents; the decisions ledger is
// read under its own larger limit.
constexpr std::uint64_t k_document_limit = std::uint64_t{64} << 20;

EngineFinding finding(std::string code, FindingSeverity severity, std::string message, std::optional<std::string> path,
                      std::string source) {
  return {std::move(code), severity, std::move(message), std::move(path), std::move(source)};
}

EngineFinding attention_finding(std::string code, std::string message, std::optional<std::string> path,
                                std::string source) {
  return finding(std::move(code), FindingSeverity::Attention, std::move(message), std::move(path), std::move(source));
}

// The outcome for input that does not exist yet. One sentence serves as both summary and finding
// message, so the two cannot drift apart, and the finding carries no path because there is no file
// to point at.
OperationOutcome noted(const std::string& sentence, std::string code, std::string source, OperationResult result) {
  OperationOutcome out;
  out.outcome = EngineOutcome::Note;
  out.summary = sentence;
  out.findings.push_back(finding(std::move(code), FindingSeverity::Note, sentence, std::nullopt, std::move(source)));
  out.result = std::move(result);
  return out;
}

std::string utf8(std::string_view text) { return std::string(text); }

// Changes A to Z alone, independent of locale, so the bytes of multi-byte UTF-8 characters pass
// through untouched.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The verdict on a JSON file: a state word, or the parsed value.
std::variant<std::string, nlohmann::json> read_json_file_checked(const fs::path& path) {
  // The checks run from the outside in: readable, valid UTF-8, parseable, free of repeated keys.
  // The first that fails names the state. resolve_plan_input compares against "absent" and prints
  // the other words in its message, so renaming one changes what users see.
  const auto bytes = morvik::fs::read_file(path, k_document_limit);
  if (!bytes) return std::string(bytes.error().kind == morvik::fs::ReadError::Kind::missing ? "absent" : "unreadable");
  if (!text::is_valid_utf8(*bytes)) return std::string("undecodable");
  // Byte-order marks are skipped on a view, however many there are, since they are not part of the
  // JSON grammar.
  std::string_view body = *bytes;
  while (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  // Repeated keys are kept through the parse so that the check below can see them. A parser that
  // merged them would let {"items": [], "items": []} pass with one of its lists silently gone.
  const auto document = json::parse(body, json::Keys::keep_repeated, json::k_engine_max_depth);
  if (!document) return std::string("invalid-json");
  if (has_repeated_keys(document->root())) return std::string("duplicate-keys");
  return nlohmann::json(json::to_ordered(document->root()));
}

}  // namespace

std::vector<std::string> split_intent_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    // When the text ends in a line break, start equals text.size() on the last pass; substr
    // accepts that position and yields the final empty piece. Empty text therefore gives one empty
    // line, not zero lines.
    std::string piece = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (piece.ends_with('\r')) piece.pop_back();
    lines.push_back(std::move(piece));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

BrainDocument read_brain_document(const fs::path& path) {
  std::error_code ec;
  // A path whose existence cannot be established counts as absent, so DocumentFailure is left for
  // a file that was found but could not be read or decoded.
  if (!fs::exists(path, ec) || ec) return DocumentAbsent{};
  auto bytes = morvik::fs::read_file(path, k_document_limit);
  if (!bytes) return DocumentFailure{"it could not be read from disk (" + bytes.error().reason + ")"};
  if (!text::is_valid_utf8(*bytes))
    return DocumentFailure{"its bytes are not valid UTF-8, and Morvik does not guess at an encoding"};
  // The bytes are the text, without their byte-order marks: taken over, not copied.
  bytes->erase(0, ledger::marks_length(*bytes));
  return std::move(*bytes);
}

// Counts the leading hashes, requires a space, a tab or the end of the line after them, then drops
// closing hashes. "  ## Title ##  " at level 2 gives "Title". A bare "##" gives an empty string,
// which is still a heading and differs from nullopt, so callers must test the optional and not the
// text.
std::optional<std::string> markdown_heading_text(std::string_view line, int level) {
  std::string_view rest = text::trim_white_space_start(line);
  int hashes = 0;
  while (!rest.empty() && rest.front() == '#') {
    ++hashes;
    rest.remove_prefix(1);
  }
  if (hashes != level) return std::nullopt;
  if (!rest.empty() && rest.front() != ' ' && rest.front() != '\t') return std::nullopt;
  // White space has to go first, or the closing hashes of "Title ##  " would not be at the end for
  // the loop to find. The final trim removes the space that stood before them.
  rest = text::trim_white_space_end(rest);
  while (!rest.empty() && rest.back() == '#') rest.remove_suffix(1);
  return std::string(js_trim(rest));
}

std::optional<std::string> optional_field_value(std::string_view text) {
  const std::string_view t = text::trim_white_space(text);
  // A lone em dash, or one followed by a space and a remark, is how a document writes "no value".
  // A dash joined directly to text is kept as a value.
  if (t.empty() || t == "\u2014" || t.starts_with("\u2014 ")) return std::nullopt;
  return std::string(t);
}

// Walks the visible lines once, with current naming the question that field lines belong to. A
// level-2 question heading opens one; another level-2 heading or a level-1 heading closes it;
// deeper headings leave it open. Nothing is rejected: odd input is listed anyway and described in
// findings.
ParsedQuestions parse_open_questions(std::string_view text, const std::string& file) {
  ParsedQuestions out;
  const ledger::DocumentScan scan = ledger::scan_document(std::string(text));
  OpenQuestion* current = nullptr;
  for (const ledger::DocumentLine& line : ledger::visible_lines(scan)) {
    const std::string written = utf8(line.text());
    if (const auto heading = markdown_heading_text(written, 2)) {
      const std::string& h = *heading;
      // A question heading needs Q or q, a hyphen and at least one digit. "Question 5" fails at
      // the hyphen and so closes the previous question instead of opening one.
      if (h.size() >= 3 && (h[0] == 'q' || h[0] == 'Q') && h[1] == '-' && h[2] >= '0' && h[2] <= '9') {
        std::size_t end = 2;
        while (end < h.size() && h[end] >= '0' && h[end] <= '9') ++end;
        OpenQuestion q;
        q.id = h.substr(0, end);
        std::string_view rest = js_trim(std::string_view(h).substr(end));
        for (;;) {
          if (rest.starts_with(":") || rest.starts_with("-"))
            rest.remove_prefix(1);
          else if (rest.starts_with("\u2013") || rest.starts_with("\u2014"))
            rest.remove_prefix(3);
          else
            break;
        }
        q.question = std::string(text::trim_white_space(rest));
        // Repeats are found by canonical key, not by spelling, so "q-03" collides with "Q-3". The
        // id keeps the spelling of the document for display.
        q.id_key = canonical_record_id(q.id);
        if (std::any_of(out.questions.begin(), out.questions.end(),
                        [&](const OpenQuestion& other) { return other.id_key == q.id_key; }))
          out.findings.push_back(attention_finding(
              "question-id-repeated", q.id + " is used by more than one question in " + file + "; both are listed.",
              file, "open-questions"));
        out.questions.push_back(std::move(q));
        // Points into the vector, whose storage may move on push_back. It stays valid because each
        // push is followed at once by this reassignment.
        current = &out.questions.back();
        continue;
      }
      current = nullptr;
      continue;
    }
    if (markdown_heading_text(written, 1)) {
      current = nullptr;
      continue;
    }
    if (!current) continue;
    const std::string content = utf8(line.content());
    std::string_view rest = text::trim_white_space_start(content);
    // A bullet needs its space, so a line that opens directly with "**" is not mistaken for a "*"
    // bullet.
    if (rest.starts_with("- ") || rest.starts_with("* ")) rest = text::trim_white_space_start(rest.substr(2));
    if (!rest.starts_with("**")) continue;
    const std::size_t close = rest.find("**", 2);
    if (close == std::string_view::npos) continue;
    // The colon may stand inside or outside the bold marks. "**Status:** open" loses it here and
    // "**Status**: open" loses it from the value below; both give the key "status" and the value
    // "open".
    std::string_view label = text::trim_white_space(rest.substr(2, close - 2));
    while (label.ends_with(':')) label.remove_suffix(1);
    const std::string key = ascii_lower(text::trim_white_space(label));
    std::string_view value = text::trim_white_space_start(rest.substr(close + 2));
    if (value.starts_with(':')) value.remove_prefix(1);
    value = js_trim(value);
    OpenQuestion& q = *current;
    if (key == "at" || key == "asked") {
      q.at = optional_field_value(value);
    } else if (key == "asked by") {
      q.asked_by = optional_field_value(value);
    } else if (key == "class") {
      q.class_name = optional_field_value(value);
    } else if (key == "suggested") {
      q.suggested = optional_field_value(value);
    } else if (key == "answer") {
      q.answer = optional_field_value(value);
    } else if (key == "answered by") {
      q.answered_by = optional_field_value(value);
    } else if (key == "settled by") {
      q.settled_by = optional_field_value(value);
    } else if (key == "options") {
      // Cleared first, so a repeated options line replaces the earlier list instead of adding to
      // it.
      q.options.clear();
      std::size_t start = 0;
      for (;;) {
        const std::size_t at = value.find(" \u00B7 ", start);
        const std::string_view piece = text::trim_white_space(value.substr(start, at - start));
        if (!piece.empty() && piece != "\u2014" && !piece.starts_with("\u2014 ")) q.options.emplace_back(piece);
        if (at == std::string_view::npos) break;
        start = at + 4;
      }
    } else if (key == "blocks") {
      q.blocks.clear();
      std::size_t start = 0;
      // Runs one step past the end so that the last piece is flushed too. "D-1, D-2 EQ-3" yields
      // an empty piece between the comma and the space, which optional_field_value drops, leaving
      // three ids.
      for (std::size_t i = 0; i <= value.size(); ++i) {
        if (i < value.size() && value[i] != ',' && value[i] != ' ') continue;
        if (auto piece = optional_field_value(value.substr(start, i - start))) q.blocks.push_back(*piece);
        start = i + 1;
      }
    } else if (key == "status") {
      const std::u32string chars = text::utf8_to_utf32(value);
      std::u32string word;
      for (char32_t c : chars) {
        if (text::is_white_space(c) || c == U'\u2014') break;
        word += c;
      }
      const std::string w = ascii_lower(ledger::to_utf8(word));
      if (w == "open") {
        q.status = QuestionStatus::Open;
      } else if (w == "answered") {
        q.status = QuestionStatus::Answered;
      } else if (w == "withdrawn" || w == "retired") {
        q.status = QuestionStatus::Withdrawn;
      } else {
        // An unknown or empty status counts as open, which keeps the question in the default
        // listing, and the finding tells the reader why.
        q.status = QuestionStatus::Open;
        out.findings.push_back(
            attention_finding("question-status-unknown",
                              q.id + " says its status is \"" + std::string(value) +
                                  "\", which is not open, answered or withdrawn; it is read as open.",
                              file, "open-questions"));
      }
    }
  }
  return out;
}

// The all flag decides only which questions are listed. Counts and findings cover the whole file,
// so a repeated id on a withdrawn question still raises Attention when that question is not shown.
OperationOutcome read_open_questions(const fs::path& repository, bool all) {
  auto root = brain_root_or_refusal(repository);
  if (auto* refused = std::get_if<OperationOutcome>(&root)) return std::move(*refused);
  const std::string file = std::get<std::string>(root) + "/OPEN-QUESTIONS.md";
  const BrainDocument document = read_brain_document(repository / file);
  if (const auto* failure = std::get_if<DocumentFailure>(&document))
    return could_not_run(EngineErrorKind::EngineFailed, file + " could not be read: " + failure->sentence + ".");
  if (std::holds_alternative<DocumentAbsent>(document))
    return noted("This brain records no open questions yet.", "no-open-questions", "open-questions",
                 OpenQuestionsResult{});
  ParsedQuestions parsed = parse_open_questions(std::get<std::string>(document), file);
  OpenQuestionsResult result;
  result.file = file;
  for (OpenQuestion& q : parsed.questions) {
    ++result.counts.total;
    if (q.status == QuestionStatus::Open) ++result.counts.open;
    if (q.status == QuestionStatus::Answered) ++result.counts.answered;
    if (q.status == QuestionStatus::Withdrawn) ++result.counts.withdrawn;
    // Comes after the counters because the move hands the question's contents over to the result.
    if (all || q.status == QuestionStatus::Open) result.questions.push_back(std::move(q));
  }
  OperationOutcome out;
  out.summary = std::to_string(result.counts.open) + " open question(s) in " + file + ", of " +
                std::to_string(result.counts.total) + " recorded.";
  out.outcome = parsed.findings.empty() ? EngineOutcome::Clean : EngineOutcome::Attention;
  out.findings = std::move(parsed.findings);
  out.result = std::move(result);
  return out;
}

OperationOutcome resolve_plan_input(const fs::path& repository, const std::string& now,
                                    const std::optional<std::string>& project) {
  (void)now;  // every record counts, in force or not, so the instant decides nothing here
  auto root = brain_root_or_refusal(repository);
  if (auto* refused = std::get_if<OperationOutcome>(&root)) return std::move(*refused);
  const std::string& brain = std::get<std::string>(root);
  const std::string file = brain + "/orchestrator/plan.json";
  auto verdict = read_json_file_checked(repository / file);
  if (const auto* state = std::get_if<std::string>(&verdict)) {
    // Having no plan is an ordinary state and gives a Note; a plan that exists but fails a check
    // gives Attention and names the state.
    if (*state == "absent") return noted("This project has no plan yet.", "no-plan", "plan", PlanStateResult{});
    const std::string message =
        file + " exists but was not read: its state is " + *state + ". The plan is not served rather than guessed at.";
    OperationOutcome out;
    out.outcome = EngineOutcome::Attention;
    out.summary = message;
    out.findings.push_back(attention_finding("plan-unreadable", message, file, "plan"));
    out.result = PlanStateResult{.file = file};
    return out;
  }
  nlohmann::json& plan = std::get<nlohmann::json>(verdict);
  PlanStateResult result{.file = file};
  std::size_t items = 0;
  // The contains test must precede the subscript: plan is not const, so subscripting a missing key
  // would insert a null "items" into the plan that is later returned.
  if (plan.is_object() && plan.contains("items") && plan["items"].is_array()) {
    items = plan["items"].size();
    for (const auto& item : plan["items"]) {
      // Malformed items are passed over, though they still count in the total. The contains check
      // also matters here because item is const, and a const subscript requires the key to exist.
      if (!item.is_object() || !item.contains("derivesFrom") || !item["derivesFrom"].is_array()) continue;
      for (const auto& cite : item["derivesFrom"]) {
        if (!cite.is_string()) continue;
        const std::string text = cite.get<std::string>();
        // Duplicates are dropped by exact text and first-seen order is kept, so "D-001" and "D-1"
        // stay two cites even though both lead to the same record.
        if (std::find(result.cites.begin(), result.cites.end(), text) == result.cites.end())
          result.cites.push_back(text);
      }
    }
  }
  // The cites are resolved against the ledger as every other reader reads it: a ledger that cannot
  // be read as a record (bytes that are not text, emptied, no longer the record's shape) carries
  // no record to resolve them against, and says so instead of calling each cite unknown.
  const std::string ledger_path = brain + "/DECISIONS-LEDGER.md";
  std::set<std::string> known;
  std::optional<ledger::LedgerDamage> damage;
  if (auto bytes = morvik::fs::read_file(repository / ledger_path, std::uint64_t{256} << 20)) {
    ledger::CheckedLedger checked = ledger::read_checked_ledger(std::move(*bytes), ledger_path);
    damage = std::move(checked.damage);
    // Ids are stored in canonical form and cites are looked up the same way, so "D-001" finds the
    // record "D-1". With no ledger file the set stays empty, and each cite that reaches the lookup
    // is reported.
    for (const auto& record : checked.fields) known.insert(canonical_record_id(record.id));
  }
  OperationOutcome out;
  // Damage stops the check before any cite is judged. The plan and its cites are still returned,
  // with unresolved left empty.
  if (damage) {
    out.outcome = EngineOutcome::Blocking;
    out.summary = damage->detail;
    out.findings.push_back(
        {damage->kind, FindingSeverity::Blocking, damage->detail, ledger_path, "plan", damage->position});
    result.plan = FreeValue(std::move(plan));
    out.result = std::move(result);
    return out;
  }
  for (const std::string& cite : result.cites) {
    std::string id = cite;
    // The last colon splits project from id, so "a:b:D-1" belongs to project "a:b". Cites of
    // another project, or any prefixed cite when no project was given, are skipped: this ledger
    // cannot say whether they exist.
    if (const std::size_t colon = cite.rfind(':'); colon != std::string::npos) {
      if (!project || cite.substr(0, colon) != *project) continue;
      id = cite.substr(colon + 1);
    }
    if (known.contains(canonical_record_id(id))) continue;
    result.unresolved.push_back(cite);
    out.findings.push_back(attention_finding(
        "plan-cites-unknown-decision", "The plan cites " + cite + ", which no record in the decisions ledger carries.",
        file, "plan"));
  }
  out.summary = "The plan in " + file + ": " + std::to_string(items) + " item(s), citing " +
                std::to_string(result.cites.size()) + " decision(s).";
  out.outcome = result.unresolved.empty() ? EngineOutcome::Clean : EngineOutcome::Attention;
  // The plan is moved out last, after everything derived from it has been computed.
  result.plan = FreeValue(std::move(plan));
  out.result = std::move(result);
  return out;
}

std::string markdown_section_text(const std::vector<std::string>& lines, std::string_view word) {
  bool collecting = false;
  std::string out;
  bool first = true;
  for (const std::string& line : lines) {
    if (markdown_heading_text(line, 1)) {
      collecting = false;
      continue;
    }
    if (const auto h = markdown_heading_text(line, 2)) {
      // Every level-2 heading sets the flag afresh, so collecting resumes when the same word heads
      // a later section. A level-3 heading matches neither test and is kept as body text.
      collecting = ascii_lower(*h) == ascii_lower(word);
      continue;
    }
    if (!collecting) continue;
    if (!first) out += "\n";
    out += line;
    first = false;
  }
  return std::string(js_trim(out));
}

OperationOutcome brain_intent_report(const fs::path& repository) {
  auto root = brain_root_or_refusal(repository);
  if (auto* refused = std::get_if<OperationOutcome>(&root)) return std::move(*refused);
  const std::string folder = std::get<std::string>(root) + "/intent";
  std::error_code ec;
  fs::directory_iterator it(repository / folder, ec);
  if (ec) return noted("This brain has no intent documents yet.", "no-intent", "intent", IntentResult{});
  std::vector<std::string> names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code type_error;
    // symlink_status does not follow links, so a link is recognised as one and skipped, whatever
    // it points to.
    const auto status = it->symlink_status(type_error);
    if (type_error || fs::is_directory(status) || fs::is_symlink(status)) continue;
    std::string name = text::lossy_utf8(it->path().filename().string());
    // The extension is matched in any ASCII case, but the index name only exactly. The length test
    // protects the substr call from names shorter than three bytes.
    if (name.size() < 3 || ascii_lower(name.substr(name.size() - 3)) != ".md" || name == "00_INDEX.md") continue;
    names.push_back(std::move(name));
  }
  // Directory iteration has no defined order; sorting by name makes the report repeatable.
  std::sort(names.begin(), names.end());
  const BrainDocument index_document = read_brain_document(repository / folder / "00_INDEX.md");
  std::vector<std::string> index_lines;
  // The index is optional: when it is absent or unreadable the list stays empty and just the
  // fallback for the authority class is lost.
  if (const auto* text = std::get_if<std::string>(&index_document)) index_lines = split_intent_lines(*text);

  IntentResult result{.root = folder};
  OperationOutcome out;
  for (const std::string& name : names) {
    const std::string path = folder + "/" + name;
    const BrainDocument document = read_brain_document(repository / path);
    if (const auto* failure = std::get_if<DocumentFailure>(&document)) {
      out.findings.push_back(
          attention_finding("intent-unreadable", path + " was not read: " + failure->sentence + ".", path, "intent"));
      continue;
    }
    const auto* text = std::get_if<std::string>(&document);
    // Reached when the file disappeared between the listing and this read; it is left out without
    // a finding.
    if (!text) continue;
    const std::vector<std::string> lines = split_intent_lines(*text);
    IntentDocument doc{.path = path};
    std::optional<std::string> title;
    for (const std::string& line : lines)
      if ((title = markdown_heading_text(line, 1))) break;
    if (!title) {
      // Every trailing ".md" goes, so "a.md.md" becomes "a". The match is case-sensitive here, so
      // "notes.MD" keeps its full name.
      title = name;
      while (title->ends_with(".md")) title->resize(title->size() - 3);
    }
    doc.title = *title;
    // Only the first 20 lines are searched, and the first matching line ends the search even when
    // it has no value. The label is 16 bytes long; of "DERIVED (see below)" after it, only
    // "DERIVED" is kept.
    for (std::size_t i = 0; i < lines.size() && i < 20; ++i) {
      const std::string_view t = text::trim_white_space(lines[i]);
      if (!t.starts_with("Authority-Class:")) continue;
      const std::string_view after = text::trim_white_space(t.substr(16));
      if (!after.empty()) {
        std::size_t end = 0;
        const std::u32string chars = text::utf8_to_utf32(after);
        while (end < chars.size() && !text::is_white_space(chars[end])) ++end;
        doc.authority_class = ledger::to_utf8(std::u32string_view(chars).substr(0, end));
      }
      break;
    }
    // A document's own declaration wins over the index. Otherwise the first index line naming the
    // file, in parentheses or backticks, decides alone: if it lacks WITNESS, later lines are not
    // consulted.
    if (!doc.authority_class) {
      for (const std::string& line : index_lines) {
        if (line.find("(" + name + ")") == std::string::npos && line.find("`" + name + "`") == std::string::npos)
          continue;
        if (line.find("WITNESS") != std::string::npos) doc.authority_class = "WITNESS";
        break;
      }
    }
    // Has to run before doc is moved into the result, since it copies the path and title from it.
    if (name == "01_PROJECT.md")
      result.project = ProjectDescription{.path = path,
                                          .name = doc.title,
                                          .what = markdown_section_text(lines, "What"),
                                          .why = markdown_section_text(lines, "Why")};
    for (std::size_t i = 0; i < lines.size(); ++i)
      doc.lines.push_back(DocumentLine{static_cast<std::uint32_t>(i + 1), lines[i]});
    result.documents.push_back(std::move(doc));
  }
  const std::string count = std::to_string(result.documents.size());
  // Unreadable documents are not counted here; they appear as findings and turn the outcome to
  // Attention.
  if (result.documents.empty())
    out.summary = "This brain's intent folder holds no readable documents yet.";
  else if (result.project)
    out.summary = count + " intent document(s) in " + folder + ", describing " + result.project->name + ".";
  else
    out.summary = count + " intent document(s) in " + folder + "; no project description (01_PROJECT.md) yet.";
  out.outcome = out.findings.empty() ? EngineOutcome::Clean : EngineOutcome::Attention;
  out.result = std::move(result);
  return out;
}

}  // namespace morvik::engine
