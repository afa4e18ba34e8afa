/*
 * Plain structs carry the arguments of the door's tool calls, and a matching set of `json_codec`
 * overloads names the reader for each struct that takes any. The structs hold values only: no
 * method checks or changes them, so rules between fields are not kept here. An optional keeps "not
 * given" apart from an empty text, which a plain string cannot do. Field order is part of the
 * input format, because the array form is matched by position: moving a field, or adding one in
 * the middle, changes what existing arrays mean.
 */
#pragma once
// The input record of each door tool, in the order of the tool table. A record is read from an
// object (keys in any order, unknown keys passed over) or, where it has one, from an array of its
// fields in declaration order; `QueryState` and `MoveAgent` are objects only, their question or
// target standing beside their own keys. Optional texts are none when absent or null; lists left
// out are empty, but null is never a list.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json/fwd.hpp"
#include "ide/mv_door/door_parts.hpp"

namespace morvik::ide::door {

// The input of `whats_new` and `person_focus`: any object, its keys passed over.
struct NoInput {};

struct ReadRecord {
  std::vector<RecordPart> parts;
  std::optional<std::string> project;
  std::optional<std::string> repository;
};

struct ReadFindings {
  std::string project;
  std::optional<std::string> repository;
  std::optional<CheckOutcome> at_least;
};

// The question's keys share one object with `project` and `repository`, so a question key spelled
// like either of these would clash.
struct QueryState {
  std::string project;
  std::optional<std::string> repository;
  StateQuestion question;
};

// `guided` and `direct` are separate optionals, so the type itself can hold both, one or neither;
// code that uses the record has to handle each case or rely on a check made elsewhere.
struct AskPerson {
  std::string question;
  std::optional<GuidedWording> guided;
  std::optional<DirectWording> direct;
  std::vector<CardOption> options;
  std::string suggested;
  std::optional<Evidence> answered_by;
  std::vector<Basis> basis;
  std::optional<std::string> for_agent;
  std::optional<std::string> meanwhile;
  std::optional<std::string> project;
  // `class` is a C++ keyword and cannot name a member, so the member and its key differ; the same
  // holds for `default` and `for` further down.
  std::optional<std::string> choice_class;  // `class`
  std::vector<std::string> terms;
  std::vector<std::string> blocks;
};

struct StartAgent {
  std::string profile;
  std::string project;
  std::optional<std::string> repository;
  std::optional<std::string> plan_item;
  std::string why;
};

// As an array, ["a", "b", "c"] gives parent "a", profile "b" and task "c"; all three are strings,
// so a swapped pair would still have the right types.
struct Delegate {
  std::string parent;
  std::string profile;
  std::string task;
};

struct StopAgent {
  std::string agent;
  std::string reason;
};

struct MoveAgent {
  std::string agent;
  std::string note;
  MoveTarget to;
};

struct RequestLanding {
  std::string project;
  std::vector<std::string> agents;
};

// Here `choice_class` is a plain string, while the two question records make it optional: a grant
// has no way to say that no class was given.
struct RecordGrant {
  std::string words;
  std::string said_in;
  std::string choice_class;  // `class`
  std::string project;
  std::optional<std::string> constraint;
};

struct RecordDecision {
  std::string words;
  std::string said_in;
  std::string about;
  std::string project;
  std::optional<std::string> why;
  std::optional<std::string> when;
};

// `supersedes` comes first, so `words` is the second array element here but the first in a grant
// or a decision.
struct RecordSupersession {
  std::string supersedes;
  std::string words;
  std::string said_in;
  std::string project;
  std::optional<std::string> why;
};

struct SendToAgent {
  std::string agent;
  std::string text;
  std::optional<std::string> pointer;
  std::optional<OnBehalf> on_behalf;
  std::optional<UpReport> report;
};

struct ReportPanel {
  PanelReport report;
};

// The outer array of the array form lists fields, not findings: two findings f1 and f2 are written
// [[f1, f2]], never [f1, f2].
struct ReportReview {
  std::vector<Finding> findings;
};

struct AskOpen {
  std::string question;
  std::string seam;
  std::string default_value;  // `default`
  std::vector<CardOption> options;
  std::vector<Basis> basis;
  std::optional<std::string> choice_class;  // `class`
  std::vector<std::string> terms;
  std::optional<std::string> project;
  std::optional<std::string> for_agent;
};

struct WaitOnContract {
  std::string project;
  std::string item;
  std::string contract;
  // The initializer matters because an enum member without one is indeterminate in a
  // default-initialized record.
  ContractState state = ContractState::draft;
  std::optional<std::string> repository;
};

// This is close to `SendToAgent` but has no `on_behalf`, so the fourth array element is the report
// here and `on_behalf` there. The two array forms are not interchangeable.
struct SendToOrchestrator {
  std::string orchestrator;
  std::string text;
  std::optional<std::string> pointer;
  std::optional<UpReport> report;
};

struct ReportContract {
  std::string contract;
  ContractState state = ContractState::draft;
  std::optional<std::string> repository;
};

struct RecordObservation {
  std::string what;
  // Text keeps the figure's spelling: "1.50" stays "1.50", where a floating-point member would
  // lose the final zero.
  std::string number;  // the figure exactly as written; empty when there is none
  std::optional<std::string> unit;
  std::string method;
  std::optional<std::string> project;
  std::optional<std::string> repository;
  std::optional<std::string> supersedes;
};

struct ResourceHolds {
  std::string resource;
  std::string holder;
  std::optional<ResourceShape> shape;
};

struct ResourceReleased {
  std::string resource;
  std::optional<Quiet> quiet;
};

struct WaitForResource {
  std::string resource;
};

struct BreakHold {
  std::string resource;
  std::string why;
};

// `state` and `needs_person` have initializers since they would otherwise start indeterminate; the
// strings and lists start empty by themselves.
struct HelperReport {
  HelperState state = HelperState::working;
  KnownOrWhy<ReportTask> task;
  KnownOrWhy<std::string> branch;
  KnownOrWhy<std::string> commit;
  KnownOrWhy<bool> pushed;
  Tests tests;
  std::vector<std::string> files;
  std::vector<Also> also;
  std::vector<ReportOutput> outputs;
  std::optional<Blocking> blocking;
  std::optional<std::string> waiting_on;
  bool needs_person = false;
  std::string line;
};

struct TalkStatusOf {
  // An empty string is still a present value, so test for none with the optional itself and not
  // with the text's length.
  std::optional<std::string> seat;  // none: the caller's own seat
};

struct AddTask {
  std::string project;
  std::string what;
  std::string why;
  std::vector<std::string> rests_on;
  RouteChoice route;  // `for`
  std::optional<std::string> reference;
  std::optional<std::string> item;
};

struct HelperProse {
  std::string agent;
  std::string asked_in;
  // A record made without setting this holds 3; the type is unsigned, so a negative number cannot
  // be represented.
  std::uint32_t last = 3;
};

// The empty-looking tag argument exists to pick the overload by type, and argument-dependent
// lookup finds these functions through the struct named in the tag. Each returns a reference, so
// the codec it refers to has to outlive the call. A new input struct needs its own overload here
// as well as its definition.
const json::Record<ReadRecord>& json_codec(json::Tag<ReadRecord>);
const json::Record<ReadFindings>& json_codec(json::Tag<ReadFindings>);
const json::Record<QueryState>& json_codec(json::Tag<QueryState>);
const json::Record<AskPerson>& json_codec(json::Tag<AskPerson>);
const json::Record<StartAgent>& json_codec(json::Tag<StartAgent>);
const json::Record<Delegate>& json_codec(json::Tag<Delegate>);
const json::Record<StopAgent>& json_codec(json::Tag<StopAgent>);
const json::Record<MoveAgent>& json_codec(json::Tag<MoveAgent>);
const json::Record<RequestLanding>& json_codec(json::Tag<RequestLanding>);
const json::Record<RecordGrant>& json_codec(json::Tag<RecordGrant>);
const json::Record<RecordDecision>& json_codec(json::Tag<RecordDecision>);
const json::Record<RecordSupersession>& json_codec(json::Tag<RecordSupersession>);
const json::Record<SendToAgent>& json_codec(json::Tag<SendToAgent>);
const json::Record<ReportPanel>& json_codec(json::Tag<ReportPanel>);
const json::Record<ReportReview>& json_codec(json::Tag<ReportReview>);
const json::Record<AskOpen>& json_codec(json::Tag<AskOpen>);
const json::Record<WaitOnContract>& json_codec(json::Tag<WaitOnContract>);
const json::Record<SendToOrchestrator>& json_codec(json::Tag<SendToOrchestrator>);
const json::Record<ReportContract>& json_codec(json::Tag<ReportContract>);
const json::Record<RecordObservation>& json_codec(json::Tag<RecordObservation>);
const json::Record<ResourceHolds>& json_codec(json::Tag<ResourceHolds>);
const json::Record<ResourceReleased>& json_codec(json::Tag<ResourceReleased>);
const json::Record<WaitForResource>& json_codec(json::Tag<WaitForResource>);
const json::Record<BreakHold>& json_codec(json::Tag<BreakHold>);
const json::Record<HelperReport>& json_codec(json::Tag<HelperReport>);
const json::Record<TalkStatusOf>& json_codec(json::Tag<TalkStatusOf>);
const json::Record<AddTask>& json_codec(json::Tag<AddTask>);
const json::Record<HelperProse>& json_codec(json::Tag<HelperProse>);

}  // namespace morvik::ide::door
