/*
 * Turns an `OperationResult` into JSON text or a JSON value from a single set of `describe`
 * overloads, which name a record's keys in order and hand the values to a sink. `LayoutSink`
 * streams them to a `json::Writer`, so the order of the calls is the order of the keys;
 * `ValueSink` builds an `nlohmann::json` and notes the first text that is not UTF-8. A nested
 * record goes back through the sink's `element`, which calls `describe` on the child. The two
 * entry points near the end add `kind`, then pick the overload with `std::visit`.
 */
#include "engine/core/base/results.hpp"

#include <charconv>
#include <nlohmann/json.hpp>

#include "common/text/utf8.hpp"

namespace morvik::engine {

// The enumerator's number is the index into the table, so the words must stay in the order
// `BrainState` declares: `Violated` is 2 and gives "violated". Adding or moving an enumerator
// means changing the table in the same place. The other word functions below work the same way,
// and the views they return point at static text.
std::string_view brain_state_word(BrainState state) {
  static constexpr std::string_view k_words[] = {"clean", "attention", "violated", "unchecked"};
  return k_words[static_cast<int>(state)];
}

std::string_view decision_state_word(DecisionState state) {
  static constexpr std::string_view k_words[] = {"in-force",    "superseded", "proposed",  "lapsed",
                                                 "not-binding", "retired",    "retirement"};
  return k_words[static_cast<int>(state)];
}

std::string_view check_level_word(CheckLevel level) {
  static constexpr std::string_view k_words[] = {"clean", "note", "attention", "blocking"};
  return k_words[static_cast<int>(level)];
}

std::string_view guard_verdict_word(GuardVerdict verdict) {
  // The first four words match those of `CheckLevel`; the fifth, "could-not-run", has no
  // counterpart there, so a guard's verdict cannot be cast to a check level without handling it.
  static constexpr std::string_view k_words[] = {"clean", "note", "attention", "blocking", "could-not-run"};
  return k_words[static_cast<int>(verdict)];
}

std::string_view engines_state_word(EnginesState state) {
  static constexpr std::string_view k_words[] = {"same", "differs", "absent"};
  return k_words[static_cast<int>(state)];
}

std::string_view question_status_word(QuestionStatus status) {
  static constexpr std::string_view k_words[] = {"open", "answered", "withdrawn"};
  return k_words[static_cast<int>(status)];
}

namespace {

// ---- One description per record, applied to either sink ----
//
// A sink offers: text, opt_text, texts, flag, count, opt_count, word, free, record, opt_record and
// records. A key that is left out in some case is tested here, before the sink sees it.

template <class S>
void describe(S& s, const Refusal& r) {
  s.opt_text("code", r.code);
  s.text("reason", r.reason);
}

template <class S>
void describe(S& s, const BrainEntry& r) {
  s.text("root", r.root);
  s.word("state", brain_state_word(r.state));
  s.text("summary", r.summary);
}

template <class S>
void describe(S& s, const PlanItemRef& r) {
  s.text("id", r.id);
  s.text("title", r.title);
}

template <class S>
void describe(S& s, const Planning& r) {
  s.count("done", r.done);
  s.count("inProgress", r.in_progress);
  s.count("pending", r.pending);
  s.opt_record("nextEligible", r.next_eligible);
}

template <class S>
void describe(S& s, const StatusResult& r) {
  s.word("state", brain_state_word(r.state));
  s.text("summary", r.summary);
  s.count("unavailable", r.unavailable);
  s.count("certificationsWithheld", r.certifications_withheld);
  s.count("documentsScanned", r.documents_scanned);
  s.records("brains", r.brains);
  s.opt_record("planning", r.planning);
  // `detail` has no `describe` of its own: its keys come from the data, so the sink takes the
  // whole JSON value.
  s.free("detail", r.detail.get());
}

template <class S>
void describe(S& s, const Decision& r) {
  s.text("id", r.id);
  s.text("idKey", r.id_key);
  s.text("heading", r.heading);
  s.text("position", r.position);
  s.text("why", r.why);
  s.text("when", r.when);
  s.text("until", r.until);
  s.text("by", r.by);
  s.text("standing", r.standing);
  s.text("at", r.at);
  s.flag("captured", r.captured);
  s.text("status", r.status);
  s.text("warrant", r.warrant);
  s.texts("supersedes", r.supersedes);
  s.texts("supersededBy", r.superseded_by);
  s.texts("retiredBy", r.retired_by);
  s.word("state", decision_state_word(r.state));
  // Derived here rather than read from a field, so it cannot disagree with `state`: `InForce`
  // gives true and the other six states, `Proposed` among them, give false.
  s.flag("binds", r.state == DecisionState::InForce);
}

template <class S>
void describe(S& s, const DecisionCounts& r) {
  s.count("inForce", r.in_force);
  s.count("superseded", r.superseded);
  s.count("proposed", r.proposed);
  s.count("lapsed", r.lapsed);
  s.count("notBinding", r.not_binding);
  s.count("retired", r.retired);
  s.count("retirements", r.retirements);
  s.count("total", r.total);
}

template <class S>
void describe(S& s, const DecisionsResult& r) {
  s.opt_text("ledger", r.ledger);
  s.records("decisions", r.decisions);
  s.record("counts", r.counts);
}

template <class S>
void describe(S& s, const CaptureResult& r) {
  s.flag("recorded", r.recorded);
  s.opt_text("id", r.id);
  s.opt_text("status", r.status);
  s.opt_text("file", r.file);
  s.texts("refreshed", r.refreshed);
  s.texts("wired", r.wired);
  s.flag("carried", r.carried);
  s.opt_record("refusal", r.refusal);
  s.free("detail", r.detail.get());
}

template <class S>
void describe(S& s, const GuardResult& r) {
  s.text("guard", r.guard);
  s.word("verdict", guard_verdict_word(r.verdict));
  s.opt_count("skipped", r.skipped);
  s.opt_count("coverageLost", r.coverage_lost);
}

template <class S>
void describe(S& s, const CheckResult& r) {
  s.word("verdict", check_level_word(r.verdict));
  s.records("guards", r.guards);
  s.texts("blocking", r.blocking);
  s.texts("attention", r.attention);
  s.free("detail", r.detail.get());
}

template <class S>
void describe(S& s, const RepositoryEngines& r) {
  s.word("state", engines_state_word(r.state));
  s.opt_text("contentIdentity", r.content_identity);
  s.opt_text("declaredVersion", r.declared_version);
  s.texts("differing", r.differing);
}

template <class S>
void describe(S& s, const IdentityResult& r) {
  s.record("repositoryEngines", r.repository_engines);
}

template <class S>
void describe(S& s, const GrantScope& r) {
  s.text("project", r.project);
  // Testing first and then calling `text` drops the key altogether, where `opt_text` would write
  // null. A scope with project "p" and no repository comes out as an object holding `project`
  // alone.
  if (r.repository) s.text("repository", *r.repository);
}

template <class S>
void describe(S& s, const HeldGrant& r) {
  s.text("id", r.id);
  s.text("idKey", r.id_key);
  s.text("words", r.words);
  s.text("class", r.class_name);
  s.record("scope", r.scope);
  if (r.constraint) s.text("constraint", *r.constraint);
  if (r.asked) s.text("asked", *r.asked);
  s.text("by", r.by);
  s.text("standing", r.standing);
  s.text("at", r.at);
  s.flag("interim", r.interim);
  s.word("state", decision_state_word(r.state));
  s.flag("held", r.held);
  s.flag("binds", r.binds);
}

template <class S>
void describe(S& s, const GrantCounts& r) {
  s.count("binding", r.binding);
  s.count("informing", r.informing);
  s.count("total", r.total);
}

template <class S>
void describe(S& s, const GrantCovering& r) {
  s.text("class", r.class_name);
  s.record("scope", r.scope);
  s.flag("normative", r.normative);
  s.flag("covered", r.covered);
  s.opt_text("by", r.by);
  s.flag("binds", r.binds);
  s.opt_text("words", r.words);
  s.text("reason", r.reason);
}

template <class S>
void describe(S& s, const GrantsResult& r) {
  s.opt_text("ledger", r.ledger);
  s.records("grants", r.grants);
  s.record("counts", r.counts);
  s.opt_record("covering", r.covering);
}

template <class S>
void describe(S& s, const ProjectDescription& r) {
  s.text("path", r.path);
  s.text("name", r.name);
  s.text("what", r.what);
  s.text("why", r.why);
}

template <class S>
void describe(S& s, const DocumentLine& r) {
  s.count("line", r.line);
  s.text("text", r.text);
}

template <class S>
void describe(S& s, const IntentDocument& r) {
  s.text("path", r.path);
  s.text("title", r.title);
  s.opt_text("authorityClass", r.authority_class);
  s.records("lines", r.lines);
}

template <class S>
void describe(S& s, const IntentResult& r) {
  s.opt_text("root", r.root);
  s.opt_record("project", r.project);
  s.records("documents", r.documents);
}

template <class S>
void describe(S& s, const OpenQuestion& r) {
  s.text("id", r.id);
  s.text("idKey", r.id_key);
  s.text("question", r.question);
  s.word("status", question_status_word(r.status));
  if (r.class_name) s.text("class", *r.class_name);
  if (r.suggested) s.text("suggested", *r.suggested);
  // An empty list is left out here, unlike the lists of other records, which `texts` writes as
  // `[]`. A question given only an id, a status and an answer keeps just `id`, `idKey`,
  // `question`, `status` and `answer`.
  if (!r.options.empty()) s.texts("options", r.options);
  if (r.asked_by) s.text("askedBy", *r.asked_by);
  if (r.at) s.text("at", *r.at);
  if (r.answer) s.text("answer", *r.answer);
  if (r.answered_by) s.text("answeredBy", *r.answered_by);
  if (r.settled_by) s.text("settledBy", *r.settled_by);
  if (!r.blocks.empty()) s.texts("blocks", r.blocks);
}

template <class S>
void describe(S& s, const QuestionCounts& r) {
  s.count("open", r.open);
  s.count("answered", r.answered);
  s.count("withdrawn", r.withdrawn);
  s.count("total", r.total);
}

template <class S>
void describe(S& s, const OpenQuestionsResult& r) {
  s.opt_text("file", r.file);
  s.records("questions", r.questions);
  s.record("counts", r.counts);
}

template <class S>
void describe(S& s, const PlanStateResult& r) {
  s.opt_text("file", r.file);
  // No sink method takes an optional free value, so an absent plan borrows `opt_text` with
  // `nullopt`, which gives null in both sinks. The key is thus present either way, and a plan
  // whose value is itself null looks the same as no plan.
  if (r.plan) {
    s.free("plan", r.plan->get());
  } else {
    s.opt_text("plan", std::nullopt);
  }
  s.texts("cites", r.cites);
  s.texts("unresolved", r.unresolved);
}

template <class S>
void describe(S& s, const IntentWriteResult& r) {
  s.flag("written", r.written);
  s.opt_text("file", r.file);
  s.flag("replaced", r.replaced);
  s.opt_text("index", r.index);
  s.flag("indexed", r.indexed);
  s.opt_record("refusal", r.refusal);
}

template <class S>
void describe(S& s, const StampFields& r) {
  s.texts("populated", r.populated);
  s.texts("refreshed", r.refreshed);
  s.texts("preserved", r.preserved);
}

template <class S>
void describe(S& s, const InitRow& r) {
  s.text("target", r.target);
  s.text("change", r.change);
  s.text("writeClass", r.write_class);
  s.opt_text("refusal", r.refusal);
  s.opt_record("stampFields", r.stamp_fields);
}

template <class S>
void describe(S& s, const InitWiring& r) {
  s.flag("hadPackageJson", r.had_package_json);
  s.texts("added", r.added);
  s.texts("present", r.present);
  s.texts("conflicts", r.conflicts);
  s.opt_text("refused", r.refused);
}

template <class S>
void describe(S& s, const VersionHeld& r) {
  s.texts("missing", r.missing);
}

template <class S>
void describe(S& s, const InitResult& r) {
  s.text("target", r.target);
  s.flag("dryRun", r.dry_run);
  s.flag("newDirectory", r.new_directory);
  s.flag("reinstall", r.reinstall);
  s.text("kitVersion", r.kit_version);
  s.records("rows", r.rows);
  s.record("wiring", r.wiring);
  s.text("brainRoot", r.brain_root);
  s.flag("brainPresent", r.brain_present);
  s.texts("collisions", r.collisions);
  s.opt_record("versionHeld", r.version_held);
  s.texts("detected", r.detected);
  s.text("text", r.text);
}

template <class S>
void describe(S& s, const SurfacePlan& r) {
  s.text("tool", r.tool);
  s.text("label", r.label);
  s.text("path", r.path);
  s.text("action", r.action);
  s.flag("fileExists", r.file_exists);
  s.opt_text("refusedReason", r.refused_reason);
}

template <class S>
void describe(S& s, const AdoptResult& r) {
  s.text("repoRoot", r.repo_root);
  s.flag("applied", r.applied);
  s.text("outcome", r.outcome);
  s.records("entries", r.entries);
  s.texts("willWrite", r.will_write);
  s.texts("skipped", r.skipped);
  s.texts("preserved", r.preserved);
  s.free("operation", r.operation.get());
  s.text("text", r.text);
}

template <class S>
void describe(S& s, const CheckUpdatesResult& r) {
  s.text("repoRoot", r.repo_root);
  s.text("state", r.state);
  s.flag("attempted", r.attempted);
  s.opt_text("current", r.current);
  s.opt_text("latest", r.latest);
  s.flag("behind", r.behind);
  s.free("verdict", r.verdict.get());
  s.text("text", r.text);
}

// The tag of each alternative, in the union's order.
constexpr std::string_view k_kinds[] = {"status", "decisions", "capture",        "check",      "identity",
                                        "grants", "intent",    "open-questions", "plan-state", "intent-write",
                                        "init",   "adopt",     "check-updates"};
// Only the counts are compared, so the order has to be kept by hand: `CheckResult` is the fourth
// alternative, index 3, and must meet "check" at position 3. A new alternative put in the middle
// needs its tag at the same position, or later results would carry the wrong kind.
static_assert(std::size(k_kinds) == std::variant_size_v<OperationResult>);

// ---- The written form ----

class LayoutSink {
 public:
  // The writer is held by reference and must outlive the sink. Calls reach it at once, one key
  // followed by one value, so the caller must have an object open before the first of them.
  explicit LayoutSink(json::Writer& w) : w_(w) {}

  void text(std::string_view k, std::string_view v) {
    w_.key(k);
    w_.string(v);
  }
  void opt_text(std::string_view k, const std::optional<std::string>& v) {
    w_.key(k);
    if (v) {
      w_.string(*v);
    } else {
      w_.null();
    }
  }
  void texts(std::string_view k, const std::vector<std::string>& v) {
    w_.key(k);
    w_.begin_array();
    for (const auto& item : v) w_.string(item);
    w_.end_array();
  }
  void flag(std::string_view k, bool v) {
    w_.key(k);
    w_.boolean(v);
  }
  void count(std::string_view k, std::uint64_t v) {
    w_.key(k);
    w_.number(v);
  }
  void opt_count(std::string_view k, std::optional<std::uint64_t> v) {
    w_.key(k);
    if (v) {
      w_.number(*v);
    } else {
      w_.null();
    }
  }
  void word(std::string_view k, std::string_view v) { text(k, v); }
  void free(std::string_view k, const nlohmann::json& v) {
    w_.key(k);
    write_free_value(w_, v);
  }
  template <class R>
  void record(std::string_view k, const R& r) {
    w_.key(k);
    element(r);
  }
  template <class R>
  void opt_record(std::string_view k, const std::optional<R>& r) {
    if (r) {
      record(k, *r);
    } else {
      w_.key(k);
      w_.null();
    }
  }
  template <class R>
  void records(std::string_view k, const std::vector<R>& rs) {
    w_.key(k);
    w_.begin_array();
    for (const auto& r : rs) element(r);
    w_.end_array();
  }
  template <class R>
  void element(const R& r) {
    // Opens the braces of a nested record and lets `describe` fill them, which may come back here
    // for a deeper one, such as a grant and then its scope. The outermost record does not pass
    // through here, because it shares its object with `kind`.
    w_.begin_object();
    describe(*this, r);
    w_.end_object();
  }

 private:
  json::Writer& w_;
};

// ---- The value form ----

class ValueSink {
 public:
  // Writes into an object owned by the caller and shares the caller's failure slot, so both must
  // outlive the sink.
  explicit ValueSink(nlohmann::json& object, std::optional<std::string>& failure)
      : object_(object), failure_(failure) {}

  void text(std::string_view k, std::string_view v) { set(k, checked(v)); }
  void opt_text(std::string_view k, const std::optional<std::string>& v) { set(k, v ? checked(*v) : nlohmann::json()); }
  void texts(std::string_view k, const std::vector<std::string>& v) {
    // Made an array explicitly, since a default value would be null and an empty list would then
    // differ from the written `[]`.
    nlohmann::json list = nlohmann::json::array();
    for (const auto& item : v) list.push_back(checked(item));
    set(k, std::move(list));
  }
  void flag(std::string_view k, bool v) { set(k, v); }
  void count(std::string_view k, std::uint64_t v) { set(k, v); }
  void opt_count(std::string_view k, std::optional<std::uint64_t> v) {
    set(k, v ? nlohmann::json(*v) : nlohmann::json());
  }
  void word(std::string_view k, std::string_view v) { text(k, v); }
  void free(std::string_view k, const nlohmann::json& v) { set(k, v); }
  template <class R>
  void record(std::string_view k, const R& r) {
    set(k, element(r));
  }
  template <class R>
  void opt_record(std::string_view k, const std::optional<R>& r) {
    set(k, r ? element(*r) : nlohmann::json());
  }
  template <class R>
  void records(std::string_view k, const std::vector<R>& rs) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& r : rs) list.push_back(element(r));
    set(k, std::move(list));
  }
  template <class R>
  nlohmann::json element(const R& r) {
    nlohmann::json child = nlohmann::json::object();
    // The child gets its own object but the same `failure_`, so a bad text found several records
    // down still reaches `operation_result_value`.
    ValueSink sink(child, failure_);
    describe(sink, r);
    return child;
  }

 private:
  // Members are stored by key, not by call order, so comparing two values ignores the order in
  // which they were set. Setting the same key twice would keep the later value.
  void set(std::string_view k, nlohmann::json v) { object_[std::string(k)] = std::move(v); }
  nlohmann::json checked(std::string_view v) {
    // A text that fails the check becomes null and the walk goes on, so no `describe` needs an
    // early exit. The first reason is kept when several texts fail. Callers do not see the null,
    // since a noted failure makes `operation_result_value` drop the object.
    if (!text::is_valid_utf8(v)) {
      if (!failure_) failure_ = "a text is not valid UTF-8";
      return nullptr;
    }
    return std::string(v);
  }

  nlohmann::json& object_;
  std::optional<std::string>& failure_;
};

// serde-style double text: shortest round-trip digits, a whole value keeps ".0".
void append_free_double(std::string& out, double v) {
  char buf[40];
  // The shortest form of a double takes at most 24 characters, as in `-2.2250738585072014e-308`,
  // so 40 leave room and the error code needs no test.
  const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
  const std::string_view text(buf, static_cast<std::size_t>(end - buf));
  out += text;
  // 3.0 comes out of `to_chars` as `3` and becomes `3.0`, so it is not mistaken for an integer
  // when read back; -0.0 becomes `-0.0`. 0.1 already has a point and 1e21 gives `1e+21`, whose
  // exponent marks it as a double. The rule fits finite values only.
  if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
}

}  // namespace

std::string_view result_kind(const OperationResult& result) { return k_kinds[result.index()]; }

json::Style answer_json_style() {
  return {.layout = json::Layout::pretty, .number_text = append_free_double, .invalid_utf8 = json::InvalidUtf8::refuse};
}

void write_operation_result(json::Writer& writer, const OperationResult& result) {
  writer.begin_object();
  LayoutSink sink(writer);
  // `kind` goes first, so a reader meets the tag before the fields it explains. The record's
  // fields then join the same object: `describe` is called directly, as `element` would open a
  // second object where a key is expected.
  sink.text("kind", result_kind(result));
  // The generic lambda is instantiated for every alternative, so a new one without a `describe`
  // overload fails to compile.
  std::visit([&](const auto& record) { describe(sink, record); }, result);
  writer.end_object();
}

std::expected<nlohmann::json, std::string> operation_result_value(const OperationResult& result) {
  nlohmann::json object = nlohmann::json::object();
  std::optional<std::string> failure;
  ValueSink sink(object, failure);
  sink.text("kind", result_kind(result));
  std::visit([&](const auto& record) { describe(sink, record); }, result);
  // Checked after the whole walk: the object may hold nulls in place of bad texts, so it is
  // returned only when no failure was noted.
  if (failure) return std::unexpected(*failure);
  return object;
}

// Walks the value recursively, one writer call per scalar and a begin and end pair per container,
// so the depth of the call stack follows the depth of the value.
void write_free_value(json::Writer& writer, const nlohmann::json& value) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::null:
    // A discarded value, which nlohmann::json yields for input it failed to parse with exceptions
    // off, has no JSON form and is written null too.
    case Type::discarded:
      writer.null();
      return;
    case Type::boolean:
      writer.boolean(value.get<bool>());
      return;
    // Unsigned and signed integers have their own cases so that both ends of the range survive:
    // 18446744073709551615 does not fit `int64_t`, and a trip through `double` would round it.
    case Type::number_unsigned:
      writer.number(value.get<std::uint64_t>());
      return;
    case Type::number_integer:
      writer.number(value.get<std::int64_t>());
      return;
    case Type::number_float:
      writer.number(value.get<double>());
      return;
    case Type::string:
      writer.string(value.get_ref<const std::string&>());
      return;
    case Type::array:
      writer.begin_array();
      for (const auto& item : value) write_free_value(writer, item);
      writer.end_array();
      return;
    case Type::object:
      // nlohmann::json keeps members in a std::map<std::string, …>: ascending byte order.
      writer.begin_object();
      for (const auto& [k, v] : value.items()) {
        writer.key(k);
        write_free_value(writer, v);
      }
      writer.end_object();
      return;
    case Type::binary:
      // The null still follows the failure, because a key or an array position may be waiting for
      // a value.
      writer.fail("a free value holds binary data, which JSON cannot express");
      writer.null();
      return;
  }
}

}  // namespace morvik::engine
