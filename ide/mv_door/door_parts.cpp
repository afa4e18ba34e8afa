/*
 * Ties the outside spelling of the nested inputs to their C++ types: words to enumerators, keys to
 * members, tags to alternatives. Every `json_codec` overload is selected by the type of its
 * unnamed tag, builds its codec in a function-local static on the first call, and returns that
 * same const object by reference from then on. The language makes that first build thread-safe.
 * Types nest through their members: a panel report holds entries, an entry holds what a lens said,
 * and that holds sources. The strings are the contract with the sender, so renaming a member or
 * enumerator leaves them as they are.
 */
#include "ide/mv_door/door_parts.hpp"

#include "common/json/read.hpp"

namespace morvik::ide::door {

using json::defaulted;
using json::optional;

// Nothing ties this list to the enum at compile time: a new enumerator builds without an entry
// here, and then has no word. "could-not-run" is hyphenated, unlike the camel-case words of the
// other vocabularies.
const json::Words<CheckOutcome>& json_codec(json::Tag<CheckOutcome>) {
  static const json::Words<CheckOutcome> codec("CheckOutcome", {{"clean", CheckOutcome::clean},
                                                                {"note", CheckOutcome::note},
                                                                {"attention", CheckOutcome::attention},
                                                                {"blocking", CheckOutcome::blocking},
                                                                {"could-not-run", CheckOutcome::could_not_run},
                                                                {"unchecked", CheckOutcome::unchecked}});
  return codec;
}

// The words are the sender's spelling, not the enumerators': "openQuestions" stands for
// `open_questions`.
const json::Words<RecordPart>& json_codec(json::Tag<RecordPart>) {
  static const json::Words<RecordPart> codec("RecordPart", {{"decisions", RecordPart::decisions},
                                                            {"grants", RecordPart::grants},
                                                            {"intent", RecordPart::intent},
                                                            {"openQuestions", RecordPart::open_questions},
                                                            {"plan", RecordPart::plan},
                                                            {"queue", RecordPart::queue},
                                                            {"reality", RecordPart::reality},
                                                            {"features", RecordPart::features}});
  return codec;
}

// A state is taken as given. Reading "served" does not ask whether the contract was ever
// "acknowledged"; any rule about the order of states belongs to the caller.
const json::Words<ContractState>& json_codec(json::Tag<ContractState>) {
  static const json::Words<ContractState> codec("ContractState", {{"draft", ContractState::draft},
                                                                  {"acknowledged", ContractState::acknowledged},
                                                                  {"stub", ContractState::stub},
                                                                  {"served", ContractState::served}});
  return codec;
}

// "done" and "stopped" are also tags of an `UpReport`, but the two lists are separate: a change to
// a helper's states does not touch the reports going up.
const json::Words<HelperState>& json_codec(json::Tag<HelperState>) {
  static const json::Words<HelperState> codec("HelperState", {{"working", HelperState::working},
                                                              {"waiting", HelperState::waiting},
                                                              {"blocked", HelperState::blocked},
                                                              {"done", HelperState::done},
                                                              {"stopped", HelperState::stopped}});
  return codec;
}

// Also used inside `MoveTarget`, where the word under the key `space` is read as this enum, so a
// word added here becomes a possible destination there as well.
const json::Words<Space>& json_codec(json::Tag<Space>) {
  static const json::Words<Space> codec(
      "Space", {{"talk", Space::talk}, {"design", Space::design}, {"build", Space::build}, {"code", Space::code}});
  return codec;
}

// The entries repeat the enum's order, which carries the weighing of grounds. Each entry names its
// enumerator, so a word keeps its meaning wherever it stands in this list.
const json::Words<BasisKind>& json_codec(json::Tag<BasisKind>) {
  static const json::Words<BasisKind> codec("BasisKind", {{"personStatement", BasisKind::person_statement},
                                                          {"decision", BasisKind::decision},
                                                          {"grant", BasisKind::grant},
                                                          {"intentDocument", BasisKind::intent_document},
                                                          {"corpus", BasisKind::corpus},
                                                          {"measurement", BasisKind::measurement}});
  return codec;
}

// `optional` here is the toolkit's field flag, brought in by the using-declaration above, not
// `std::optional`. The member is a `std::optional` all the same, so a card with no consequence can
// be told from one whose consequence is an empty string.
const json::Record<CardOption>& json_codec(json::Tag<CardOption>) {
  static const auto codec = json::record<CardOption>("CardOption")
                                .field("id", &CardOption::id)
                                .field("label", &CardOption::label)
                                .field("consequence", &CardOption::consequence, optional)
                                .array_form();
  return codec;
}

// `defaulted` lets a key be left out and keeps the member's own initial value. {"line": "Ship
// it?"} therefore gives an empty `means`, which looks the same as an empty text that was sent.
const json::Record<GuidedWording>& json_codec(json::Tag<GuidedWording>) {
  static const auto codec = json::record<GuidedWording>("GuidedWording")
                                .field("line", &GuidedWording::line)
                                .field("means", &GuidedWording::means, defaulted)
                                .array_form();
  return codec;
}

// Kept as an object with one key, not a bare string, so it has the same `line` key as the guided
// wording.
const json::Record<DirectWording>& json_codec(json::Tag<DirectWording>) {
  static const auto codec =
      json::record<DirectWording>("DirectWording").field("line", &DirectWording::line).array_form();
  return codec;
}

// No field carries a flag. That matters for `kind`, whose member starts as `person_statement`:
// were it `defaulted`, a basis sent without a kind would pass as the person's own statement.
const json::Record<Basis>& json_codec(json::Tag<Basis>) {
  static const auto codec = json::record<Basis>("Basis")
                                .field("kind", &Basis::kind)
                                .field("reference", &Basis::reference)
                                .field("words", &Basis::words)
                                .array_form();
  return codec;
}

// The tag sits in the same object as the fields: {"answeredBy": "measurement", "of": "start-up
// time"} gives a `Measurement`, while {"answeredBy": "thePerson"} needs no further key and gives
// the empty `ThePerson`.
const json::Union<Evidence>& json_codec(json::Tag<Evidence>) {
  static const auto codec =
      json::Union<Evidence>::internal("Evidence", "answeredBy")
          .unit<ThePerson>("thePerson")
          .fields("measurement",
                  json::Record<Measurement>::variant("Evidence", "Measurement").field("of", &Measurement::of));
  return codec;
}

// The key is `class`, a reserved word in C++, hence the member's different name. `terms` may be
// left out and is then an empty list; the answer itself may not.
const json::Record<OnBehalf>& json_codec(json::Tag<OnBehalf>) {
  static const auto codec = json::record<OnBehalf>("OnBehalf")
                                .field("class", &OnBehalf::choice_class)
                                .field("terms", &OnBehalf::terms, defaulted)
                                .field("answer", &OnBehalf::answer)
                                .array_form();
  return codec;
}

// The tag decides which further key is read: `seat` for an orchestrator, `agent` for a helper,
// `role` for a new helper. {"kind": "newHelper", "role": "tester"} is complete and leaves
// `repository` as nullopt, so whoever acts on the route must handle a new helper with no
// repository named.
const json::Union<RouteChoice>& json_codec(json::Tag<RouteChoice>) {
  static const auto codec =
      json::Union<RouteChoice>::internal("RouteChoice", "kind")
          .unit<TheLoopChooses>("theLoopChooses")
          .fields("orchestrator", json::Record<RouteToOrchestrator>::variant("RouteChoice", "Orchestrator")
                                      .field("seat", &RouteToOrchestrator::seat))
          .fields("helper",
                  json::Record<RouteToHelper>::variant("RouteChoice", "Helper").field("agent", &RouteToHelper::agent))
          .fields("newHelper", json::Record<RouteToNewHelper>::variant("RouteChoice", "NewHelper")
                                   .field("role", &RouteToNewHelper::role)
                                   .field("repository", &RouteToNewHelper::repository, optional | defaulted));
  return codec;
}

namespace {

// Shared by the three kinds that carry only evidence. Each call builds a separate record under its
// own variant name, but all of them fill the same C++ type, so the payload alone cannot tell
// "finished" from "done".
json::Record<UpEvidence> up_evidence(std::string_view variant) {
  return json::Record<UpEvidence>::variant("UpReport", variant).field("evidence", &UpEvidence::evidence);
}

// The same arrangement for the two kinds that state a problem and a proposal. A field added here
// appears in both "block" and "machineProblem".
json::Record<UpProposal> up_proposal(std::string_view variant) {
  return json::Record<UpProposal>::variant("UpReport", variant)
      .field("what", &UpProposal::what)
      .field("proposed", &UpProposal::proposed);
}

}  // namespace

// Nine kinds share six payload types, so `kind` must be read along with the payload: an
// `UpEvidence` may be releaseReady, finished or done. The calls name no enumerator; they stand in
// the order of `UpReportKind`, "decision" first and "question" last, and the two lists must be
// kept in step. For example, "block" is the third call and `UpReportKind::block` the third
// enumerator. Inserting a kind in one list only would shift those after it.
const json::Union<UpReport>& json_codec(json::Tag<UpReport>) {
  static const auto codec =
      json::Union<UpReport>::internal("UpReport", "kind")
          .fields("decision", json::Record<UpDecision>::variant("UpReport", "Decision")
                                  .field("question", &UpDecision::question)
                                  .field("recommendation", &UpDecision::recommendation))
          .fields("releaseReady", up_evidence("ReleaseReady"))
          .fields("block", up_proposal("Block"))
          .fields("finished", up_evidence("Finished"))
          .fields("stopped", json::Record<UpStopped>::variant("UpReport", "Stopped").field("why", &UpStopped::why))
          .fields("machineProblem", up_proposal("MachineProblem"))
          .fields("milestone", json::Record<UpMilestone>::variant("UpReport", "Milestone")
                                   .field("what", &UpMilestone::what)
                                   .field("evidence", &UpMilestone::evidence))
          .fields("done", up_evidence("Done"))
          .fields("question", json::Record<UpQuestion>::variant("UpReport", "Question")
                                  .field("question", &UpQuestion::question)
                                  .field("proposed", &UpQuestion::proposed));
  return codec;
}

// A screenshot and a file both fill `ArtefactPath`, so only `kind` separates them. The calls
// follow the order of `ArtefactKind`: screenshot, url, file. The path or address is kept as text;
// reading does not check that anything exists there.
const json::Union<PanelArtefact>& json_codec(json::Tag<PanelArtefact>) {
  static const auto codec =
      json::Union<PanelArtefact>::internal("PanelArtefact", "artefact")
          .fields("screenshot",
                  json::Record<ArtefactPath>::variant("PanelArtefact", "Screenshot").field("path", &ArtefactPath::path))
          .fields("url", json::Record<ArtefactAddress>::variant("PanelArtefact", "Url")
                             .field("address", &ArtefactAddress::address))
          .fields("file",
                  json::Record<ArtefactPath>::variant("PanelArtefact", "File").field("path", &ArtefactPath::path));
  return codec;
}

// Both keys are plain required text. `read` is a string as well, not a flag or a time, so its
// content is not checked.
const json::Record<PanelSource>& json_codec(json::Tag<PanelSource>) {
  static const auto codec = json::record<PanelSource>("PanelSource")
                                .field("address", &PanelSource::address)
                                .field("read", &PanelSource::read)
                                .array_form();
  return codec;
}

// Here `finding` is both a value of the tag `said` and the name of a key: {"said": "finding",
// "finding": "Too dense", "restsOn": "the screenshot"} gives a `LensFinding` with an empty
// `sources`. With "nothingDistinct" there is nothing more to read.
const json::Union<PanelSaid>& json_codec(json::Tag<PanelSaid>) {
  static const auto codec = json::Union<PanelSaid>::internal("PanelSaid", "said")
                                .fields("finding", json::Record<LensFinding>::variant("PanelSaid", "Finding")
                                                       .field("finding", &LensFinding::finding)
                                                       .field("restsOn", &LensFinding::rests_on)
                                                       .field("sources", &LensFinding::sources, defaulted))
                                .unit<NothingDistinct>("nothingDistinct");
  return codec;
}

// `flatten` puts the keys of `PanelSaid` beside `persona` and not under a key of their own:
// {"persona": "editor", "said": "nothingDistinct"} is a whole entry. A key added to `PanelEntry`
// must therefore not clash with `said`, `finding`, `restsOn` or `sources`. It is also the one
// plain record here built without `array_form`.
const json::Record<PanelEntry>& json_codec(json::Tag<PanelEntry>) {
  static const auto codec =
      json::record<PanelEntry>("PanelEntry").field("persona", &PanelEntry::persona).flatten(&PanelEntry::said);
  return codec;
}

// `winner` and `why` are independent: a conflict may name a winner without a reason, or give a
// reason without a winner. Nor is the winner checked against `lenses`.
const json::Record<PanelConflict>& json_codec(json::Tag<PanelConflict>) {
  static const auto codec = json::record<PanelConflict>("PanelConflict")
                                .field("lenses", &PanelConflict::lenses)
                                .field("winner", &PanelConflict::winner, optional)
                                .field("why", &PanelConflict::why, optional)
                                .array_form();
  return codec;
}

// An empty `from` covers both a list left out and one sent empty. `conflict` is read by the
// `PanelConflict` codec, and nullopt means that no conflict was given with the change.
const json::Record<PanelChange>& json_codec(json::Tag<PanelChange>) {
  static const auto codec = json::record<PanelChange>("PanelChange")
                                .field("change", &PanelChange::change)
                                .field("why", &PanelChange::why)
                                .field("from", &PanelChange::from, defaulted)
                                .field("conflict", &PanelChange::conflict, optional)
                                .array_form();
  return codec;
}

// `entries` and `synthesis` have no flag, so a panel with nothing to change sends `[]` and does
// not drop the key. The order of `synthesis` is its ranking; code that handles the list must keep
// it.
const json::Record<PanelReport>& json_codec(json::Tag<PanelReport>) {
  static const auto codec = json::record<PanelReport>("PanelReport")
                                .field("artefact", &PanelReport::artefact, optional)
                                .field("entries", &PanelReport::entries)
                                .field("synthesis", &PanelReport::synthesis)
                                .array_form();
  return codec;
}

// `outcome` has no flag although its member starts as `clean`: a finding that leaves it out must
// not pass as a clean one. `evidence` may be left out, and a blocking finding without evidence
// still reads.
const json::Record<Finding>& json_codec(json::Tag<Finding>) {
  static const auto codec = json::record<Finding>("Finding")
                                .field("id", &Finding::id)
                                .field("code", &Finding::code)
                                .field("outcome", &Finding::outcome)
                                .field("path", &Finding::path, optional)
                                .field("summary", &Finding::summary)
                                .field("evidence", &Finding::evidence, defaulted)
                                .array_form();
  return codec;
}

namespace {

// Shared by the three `KnownOrWhy` codecs. The calls follow the order of `Knowledge`, known before
// unknown. `T` cannot be deduced, as there are no parameters, so callers name it.
template <class T>
json::Union<KnownOrWhy<T>> known_or_why() {
  // The union's type depends on `T`, so `.template` is needed; without it the compiler would take
  // the `<` after `newtype` for a less-than sign.
  return json::Union<KnownOrWhy<T>>::external("KnownOrWhy")
      .template newtype<T>("known")
      .template newtype<std::string>("unknown");
}

}  // namespace

// {"known": {"title": "Fix the parser"}} holds a `ReportTask`; {"unknown": "no brief"} holds the
// reason as a string in the same variant.
const json::Union<KnownOrWhy<ReportTask>>& json_codec(json::Tag<KnownOrWhy<ReportTask>>) {
  static const auto codec = known_or_why<ReportTask>();
  return codec;
}

// With text on both sides the payload is one plain `std::string`, not a variant. {"known": "main"}
// and {"unknown": "main"} differ only in `kind`, so check it before using the text as a fact.
const json::Union<KnownOrWhy<std::string>>& json_codec(json::Tag<KnownOrWhy<std::string>>) {
  static const auto codec = known_or_why<std::string>();
  return codec;
}

// Gives three answers, not two: {"known": false} is a definite no, while {"unknown": "not
// checked"} carries a reason and must not be treated as false.
const json::Union<KnownOrWhy<bool>>& json_codec(json::Tag<KnownOrWhy<bool>>) {
  static const auto codec = known_or_why<bool>();
  return codec;
}

// A task that does not mention `readOnly` reads as false, that is, as one that may write.
const json::Record<ReportTask>& json_codec(json::Tag<ReportTask>) {
  static const auto codec = json::record<ReportTask>("ReportTask")
                                .field("title", &ReportTask::title)
                                .field("readOnly", &ReportTask::read_only, defaulted)
                                .array_form();
  return codec;
}

// The key outside names the case and its value holds the fields. "unknown" takes an object here,
// {"unknown": {"why": "no runner"}}, whereas in `KnownOrWhy` it takes a bare string. The three
// counts have no flag, so a zero has to be written: {"ran": {"passed": 12, "failed": 0, "skipped":
// 0, "command": "ctest"}}. They are unsigned 32-bit numbers and are not compared with each other.
const json::Union<Tests>& json_codec(json::Tag<Tests>) {
  static const auto codec =
      json::Union<Tests>::external("Tests")
          .fields("ran", json::Record<TestsRan>::variant("Tests", "Ran")
                             .field("passed", &TestsRan::passed)
                             .field("failed", &TestsRan::failed)
                             .field("skipped", &TestsRan::skipped)
                             .field("command", &TestsRan::command))
          .fields(
              "nothingToTest",
              json::Record<NothingToTest>::variant("Tests", "NothingToTest").field("reason", &NothingToTest::reason))
          .fields("unknown", json::Record<TestsUnknown>::variant("Tests", "Unknown").field("why", &TestsUnknown::why));
  return codec;
}

// Only `branch` is required; with `worktree` or `commit` left out, the member stays nullopt.
const json::Record<Also>& json_codec(json::Tag<Also>) {
  static const auto codec = json::record<Also>("Also")
                                .field("worktree", &Also::worktree, optional | defaulted)
                                .field("branch", &Also::branch)
                                .field("commit", &Also::commit, optional | defaulted)
                                .array_form();
  return codec;
}

// All three cases hold a plain string, so `kind` alone says whether it is a path or a title. The
// calls follow the order of `OutputKind`; swapping two of them would mislabel the text without a
// compile error.
const json::Union<ReportOutput>& json_codec(json::Tag<ReportOutput>) {
  static const auto codec = json::Union<ReportOutput>::external("ReportOutput")
                                .newtype<std::string>("folder")
                                .newtype<std::string>("file")
                                .newtype<std::string>("findings");
  return codec;
}

// Leaving out `personsCall` gives false, so a question meant for the person has to say so.
// `proposed` is required even then.
const json::Record<Blocking>& json_codec(json::Tag<Blocking>) {
  static const auto codec = json::record<Blocking>("Blocking")
                                .field("question", &Blocking::question)
                                .field("personsCall", &Blocking::persons_call, defaulted)
                                .field("proposed", &Blocking::proposed)
                                .array_form();
  return codec;
}

// Every field has `defaulted`, so `{}` reads as a shape with an empty `what` and nullopt for the
// rest. The optional members keep "not said" apart from real values: `units` of 0 is not the same
// as no units, nor is `warm` false the same as no word on it.
const json::Record<ResourceShape>& json_codec(json::Tag<ResourceShape>) {
  static const auto codec = json::record<ResourceShape>("ResourceShape")
                                .field("what", &ResourceShape::what, defaulted)
                                .field("units", &ResourceShape::units, optional | defaulted)
                                .field("unit", &ResourceShape::unit, optional | defaulted)
                                .field("warm", &ResourceShape::warm, optional | defaulted)
                                .field("expected", &ResourceShape::expected, optional | defaulted)
                                .field("minutes", &ResourceShape::minutes, optional | defaulted)
                                .array_form();
  return codec;
}

// `since` is kept as text and is not parsed as a time. Without `seconds` the member is nullopt,
// which differs from a stated 0.
const json::Record<Quiet>& json_codec(json::Tag<Quiet>) {
  static const auto codec = json::record<Quiet>("Quiet")
                                .field("since", &Quiet::since)
                                .field("method", &Quiet::method)
                                .field("seconds", &Quiet::seconds, optional | defaulted)
                                .array_form();
  return codec;
}

// The target's keys share one object with the input that embeds it, so that input must not use
// `to` or a target's key for something else. "repository", "account", "vendor" and "space" are
// each both a tag value and a key: {"to": "space", "space": "build"} gives `MoveToSpace` with
// `Space::build`. The vendor and space members have initial values, but their fields have no flag,
// so a move that names no destination does not fall back to them.
const json::Union<MoveTarget>& json_codec(json::Tag<MoveTarget>) {
  static const auto codec =
      json::Union<MoveTarget>::internal("MoveTarget", "to")
          .fields("agent",
                  json::Record<MoveToAgent>::variant("MoveTarget", "Agent").field("profile", &MoveToAgent::profile))
          .fields("vendor",
                  json::Record<MoveToVendor>::variant("MoveTarget", "Vendor").field("vendor", &MoveToVendor::vendor))
          .fields(
              "account",
              json::Record<MoveToAccount>::variant("MoveTarget", "Account").field("account", &MoveToAccount::account))
          .fields("repository", json::Record<MoveToRepository>::variant("MoveTarget", "Repository")
                                    .field("repository", &MoveToRepository::repository))
          .fields("space",
                  json::Record<MoveToSpace>::variant("MoveTarget", "Space").field("space", &MoveToSpace::space));
  return codec;
}

// Embedded like `MoveTarget`, with `question` as the tag: {"question": "wouldFail", "paths":
// ["a.cpp", "b.cpp"]} gives a `WouldFail` with two paths, and {"question": "stale"} is complete by
// itself. `paths` is the one list; the other questions with a field take a single text. An empty
// list of paths is not rejected by a rule here, and `since` stays unparsed text.
const json::Union<StateQuestion>& json_codec(json::Tag<StateQuestion>) {
  static const auto codec =
      json::Union<StateQuestion>::internal("StateQuestion", "question")
          .fields("governsFile",
                  json::Record<GovernsFile>::variant("StateQuestion", "GovernsFile").field("path", &GovernsFile::path))
          .unit<Stale>("stale")
          .fields(
              "changedSince",
              json::Record<ChangedSince>::variant("StateQuestion", "ChangedSince").field("since", &ChangedSince::since))
          .fields("wouldFail",
                  json::Record<WouldFail>::variant("StateQuestion", "WouldFail").field("paths", &WouldFail::paths))
          .fields("downstream",
                  json::Record<Downstream>::variant("StateQuestion", "Downstream").field("of", &Downstream::of))
          .fields(
              "dependsOn",
              json::Record<DependsOn>::variant("StateQuestion", "DependsOn").field("component", &DependsOn::component));
  return codec;
}

}  // namespace morvik::ide::door
