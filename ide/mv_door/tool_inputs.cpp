/*
 * Declares how the JSON input of the door tools maps onto their C++ records: the key for each
 * member, and which keys may be left out. The tool table names these records as its rows, and the
 * codec of a row is selected by the tag type of its overload. The codecs do not depend on one
 * another's order in the file, but the order of fields within a codec matters, because most
 * records can also be given as an array.
 */
#include "ide/mv_door/tool_inputs.hpp"

#include "common/json/read.hpp"

namespace morvik::ide::door {

using json::defaulted;
using json::optional;

// A key without a flag must be present, so `parts` is required here while the project and
// repository may be missing. In the array form the place replaces the key: parts first, then
// project, then repository. Reordering the fields therefore changes what an existing array means,
// even though objects with named keys still read the same.
const json::Record<ReadRecord>& json_codec(json::Tag<ReadRecord>) {
  // The codec is built on the first call and kept until the program ends, so the returned
  // reference stays valid. The language guarantees a single initialisation even when several
  // threads arrive at once. The other codecs here rely on the same pattern.
  static const auto codec = json::record<ReadRecord>("ReadRecord")
                                .field("parts", &ReadRecord::parts)
                                .field("project", &ReadRecord::project, optional)
                                .field("repository", &ReadRecord::repository, optional)
                                .array_form();
  return codec;
}

// The project is required here, unlike in ReadRecord. The key `atLeast` fills `at_least`: the keys
// use camel case, and renaming a member must leave its key string alone or callers' input stops
// matching.
const json::Record<ReadFindings>& json_codec(json::Tag<ReadFindings>) {
  static const auto codec = json::record<ReadFindings>("ReadFindings")
                                .field("project", &ReadFindings::project)
                                .field("repository", &ReadFindings::repository, optional)
                                .field("atLeast", &ReadFindings::at_least, optional)
                                .array_form();
  return codec;
}

// The keys of the question sit beside `project` and `repository` in the same object instead of
// under a key of their own. They must therefore not clash with those two names. A flattened value
// has no single place in a list, and this record declares no array form.
const json::Record<QueryState>& json_codec(json::Tag<QueryState>) {
  static const auto codec = json::record<QueryState>("QueryState")
                                .field("project", &QueryState::project)
                                .field("repository", &QueryState::repository, optional)
                                .flatten(&QueryState::question);
  return codec;
}

// Of the thirteen fields just `question`, `suggested` and `basis` are required. A suggestion is
// thus demanded even when `options` is left out; the codec does not compare the two. The key
// `class` needs a different member name, `choice_class`, because `class` is a C++ keyword.
const json::Record<AskPerson>& json_codec(json::Tag<AskPerson>) {
  static const auto codec = json::record<AskPerson>("AskPerson")
                                .field("question", &AskPerson::question)
                                .field("guided", &AskPerson::guided, optional | defaulted)
                                .field("direct", &AskPerson::direct, optional | defaulted)
                                .field("options", &AskPerson::options, defaulted)
                                .field("suggested", &AskPerson::suggested)
                                .field("answeredBy", &AskPerson::answered_by, optional | defaulted)
                                .field("basis", &AskPerson::basis)
                                .field("forAgent", &AskPerson::for_agent, optional)
                                .field("meanwhile", &AskPerson::meanwhile, optional)
                                .field("project", &AskPerson::project, optional)
                                .field("class", &AskPerson::choice_class, optional | defaulted)
                                .field("terms", &AskPerson::terms, defaulted)
                                .field("blocks", &AskPerson::blocks, defaulted)
                                .array_form();
  return codec;
}

// `why` is required but stands after two optional fields. As an object the input can simply omit
// `repository` and `planItem`; as an array it must still fill their places, since `why` is the
// fifth element.
const json::Record<StartAgent>& json_codec(json::Tag<StartAgent>) {
  static const auto codec = json::record<StartAgent>("StartAgent")
                                .field("profile", &StartAgent::profile)
                                .field("project", &StartAgent::project)
                                .field("repository", &StartAgent::repository, optional)
                                .field("planItem", &StartAgent::plan_item, optional)
                                .field("why", &StartAgent::why)
                                .array_form();
  return codec;
}

// All three fields are required. In an array the parent comes before the profile and the task
// last, so a new field belongs at the end to keep those places.
const json::Record<Delegate>& json_codec(json::Tag<Delegate>) {
  static const auto codec = json::record<Delegate>("Delegate")
                                .field("parent", &Delegate::parent)
                                .field("profile", &Delegate::profile)
                                .field("task", &Delegate::task)
                                .array_form();
  return codec;
}

// Both fields are required, so a stop without a reason is refused while reading, before code that
// acts on the call sees it.
const json::Record<StopAgent>& json_codec(json::Tag<StopAgent>) {
  static const auto codec = json::record<StopAgent>("StopAgent")
                                .field("agent", &StopAgent::agent)
                                .field("reason", &StopAgent::reason)
                                .array_form();
  return codec;
}

// The destination `to` is flattened: its own keys lie next to `agent` and `note`, and there is no
// `to` key in the JSON. Like QueryState, the record has no array form, and the destination's keys
// must differ from the two declared here.
const json::Record<MoveAgent>& json_codec(json::Tag<MoveAgent>) {
  static const auto codec = json::record<MoveAgent>("MoveAgent")
                                .field("agent", &MoveAgent::agent)
                                .field("note", &MoveAgent::note)
                                .flatten(&MoveAgent::to);
  return codec;
}

// `agents` is required alongside the project, so leaving it out is an error and does not stand for
// all agents.
const json::Record<RequestLanding>& json_codec(json::Tag<RequestLanding>) {
  static const auto codec = json::record<RequestLanding>("RequestLanding")
                                .field("project", &RequestLanding::project)
                                .field("agents", &RequestLanding::agents)
                                .array_form();
  return codec;
}

// `class` is required here, whereas the two question records let it be left out. The constraint is
// the one field that may be missing, and it stands last.
const json::Record<RecordGrant>& json_codec(json::Tag<RecordGrant>) {
  static const auto codec = json::record<RecordGrant>("RecordGrant")
                                .field("words", &RecordGrant::words)
                                .field("saidIn", &RecordGrant::said_in)
                                .field("class", &RecordGrant::choice_class)
                                .field("project", &RecordGrant::project)
                                .field("constraint", &RecordGrant::constraint, optional)
                                .array_form();
  return codec;
}

// The first four fields are required and the two optional ones follow them. `about` takes the
// third place, where a grant has its class, so an array written for one of these records does not
// fit the other.
const json::Record<RecordDecision>& json_codec(json::Tag<RecordDecision>) {
  static const auto codec = json::record<RecordDecision>("RecordDecision")
                                .field("words", &RecordDecision::words)
                                .field("saidIn", &RecordDecision::said_in)
                                .field("about", &RecordDecision::about)
                                .field("project", &RecordDecision::project)
                                .field("why", &RecordDecision::why, optional)
                                .field("when", &RecordDecision::when, optional)
                                .array_form();
  return codec;
}

// `supersedes` leads, which shifts `words` and `saidIn` one place later than in RecordDecision. An
// array made for a decision would put the words where the superseded record is expected.
const json::Record<RecordSupersession>& json_codec(json::Tag<RecordSupersession>) {
  static const auto codec = json::record<RecordSupersession>("RecordSupersession")
                                .field("supersedes", &RecordSupersession::supersedes)
                                .field("words", &RecordSupersession::words)
                                .field("saidIn", &RecordSupersession::said_in)
                                .field("project", &RecordSupersession::project)
                                .field("why", &RecordSupersession::why, optional)
                                .array_form();
  return codec;
}

// Only the agent and the text are required. The three remaining fields may be left out separately
// in an object, but an array that gives `report` must also fill the places of `pointer` and
// `onBehalf`.
const json::Record<SendToAgent>& json_codec(json::Tag<SendToAgent>) {
  static const auto codec = json::record<SendToAgent>("SendToAgent")
                                .field("agent", &SendToAgent::agent)
                                .field("text", &SendToAgent::text)
                                .field("pointer", &SendToAgent::pointer, optional)
                                .field("onBehalf", &SendToAgent::on_behalf, optional | defaulted)
                                .field("report", &SendToAgent::report, optional | defaulted)
                                .array_form();
  return codec;
}

// The report sits under its own key instead of being the whole input, so the object form is
// `{"report": ...}` and the array form has one element.
const json::Record<ReportPanel>& json_codec(json::Tag<ReportPanel>) {
  static const auto codec = json::record<ReportPanel>("ReportPanel").field("report", &ReportPanel::report).array_form();
  return codec;
}

// `findings` carries no flag, so a review that found nothing must still send the key; leaving it
// out is an error.
const json::Record<ReportReview>& json_codec(json::Tag<ReportReview>) {
  static const auto codec =
      json::record<ReportReview>("ReportReview").field("findings", &ReportReview::findings).array_form();
  return codec;
}

// The required fields come first: `question`, `seam` and `default`. Unlike in AskPerson, `basis`
// may be left out, while a default must be given. The keys `default` and `class` are C++ keywords,
// hence the members `default_value` and `choice_class`.
const json::Record<AskOpen>& json_codec(json::Tag<AskOpen>) {
  static const auto codec = json::record<AskOpen>("AskOpen")
                                .field("question", &AskOpen::question)
                                .field("seam", &AskOpen::seam)
                                .field("default", &AskOpen::default_value)
                                .field("options", &AskOpen::options, defaulted)
                                .field("basis", &AskOpen::basis, defaulted)
                                .field("class", &AskOpen::choice_class, optional | defaulted)
                                .field("terms", &AskOpen::terms, defaulted)
                                .field("project", &AskOpen::project, optional | defaulted)
                                .field("forAgent", &AskOpen::for_agent, optional | defaulted)
                                .array_form();
  return codec;
}

// Project, item, contract and state are required together. The repository may be left out and
// comes last.
const json::Record<WaitOnContract>& json_codec(json::Tag<WaitOnContract>) {
  static const auto codec = json::record<WaitOnContract>("WaitOnContract")
                                .field("project", &WaitOnContract::project)
                                .field("item", &WaitOnContract::item)
                                .field("contract", &WaitOnContract::contract)
                                .field("state", &WaitOnContract::state)
                                .field("repository", &WaitOnContract::repository, optional | defaulted)
                                .array_form();
  return codec;
}

// The key is `orchestrator`, where SendToAgent has `agent`. There is no `onBehalf` here, so
// `report` is the fourth array element and not the fifth.
const json::Record<SendToOrchestrator>& json_codec(json::Tag<SendToOrchestrator>) {
  static const auto codec = json::record<SendToOrchestrator>("SendToOrchestrator")
                                .field("orchestrator", &SendToOrchestrator::orchestrator)
                                .field("text", &SendToOrchestrator::text)
                                .field("pointer", &SendToOrchestrator::pointer, optional | defaulted)
                                .field("report", &SendToOrchestrator::report, optional | defaulted)
                                .array_form();
  return codec;
}

// Has the contract, state and repository of WaitOnContract but no project or item. The state is
// therefore the second array element here and the fourth there.
const json::Record<ReportContract>& json_codec(json::Tag<ReportContract>) {
  static const auto codec = json::record<ReportContract>("ReportContract")
                                .field("contract", &ReportContract::contract)
                                .field("state", &ReportContract::state)
                                .field("repository", &ReportContract::repository, optional | defaulted)
                                .array_form();
  return codec;
}

// `what` and `method` are required, so an observation has to say how it was made. `number` may be
// left out, in which case the member keeps its default; code that uses it must expect that. In an
// array `method` is fourth, after the places of `number` and `unit`.
const json::Record<RecordObservation>& json_codec(json::Tag<RecordObservation>) {
  static const auto codec = json::record<RecordObservation>("RecordObservation")
                                .field("what", &RecordObservation::what)
                                .field("number", &RecordObservation::number, defaulted)
                                .field("unit", &RecordObservation::unit, optional | defaulted)
                                .field("method", &RecordObservation::method)
                                .field("project", &RecordObservation::project, optional | defaulted)
                                .field("repository", &RecordObservation::repository, optional | defaulted)
                                .field("supersedes", &RecordObservation::supersedes, optional | defaulted)
                                .array_form();
  return codec;
}

// The resource and its holder are required; `shape` may be left out.
const json::Record<ResourceHolds>& json_codec(json::Tag<ResourceHolds>) {
  static const auto codec = json::record<ResourceHolds>("ResourceHolds")
                                .field("resource", &ResourceHolds::resource)
                                .field("holder", &ResourceHolds::holder)
                                .field("shape", &ResourceHolds::shape, optional | defaulted)
                                .array_form();
  return codec;
}

// Unlike ResourceHolds this takes no holder, so the input names the resource alone, with `quiet`
// as an optional addition.
const json::Record<ResourceReleased>& json_codec(json::Tag<ResourceReleased>) {
  static const auto codec = json::record<ResourceReleased>("ResourceReleased")
                                .field("resource", &ResourceReleased::resource)
                                .field("quiet", &ResourceReleased::quiet, optional | defaulted)
                                .array_form();
  return codec;
}

// The one field is required, so a call without arguments fails here.
const json::Record<WaitForResource>& json_codec(json::Tag<WaitForResource>) {
  static const auto codec =
      json::record<WaitForResource>("WaitForResource").field("resource", &WaitForResource::resource).array_form();
  return codec;
}

// `why` is required, which means a hold cannot be broken by a call that gives the resource alone.
const json::Record<BreakHold>& json_codec(json::Tag<BreakHold>) {
  static const auto codec = json::record<BreakHold>("BreakHold")
                                .field("resource", &BreakHold::resource)
                                .field("why", &BreakHold::why)
                                .array_form();
  return codec;
}

// Seven of the thirteen fields are required: the first six and `line`, which stands last behind
// six that may be left out. An array must therefore run to its thirteenth element to supply it.
// `state` is declared first, and an empty input is answered with "missing field `state`", wording
// that the door test expects; moving the field could change which name that message gives.
const json::Record<HelperReport>& json_codec(json::Tag<HelperReport>) {
  static const auto codec = json::record<HelperReport>("HelperReport")
                                .field("state", &HelperReport::state)
                                .field("task", &HelperReport::task)
                                .field("branch", &HelperReport::branch)
                                .field("commit", &HelperReport::commit)
                                .field("pushed", &HelperReport::pushed)
                                .field("tests", &HelperReport::tests)
                                .field("files", &HelperReport::files, defaulted)
                                .field("also", &HelperReport::also, defaulted)
                                .field("outputs", &HelperReport::outputs, defaulted)
                                .field("blocking", &HelperReport::blocking, optional | defaulted)
                                .field("waitingOn", &HelperReport::waiting_on, optional | defaulted)
                                .field("needsPerson", &HelperReport::needs_person, defaulted)
                                .field("line", &HelperReport::line)
                                .array_form();
  return codec;
}

// The seat may be left out, so `{}` reads as well as `{"seat":"main"}`, and a call without
// arguments is accepted.
const json::Record<TalkStatusOf>& json_codec(json::Tag<TalkStatusOf>) {
  static const auto codec =
      json::record<TalkStatusOf>("TalkStatusOf").field("seat", &TalkStatusOf::seat, optional | defaulted).array_form();
  return codec;
}

// The key `for` is a C++ keyword, so its member is called `route`. It is required together with
// `project`, `what` and `why`, and comes fifth in an array, after `restsOn`. A wrong type is
// reported ahead of missing keys: `{"project":7}` fails on the integer although three required
// fields are absent too.
const json::Record<AddTask>& json_codec(json::Tag<AddTask>) {
  static const auto codec = json::record<AddTask>("AddTask")
                                .field("project", &AddTask::project)
                                .field("what", &AddTask::what)
                                .field("why", &AddTask::why)
                                .field("restsOn", &AddTask::rests_on, defaulted)
                                .field("for", &AddTask::route)
                                .field("reference", &AddTask::reference, optional | defaulted)
                                .field("item", &AddTask::item, optional | defaulted)
                                .array_form();
  return codec;
}

// The agent and `askedIn` are required. A missing `last` is no error and leaves the member at its
// default, so readers of the record cannot tell that case from a call that sent the default value.
const json::Record<HelperProse>& json_codec(json::Tag<HelperProse>) {
  static const auto codec = json::record<HelperProse>("HelperProse")
                                .field("agent", &HelperProse::agent)
                                .field("askedIn", &HelperProse::asked_in)
                                .field("last", &HelperProse::last, defaulted)
                                .array_form();
  return codec;
}

}  // namespace morvik::ide::door
