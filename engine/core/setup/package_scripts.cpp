/*
 * Adds a fixed table of commands to the "scripts" object of a repository's package.json and
 * reports which were added, already there or taken by the person. The entry point hands the
 * governed write two callbacks: one decides the new text and records in a ScriptsClaim what that
 * text promises, the other checks candidate bytes against the record. Both callbacks and the
 * caller share one claim, and the decision has to fill it first, because an empty claim passes the
 * proof without a look at the bytes. After a verified or unchanged result the file is read again
 * and the same proof runs once more before the report is filled.
 */
#include "engine/core/setup/package_scripts.hpp"

#include <sys/stat.h>

#include <array>
#include <memory>

#include "common/json/value.hpp"
#include "common/text/utf8.hpp"
#include "engine/core/js/js_parse.hpp"
#include "engine/core/js/js_text.hpp"
#include "engine/core/setup/kit_planting.hpp"
#include "engine/core/writes/governed_file_write.hpp"
#include "engine/core/writes/governed_operation.hpp"

namespace morvik::engine {
namespace stdfs = std::filesystem;

namespace {

// Row order is the order in which missing names are inserted. The size is spelled out: a row too
// many fails to compile, while a row too few would leave an empty name and command that the wiring
// loop would treat as a script.
constexpr std::array<KitScript, 15> k_kit_scripts{{
    {"brain:status", "node tools/brain/brain-status.mjs .ai"},
    {"brain:check:no-versioning", "node tools/brain/check-no-versioning.mjs"},
    {"brain:check:structure", "node tools/brain/check-structure.mjs"},
    {"brain:check:skills-router", "node tools/brain/check-skills-router.mjs"},
    {"brain:check:references", "node tools/brain/check-references.mjs"},
    {"brain:check:record", "node tools/brain/check-record.mjs"},
    {"brain:check", "node tools/brain/check-brain.mjs"},
    {"brain:refs:radius", "node tools/brain/refs-radius.mjs"},
    {"brain:correct", "node tools/brain/brain-correct.mjs"},
    {"brain:adopt", "node tools/brain/brain-adopt.mjs"},
    {"brain:skills", "node tools/brain/brain-skills.mjs"},
    {"brain:version", "node tools/brain/brain-version.mjs"},
    {"brain:check:updates", "node tools/brain/brain-check-updates.mjs"},
    {"brain:upgrade", "node tools/brain/brain-upgrade.mjs"},
    {"brain:check:regions", "node tools/brain/check-regions.mjs"},
}};

// Ends several refusal messages. The tests hold their own copy of this text, so a change here has
// to be made there too.
constexpr std::string_view k_wiring_guide = "docs/GETTING-STARTED.md §2";

// What one wiring run is about to claim: filled by the decision, read by the proof.
struct ScriptsClaim {
  // The decision puts each kit name in exactly one of these lists; a refusal made before its loop
  // leaves all three empty.
  std::vector<std::string> added, already_ours, yours;
  // The person's values under the names in `yours`, kept as parsed so the proof can compare them
  // with what the written bytes hold.
  std::vector<std::pair<std::string, JsValue>> yours_values;
  // True when the refusal text is to be reported word for word, false when it is told through the
  // general sentence about the write's outcome.
  bool refused_by_decision = false;
};

// Worded to fit the middle of a sentence: "is a list rather than ...".
std::string_view kind_phrase(const JsValue& value) {
  switch (value.kind()) {
    case JsValue::Kind::null:
      return "null";
    case JsValue::Kind::boolean:
      return "a true/false value";
    case JsValue::Kind::number:
      return "a number";
    case JsValue::Kind::string:
      return "a piece of text";
    case JsValue::Kind::array:
      return "a list";
    case JsValue::Kind::object:
      return "an object";
  }
  // The switch has no default, so this is reached just for a kind outside the enumerators.
  return "a value";
}

// Whether the code point at `at` is one the indent finder treats as white space after a run.
bool ends_indent_line(std::string_view text, std::size_t at) {
  const text::Utf8Char c = text::decode_utf8_at(text, at);
  const char32_t v = c.value;
  // The same set that \s matches in a JavaScript regular expression. It includes the carriage
  // return, so in a CR LF file a line holding nothing but spaces is not mistaken for an indented
  // one.
  return v == '\t' || v == '\n' || v == '\v' || v == '\f' || v == '\r' || v == ' ' || v == 0xA0 || v == 0x1680 ||
         (v >= 0x2000 && v <= 0x200A) || v == 0x2028 || v == 0x2029 || v == 0x202F || v == 0x205F || v == 0x3000 ||
         v == 0xFEFF;
}

// The first indented line with something on it decides. For "{\n    \"name\"" the feed is at 1,
// `end` moves from 2 to 6, and the run of 4 gives four spaces. Twelve spaces are cut to ten, the
// most JSON.stringify uses for one level. A text with no such line, such as a one-line manifest,
// gets two spaces.
std::string indent_unit(std::string_view body) {
  for (std::size_t nl = body.find('\n'); nl != std::string_view::npos; nl = body.find('\n', nl + 1)) {
    std::size_t end = nl + 1;
    // Skips lines that start at the margin and a feed that ends the text.
    if (end >= body.size() || (body[end] != ' ' && body[end] != '\t')) continue;
    while (end < body.size() && (body[end] == ' ' || body[end] == '\t')) ++end;
    if (end >= body.size() || ends_indent_line(body, end)) continue;
    const std::string_view run = body.substr(nl + 1, end - nl - 1);
    // One tab in the run is enough, and the unit is a single tab however many the line has.
    if (run.find('\t') != std::string_view::npos) return "\t";
    return std::string(std::min<std::size_t>(run.size(), 10), ' ');
  }
  return "  ";
}

// CR LF is kept only when every line feed has its carriage return. One pair among three feeds
// gives false, and so does a text without feeds; both are written with plain line feeds.
bool uses_crlf(std::string_view body) {
  std::size_t feeds = 0, pairs = 0;
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] != '\n') continue;
    ++feeds;
    if (i > 0 && body[i - 1] == '\r') ++pairs;
  }
  return feeds > 0 && feeds == pairs;
}

// Equal as JavaScript's === compares two JSON values: an array or object never equals anything.
bool json_strict_equal(const JsValue* a, const JsValue* b) {
  // Two absent values count as equal, like undefined === undefined; an absent and a present one do
  // not.
  if (!a || !b) return !a && !b;
  if (a->kind() != b->kind()) return false;
  switch (a->kind()) {
    case JsValue::Kind::null:
      return true;
    case JsValue::Kind::boolean:
      return *a->boolean() == *b->boolean();
    case JsValue::Kind::number:
      return *a->number() == *b->number();
    case JsValue::Kind::string:
      return *a->string() == *b->string();
    default:
      // JavaScript compares arrays and objects by identity, so a person's `["a"]` fails the proof
      // even when the bytes carry that very list.
      return false;
  }
}

std::string refusal_r1(std::size_t count) {
  return "package.json starts with " + std::to_string(count) +
         " copies of the UTF-8 byte-order mark, and npm reads at most one — npm itself refuses this file, so the "
         "brain:* scripts would be commands npm cannot run. Remove the extra marker(s) and re-run, or add the scripts "
         "by hand.";
}

// Checks run from the outside in: byte-order marks, JSON syntax, top-level kind, repeated keys,
// then the kind of "scripts". The claim's lists are filled after all of them have passed. Names
// are appended and nothing is cleared, so the claim has to come in empty.
WriteDecision decide_package_json_scripts(std::string_view text, ScriptsClaim& claim) {
  const auto refuse = [&](std::string message, bool by_decision = true) -> WriteDecision {
    claim.refused_by_decision = by_decision;
    return WriteRefuse{std::move(message)};
  };
  std::size_t marks = 0;
  std::string_view body = text;
  // The marks come off before parsing. One is remembered and put back in front of the output; more
  // than one refuses the file.
  while (body.starts_with("\xEF\xBB\xBF")) {
    body.remove_prefix(3);
    ++marks;
  }
  if (marks > 1) return refuse(refusal_r1(marks));
  // Indent and line endings are read from the original text, since the parsed value no longer
  // holds its white space.
  const std::string unit = indent_unit(body);
  const bool crlf = uses_crlf(body);
  // Repeated keys are let through the parser so that the check further down can name them instead
  // of calling the file invalid JSON.
  const auto document = json::parse(body, json::Keys::keep_repeated, json::k_engine_max_depth);
  std::optional<JsValue> top = document ? std::optional<JsValue>(js_value_of(document->root())) : std::nullopt;
  if (!top)
    return refuse(
        "package.json is not valid JSON, so it was left untouched (fix it and re-run, or add the brain:* scripts by "
        "hand).");
  if (!top->object())
    return refuse("its top-level JSON value is " + std::string(kind_phrase(*top)) +
                  " rather than a package manifest object, so there is nowhere to add the brain:* scripts. Nothing "
                  "was written. Make package.json a JSON object (or move it aside) and re-run, or add the commands by "
                  "hand — " +
                  std::string(k_wiring_guide) + " explains installation and direct forms.");
  // The whole document is searched, not just the top level, because all of it is laid out anew and
  // an inner duplicate would be lost as well. At most four rows are listed, followed by a count of
  // the rest.
  if (const std::vector<std::string> rows = repeated_key_rows(body); !rows.empty())
    return refuse("package.json declares the same key more than once (" + list_with_more(rows, 4) +
                  "). npm keeps the last one, but rewriting the file would silently discard the earlier text you "
                  "wrote, so Morvik will not rewrite an ambiguous manifest. Remove the duplicate and re-run, or add "
                  "the brain:* scripts by hand — " +
                  std::string(k_wiring_guide) + " explains installation and direct forms.");
  // Stays empty when "scripts" is missing or null, so both cases gain a fresh object.
  JsObject scripts;
  if (const JsValue* present = top->object()->find("scripts"); present && !present->is_null()) {
    // The one refusal that passes false, so the caller wraps it in the write's outcome sentence.
    if (!present->object())
      return refuse("its \"scripts\" field is " + std::string(kind_phrase(*present)) +
                        " rather than a set of named commands, so there is nowhere to add the brain:* scripts. "
                        "Nothing was written. Change \"scripts\" to an object (or remove it) and re-run, or add the "
                        "commands by hand — " +
                        std::string(k_wiring_guide) + " explains installation and direct forms.",
                    false);
    scripts = *present->object();
  }
  // A missing name is added, a name with the exact kit command is already ours, and anything else
  // belongs to the person. With "brain:check": "my-check" that one name goes to `yours` and the
  // other 14 are added.
  for (const KitScript& script : k_kit_scripts) {
    const std::string name(script.name);
    const JsValue* value = scripts.find(name);
    if (!value) {
      js_object_insert(scripts, name, JsValue(script.command));
      claim.added.push_back(name);
    } else if (value->string() && *value->string() == script.command) {
      claim.already_ours.push_back(name);
    } else {
      claim.yours.push_back(name);
      // Copied now, because `value` points into an object that later rounds still insert into.
      claim.yours_values.emplace_back(name, *value);
    }
  }
  // With no name missing the file is not laid out again, even if its formatting differs from what
  // would be written or some names are in conflict.
  if (claim.added.empty()) return WriteUnchanged{};
  JsObject manifest = *top->object();
  js_object_insert(manifest, "scripts", JsValue(std::move(scripts)));
  std::string laid_out;
  write_json_indented(JsValue(std::move(manifest)), unit, 0, laid_out);
  // The layout itself ends at the closing brace. The final newline is added even when the original
  // had none.
  laid_out.push_back('\n');
  std::string contents = marks == 1 ? "\xEF\xBB\xBF" : "";
  // JSON strings carry line feeds in escaped form, so each raw one here is a layout break and can
  // take a carriage return without altering a value.
  for (char c : laid_out) {
    if (c == '\n' && crlf) contents.push_back('\r');
    contents.push_back(c);
  }
  return WriteNew{std::move(contents), std::nullopt};
}

// Returns nothing when the bytes bear out the claim, otherwise the first reason they do not. It
// serves both as the write's postcondition and as the check on the file read back, so it works
// from the bytes alone and parses them afresh.
std::optional<std::string> prove_package_json_claim(std::string_view bytes, const ScriptsClaim& claim) {
  // A decision that refused promised nothing, so there is nothing to prove.
  if (claim.added.empty() && claim.already_ours.empty() && claim.yours.empty()) return std::nullopt;
  std::string text = text::lossy_utf8(bytes);
  std::string_view body = text;
  std::size_t marks = 0;
  while (body.starts_with("\xEF\xBB\xBF")) {
    body.remove_prefix(3);
    ++marks;
  }
  if (marks > 1)
    return "the persisted package.json begins with more than one byte-order mark, which npm itself refuses";
  const std::optional<JsValue> top = js_parse(body);
  if (!top) return "the persisted package.json no longer parses as JSON";
  if (!top->object())
    return "the persisted package.json is " + std::string(kind_phrase(*top)) + " rather than a package manifest object";
  const JsValue* scripts = top->object()->find("scripts");
  // Absence was acceptable to the decision but is a failure here: a claim that names any script
  // needs the object that holds it.
  if (!scripts) return "the persisted \"scripts\" field is absent rather than a set of named commands";
  if (!scripts->object())
    return "the persisted \"scripts\" field is " + std::string(kind_phrase(*scripts)) +
           " rather than a set of named commands";
  // A script missing from the bytes is a null `value`, which does not equal the expected command,
  // so absence and a changed command both fail.
  const auto carries_kit_command = [&](const std::string& name) {
    const std::optional<std::string_view> command = kit_script_command(name);
    const JsValue* value = scripts->object()->find(name);
    if (!command) return value == nullptr;
    const JsValue expected{*command};
    return json_strict_equal(value, &expected);
  };
  // The three lists are checked apart so that the reason says which promise was broken: a new
  // command, one already in place, or the person's own.
  for (const std::string& name : claim.added)
    if (!carries_kit_command(name))
      return "the persisted package.json does not carry `" + name + "` with the command Morvik wires";
  for (const std::string& name : claim.already_ours)
    if (!carries_kit_command(name))
      return "the persisted package.json no longer carries `" + name + "` with the command it already had";
  for (const std::string& name : claim.yours) {
    // The decision records a value for each name in `yours`, so the search finds one. Comparing
    // against it is what shows that the person's command came through the rewrite.
    const JsValue* recorded = nullptr;
    for (const auto& [n, v] : claim.yours_values)
      if (n == name) recorded = &v;
    if (!json_strict_equal(scripts->object()->find(name), recorded))
      return "the persisted package.json no longer carries your own `" + name + "` command exactly as you wrote it";
  }
  return std::nullopt;
}

}  // namespace

// The span views the static table, so it stays valid for the whole run.
std::span<const KitScript> kit_scripts() { return k_kit_scripts; }

// An exact, case-sensitive match. The returned view points into the table and does not depend on
// `name`.
std::optional<std::string_view> kit_script_command(std::string_view name) {
  for (const KitScript& script : k_kit_scripts)
    if (script.name == name) return script.command;
  return std::nullopt;
}

// Writes no indent before the value's own first line, as the caller is already in position;
// `depth` places the closing bracket and the children sit one level deeper. With a two-space unit
// at depth 0, {"a":[1]} becomes "{\n  \"a\": [\n    1\n  ]\n}". Text is appended to `out`, with no
// newline at the end.
void write_json_indented(const JsValue& value, std::string_view unit, unsigned depth, std::string& out) {
  const auto indent = [&](unsigned levels) {
    for (unsigned i = 0; i < levels; ++i) out += unit;
  };
  // Empty arrays and objects fail both tests and go to the last branch, which keeps them on one
  // line as JSON.stringify does.
  if (const JsArray* array = value.array(); array && !array->empty()) {
    out.push_back('[');
    for (std::size_t i = 0; i < array->size(); ++i) {
      out += i ? ",\n" : "\n";
      indent(depth + 1);
      write_json_indented((*array)[i], unit, depth + 1, out);
    }
    out.push_back('\n');
    indent(depth);
    out.push_back(']');
  } else if (const JsObject* object = value.object(); object && !object->empty()) {
    out.push_back('{');
    bool first = true;
    for (const JsEntry& entry : object->entries()) {
      out += first ? "\n" : ",\n";
      first = false;
      indent(depth + 1);
      push_json_string(out, entry.key);
      out += ": ";
      write_json_indented(entry.value, unit, depth + 1, out);
    }
    out.push_back('\n');
    indent(depth);
    out.push_back('}');
  } else {
    out += json_stringify(value);
  }
}

InitWiring wire_package_json_scripts(const stdfs::path& repository, bool dry_run) {
  InitWiring wiring;
  const stdfs::path target = repository / "package.json";
  // Has to come before stat, which follows symbolic links and would describe the file behind the
  // link.
  if (is_link_or_hard_link(target)) {
    wiring.refused =
        "package.json is a symbolic link, junction, or hard link; refusing to write through it (it could modify a "
        "file outside your repository)";
    return wiring;
  }
  struct stat st {};
  // Having no manifest is not a refusal: the report goes back empty, with had_package_json still
  // false.
  if (::stat(target.c_str(), &st) != 0) return wiring;

  // Shared ownership lets both callbacks, and any copies made of them, work on the same claim that
  // this function reads afterwards.
  auto claim = std::make_shared<ScriptsClaim>();
  // Problems with the manifest travel as a WriteRefuse value; the error side of the result is not
  // used.
  const DecideWrite decide =
      [claim](const std::optional<std::string>& text) -> std::expected<WriteDecision, std::string> {
    if (!text) return WriteNoContents{};
    return decide_package_json_scripts(*text, *claim);
  };
  const Postcondition postcondition =
      [claim](std::string_view bytes) -> std::expected<std::optional<std::string>, std::string> {
    return prove_package_json_claim(bytes, *claim);
  };
  const GovernedWriteResult result = governed_write_file(repository, "package.json", decide,
                                                         GovernedWriteOptions{.custody = "shared",
                                                                              .write_class = "shared-customer-file",
                                                                              .postcondition = postcondition,
                                                                              .dry_run = dry_run,
                                                                              .still_owned = {}});
  // Holds for all the outcomes below, refusals included.
  wiring.had_package_json = true;
  if (result.state == "verified" || result.state == "unchanged") {
    // The file is read from disk again, so the report rests on what is there now and not just on
    // the state the write returned. This covers an unchanged file too, whose present and
    // conflicting names are also claims.
    const RegularFileRead reread = read_regular_file(repository, "package.json");
    const std::optional<std::string> reason =
        reread.state != RegularFileRead::State::read
            ? std::optional<std::string>("the persisted package.json could not be re-read to prove the claim")
            : prove_package_json_claim(reread.bytes, *claim);
    if (reason) {
      wiring.refused =
          "the write completed but the persisted manifest does not prove what Morvik was about to claim (" + *reason +
          "), so nothing is claimed as wired. This is a fault in Morvik, not in your file.";
      return wiring;
    }
    // Names count as added only when this run's write was verified.
    if (result.state == "verified") wiring.added = claim->added;
    wiring.present = claim->already_ours;
    wiring.conflicts = claim->yours;
    return wiring;
  }
  // A dry run leaves nothing on disk to read back, so the decision's lists are reported as the
  // plan.
  if (result.state == "planned" && dry_run) {
    wiring.added = claim->added;
    wiring.present = claim->already_ours;
    wiring.conflicts = claim->yours;
    return wiring;
  }
  // The decision's own wording is complete, so it goes out without a sentence about the write
  // around it.
  if (claim->refused_by_decision) {
    wiring.refused = result.detail.value_or("");
    return wiring;
  }
  // The write did not go through. What the decision found in the existing text is still reported,
  // but no name is listed as added.
  wiring.present = claim->already_ours;
  wiring.conflicts = claim->yours;
  wiring.refused = governed::write_outcome_sentence(result, std::string("package.json"));
  return wiring;
}

}  // namespace morvik::engine
