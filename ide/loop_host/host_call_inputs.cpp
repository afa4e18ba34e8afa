/*
 * Gives the JSON shapes of those inputs, and parts of inputs, that have a codec of their own. The
 * Tag argument selects the json_codec overload, and each overload builds its codec on the first
 * call and returns the same one afterwards, so nothing depends on the order in which source files
 * are initialised. Fixed sets of strings are Words, objects are Records and tagged choices are
 * Unions. Most records also accept an array, where a value's place stands for its key, so the
 * order of the fields is part of the format. The flags optional and defaulted are separate and can
 * be combined.
 */
#include "ide/loop_host/host_call_inputs.hpp"

#include "common/json/read.hpp"

namespace morvik::ide::loop_host {

using json::defaulted;
using json::optional;

// The strings are the wire format and are written out beside their enumerators, so an enumerator
// can be renamed without changing what the interface sends, while changing a string breaks its
// sender.
const json::Words<FocusMode>& json_codec(json::Tag<FocusMode>) {
  static const json::Words<FocusMode> codec("FocusMode",
                                            {{"plain", FocusMode::plain}, {"orchestrated", FocusMode::orchestrated}});
  return codec;
}

// The whole input of focusChanged. Only mode and space are plain fields; the five that narrow the
// focus down, from project to element, are marked optional one by one.
const json::Record<PersonFocus>& json_codec(json::Tag<PersonFocus>) {
  // In the array form, file is at index 4. A field inserted before it would move it to 5 and shift
  // what existing senders mean, so a new field belongs at the end.
  static const auto codec = json::record<PersonFocus>("PersonFocus")
                                .field("mode", &PersonFocus::mode)
                                .field("space", &PersonFocus::space)
                                .field("project", &PersonFocus::project, optional)
                                .field("repository", &PersonFocus::repository, optional)
                                .field("file", &PersonFocus::file, optional)
                                .field("selection", &PersonFocus::selection, optional)
                                .field("element", &PersonFocus::element, optional)
                                .array_form();
  return codec;
}

// Externally tagged: the tag is the only key and its value is the content, as in {"projects":
// ["a", "b"]}, while allProjects has no content. Naming every project in a list and saying
// allProjects therefore stay two different messages.
const json::Union<Addressee>& json_codec(json::Tag<Addressee>) {
  static const auto codec = json::Union<Addressee>::external("Addressee")
                                .newtype<std::string>("orchestrator")
                                .newtype<std::vector<std::string>>("projects")
                                .unit("allProjects");
  return codec;
}

// The whole input of say, so these keys sit directly under input with no further wrapper. The
// optional focus comes last, after the four plain fields, which keeps their places in the array
// form fixed.
const json::Record<PersonMessage>& json_codec(json::Tag<PersonMessage>) {
  static const auto codec = json::record<PersonMessage>("PersonMessage")
                                .field("to", &PersonMessage::to)
                                .field("text", &PersonMessage::text)
                                .field("reference", &PersonMessage::reference)
                                .field("at", &PersonMessage::at)
                                .field("focus", &PersonMessage::focus, optional)
                                .array_form();
  return codec;
}

// Both option and words carry a plain string, so the type cannot say whether the person picked an
// offered choice or wrote their own: the tag has to be looked at. The other three answers are
// complete with the tag alone.
const json::Union<CardAnswer>& json_codec(json::Tag<CardAnswer>) {
  static const auto codec = json::Union<CardAnswer>::external("CardAnswer")
                                .newtype<std::string>("option")
                                .unit("decideForMe")
                                .newtype<std::string>("words")
                                .unit("later")
                                .unit("dismiss");
  return codec;
}

// The word continue is a C++ keyword, hence the enumerator continue_on; the wire keeps the plain
// word.
const json::Words<ComingBackChoice>& json_codec(json::Tag<ComingBackChoice>) {
  static const json::Words<ComingBackChoice> codec("ComingBackChoice",
                                                   {{"whatHappened", ComingBackChoice::what_happened},
                                                    {"continue", ComingBackChoice::continue_on},
                                                    {"justCarryOn", ComingBackChoice::just_carry_on}});
  return codec;
}

// The whole input of comingBack. The note is the one field that is marked optional; choice and
// since are plain.
const json::Record<ComingBack>& json_codec(json::Tag<ComingBack>) {
  static const auto codec = json::record<ComingBack>("ComingBack")
                                .field("choice", &ComingBack::choice)
                                .field("since", &ComingBack::since)
                                .field("note", &ComingBack::note, optional)
                                .array_form();
  return codec;
}

// These words use camel case on the wire and snake case in the enum, as with asksYou and asks_you,
// so neither spelling can be derived by copying the other.
const json::Words<AskAnswer>& json_codec(json::Tag<AskAnswer>) {
  static const json::Words<AskAnswer> codec(
      "AskAnswer", {{"runs", AskAnswer::runs}, {"asksYou", AskAnswer::asks_you}, {"never", AskAnswer::never}});
  return codec;
}

// One kind paired with its answer. The array form puts the kind first, and swapping the two fields
// here would swap the meaning of such pairs.
const json::Record<AskSetting>& json_codec(json::Tag<AskSetting>) {
  static const auto codec = json::record<AskSetting>("AskSetting")
                                .field("kind", &AskSetting::kind)
                                .field("answer", &AskSetting::answer)
                                .array_form();
  return codec;
}

// Neither field is flagged, so an amount goes together with its currency and is not left to be
// read against some default one. The amount comes first in the array form, as in [500, "EUR"].
const json::Record<MoneyLimit>& json_codec(json::Tag<MoneyLimit>) {
  static const auto codec = json::record<MoneyLimit>("MoneyLimit")
                                .field("minorUnits", &MoneyLimit::minor_units)
                                .field("currency", &MoneyLimit::currency)
                                .array_form();
  return codec;
}

const json::Words<Dial>& json_codec(json::Tag<Dial>) {
  static const json::Words<Dial> codec(
      "Dial", {{"lightest", Dial::lightest}, {"balanced", Dial::balanced}, {"best", Dial::best}});
  return codec;
}

// Internally tagged: kind sits in the same object as the variant's own fields, as in {"kind":
// "ownKey", "provider": ...}. A variant added here must therefore not have a field called kind,
// which would clash with the tag.
const json::Union<Answerer>& json_codec(json::Tag<Answerer>) {
  // Only ownKey has a record, and that record lists just the provider, since the tag is the
  // union's business. The names passed to it are the union's and the variant's, as for the kinds
  // of a host call.
  static const auto codec =
      json::Union<Answerer>::internal("Answerer", "kind")
          .unit<MyPlan>("myPlan")
          .unit<LocalModel>("localModel")
          .fields("ownKey", json::Record<OwnKey>::variant("Answerer", "OwnKey").field("provider", &OwnKey::provider));
  return codec;
}

// Both fields carry both flags, so a model can be given without an effort and the other way round.
const json::Record<Advanced>& json_codec(json::Tag<Advanced>) {
  static const auto codec = json::record<Advanced>("Advanced")
                                .field("model", &Advanced::model, optional | defaulted)
                                .field("effort", &Advanced::effort, optional | defaulted)
                                .array_form();
  return codec;
}

// The whole input of setLoopDecisions. The flags differ with purpose: answerer is optional and
// defaulted, so its absence can be told from a choice, while advanced is only defaulted and falls
// back to an Advanced with nothing set. The plain field by follows them, so in the array form it
// is at index 4, after places for both.
const json::Record<SetLoopDecisions>& json_codec(json::Tag<SetLoopDecisions>) {
  static const auto codec = json::record<SetLoopDecisions>("SetLoopDecisions")
                                .field("project", &SetLoopDecisions::project)
                                .field("dial", &SetLoopDecisions::dial)
                                .field("answerer", &SetLoopDecisions::answerer, optional | defaulted)
                                .field("advanced", &SetLoopDecisions::advanced, defaulted)
                                .field("by", &SetLoopDecisions::by)
                                .array_form();
  return codec;
}

// The whole input of setMachine. Each measurement is flagged by itself, so a report can give some
// and leave others out; only the time, at, is plain.
const json::Record<Machine>& json_codec(json::Tag<Machine>) {
  static const auto codec = json::record<Machine>("Machine")
                                .field("ramTotalMb", &Machine::ram_total_mb, optional | defaulted)
                                .field("commitHeadroomMb", &Machine::commit_headroom_mb, optional | defaulted)
                                .field("freeDiskMb", &Machine::free_disk_mb, optional | defaulted)
                                .field("buildSlot", &Machine::build_slot, optional | defaulted)
                                .field("at", &Machine::at)
                                .array_form();
  return codec;
}

// These are the words for a file's kind. None of them means unknown: a file whose kind was not
// given is expressed by the flagged kind field of ReceivedFile instead.
const json::Words<ReceivedFileKind>& json_codec(json::Tag<ReceivedFileKind>) {
  static const json::Words<ReceivedFileKind> codec("ReceivedFileKind", {{"design", ReceivedFileKind::design},
                                                                        {"tokens", ReceivedFileKind::tokens},
                                                                        {"component", ReceivedFileKind::component},
                                                                        {"brief", ReceivedFileKind::brief},
                                                                        {"feedback", ReceivedFileKind::feedback},
                                                                        {"reference", ReceivedFileKind::reference},
                                                                        {"intent", ReceivedFileKind::intent}});
  return codec;
}

// Only the path is plain. The kind has both flags, so a sender that cannot tell what a file is may
// leave it out.
const json::Record<ReceivedFile>& json_codec(json::Tag<ReceivedFile>) {
  static const auto codec = json::record<ReceivedFile>("ReceivedFile")
                                .field("path", &ReceivedFile::path)
                                .field("kind", &ReceivedFile::kind, optional | defaulted)
                                .array_form();
  return codec;
}

// The whole input of receiveFiles. No field is flagged here, so instructions has to be sent even
// when there is nothing to say; the leniency about a file's kind lies one level down.
const json::Record<ReceivedFiles>& json_codec(json::Tag<ReceivedFiles>) {
  static const auto codec = json::record<ReceivedFiles>("ReceivedFiles")
                                .field("project", &ReceivedFiles::project)
                                .field("files", &ReceivedFiles::files)
                                .field("instructions", &ReceivedFiles::instructions)
                                .field("by", &ReceivedFiles::by)
                                .field("at", &ReceivedFiles::at)
                                .array_form();
  return codec;
}

// The whole input of reportCheck. The flagged repository and agent come before the plain check and
// outcome, so in the array form they still hold their places: check is at index 3 whether or not
// the two before it say anything.
const json::Record<ReportedCheck>& json_codec(json::Tag<ReportedCheck>) {
  static const auto codec = json::record<ReportedCheck>("ReportedCheck")
                                .field("project", &ReportedCheck::project)
                                .field("repository", &ReportedCheck::repository, optional | defaulted)
                                .field("agent", &ReportedCheck::agent, optional | defaulted)
                                .field("check", &ReportedCheck::check)
                                .field("outcome", &ReportedCheck::outcome)
                                .field("findings", &ReportedCheck::findings, defaulted)
                                .field("at", &ReportedCheck::at)
                                .array_form();
  return codec;
}

// The whole input of reportSignal. The flagged source is last, so the four plain fields keep
// indexes 0 to 3 in the array form.
const json::Record<LiveSignal>& json_codec(json::Tag<LiveSignal>) {
  static const auto codec = json::record<LiveSignal>("LiveSignal")
                                .field("project", &LiveSignal::project)
                                .field("signal", &LiveSignal::signal)
                                .field("value", &LiveSignal::value)
                                .field("at", &LiveSignal::at)
                                .field("source", &LiveSignal::source, optional | defaulted)
                                .array_form();
  return codec;
}

// The whole input of reportContract. It names no project, unlike the check and signal reports; the
// repository is the only hint of place and it is flagged.
const json::Record<ContractReport>& json_codec(json::Tag<ContractReport>) {
  static const auto codec = json::record<ContractReport>("ContractReport")
                                .field("contract", &ContractReport::contract)
                                .field("state", &ContractReport::state)
                                .field("at", &ContractReport::at)
                                .field("repository", &ContractReport::repository, optional | defaulted)
                                .array_form();
  return codec;
}

// Ties a screenshot to the page and the state it shows; all three are plain, so a picture does not
// arrive without saying what it is of.
const json::Record<RenderedView>& json_codec(json::Tag<RenderedView>) {
  static const auto codec = json::record<RenderedView>("RenderedView")
                                .field("page", &RenderedView::page)
                                .field("state", &RenderedView::state)
                                .field("screenshot", &RenderedView::screenshot)
                                .array_form();
  return codec;
}

// The whole input of reportLook. The member check is flattened: its fields lie beside rendered,
// against and lookedBy in the same object, not under a key named check. A name added to this
// record must therefore not collide with one of the flattened fields. It is also the one record
// here that is built by json::record without an array form.
const json::Record<ReportedLook>& json_codec(json::Tag<ReportedLook>) {
  static const auto codec = json::record<ReportedLook>("ReportedLook")
                                .field("rendered", &ReportedLook::rendered)
                                .field("against", &ReportedLook::against, optional)
                                .field("lookedBy", &ReportedLook::looked_by)
                                .flatten(&ReportedLook::check);
  return codec;
}

// The input of both compact and previewCompact, so a change to it reaches the two kinds. Every
// field carries a flag, but not the same one: remove, confirmRemove and check are only defaulted,
// targetTokens is only optional, and the remaining three are both.
const json::Record<Compact>& json_codec(json::Tag<Compact>) {
  static const auto codec = json::record<Compact>("Compact")
                                .field("agent", &Compact::agent, optional | defaulted)
                                .field("session", &Compact::session, optional | defaulted)
                                .field("targetTokens", &Compact::target_tokens, optional)
                                .field("remove", &Compact::remove, defaulted)
                                .field("confirmRemove", &Compact::confirm_remove, defaulted)
                                .field("check", &Compact::check, defaulted)
                                .field("probes", &Compact::probes, optional | defaulted)
                                .array_form();
  return codec;
}

// The words for what becomes of an exploration; the enumerators match them letter for letter, but
// the table is still what fixes the wire spelling.
const json::Words<ExplorationChoice>& json_codec(json::Tag<ExplorationChoice>) {
  static const json::Words<ExplorationChoice> codec(
      "ExplorationChoice", {{"keep", ExplorationChoice::keep}, {"remove", ExplorationChoice::remove}});
  return codec;
}

const json::Words<ReleaseKind>& json_codec(json::Tag<ReleaseKind>) {
  static const json::Words<ReleaseKind> codec(
      "ReleaseKind", {{"added", ReleaseKind::added}, {"fixed", ReleaseKind::fixed}, {"changed", ReleaseKind::changed}});
  return codec;
}

// An item, a report and a decision are flagged one by one, so a reason can rest on any mix of
// them, and the codec does not insist that at least one is there.
const json::Record<ReleaseWhy>& json_codec(json::Tag<ReleaseWhy>) {
  static const auto codec = json::record<ReleaseWhy>("ReleaseWhy")
                                .field("item", &ReleaseWhy::item, optional | defaulted)
                                .field("report", &ReleaseWhy::report, optional | defaulted)
                                .field("decision", &ReleaseWhy::decision, optional | defaulted)
                                .array_form();
  return codec;
}

// All four fields are plain, verified among them, so a piece of evidence states outright whether
// it was verified and does not leave that to a default.
const json::Record<ReleaseEvidence>& json_codec(json::Tag<ReleaseEvidence>) {
  static const auto codec = json::record<ReleaseEvidence>("ReleaseEvidence")
                                .field("kind", &ReleaseEvidence::kind)
                                .field("file", &ReleaseEvidence::file)
                                .field("verified", &ReleaseEvidence::verified)
                                .field("from", &ReleaseEvidence::from)
                                .array_form();
  return codec;
}

// The room comes before the point in the array form, going from the wider place to the narrower.
const json::Record<ShowMe>& json_codec(json::Tag<ShowMe>) {
  static const auto codec =
      json::record<ShowMe>("ShowMe").field("room", &ShowMe::room).field("point", &ShowMe::point).array_form();
  return codec;
}

// The version, time and commit are all plain: a record of shipping is complete or it does not
// read.
const json::Record<Shipped>& json_codec(json::Tag<Shipped>) {
  static const auto codec = json::record<Shipped>("Shipped")
                                .field("version", &Shipped::version)
                                .field("at", &Shipped::at)
                                .field("commit", &Shipped::commit)
                                .array_form();
  return codec;
}

// Both fields are flagged, but consented is only defaulted and so has no separate state for not
// given: a missing answer reads as the default, the same as if the sender had written that value.
const json::Record<Credit>& json_codec(json::Tag<Credit>) {
  static const auto codec = json::record<Credit>("Credit")
                                .field("name", &Credit::name, optional | defaulted)
                                .field("consented", &Credit::consented, defaulted)
                                .array_form();
  return codec;
}

// The fields why, evidence, limits and credit are defaulted, so a short record may leave them out;
// the other six are plain. The key for is a C++ keyword, which is why its member is for_whom. In
// the array form the plain showMe and shipped, at indexes 6 and 8, lie between defaulted fields,
// so those still take up their places.
const json::Record<ReleaseRecord>& json_codec(json::Tag<ReleaseRecord>) {
  static const auto codec = json::record<ReleaseRecord>("ReleaseRecord")
                                .field("id", &ReleaseRecord::id)
                                .field("kind", &ReleaseRecord::kind)
                                .field("title", &ReleaseRecord::title)
                                .field("for", &ReleaseRecord::for_whom)
                                .field("why", &ReleaseRecord::why, defaulted)
                                .field("evidence", &ReleaseRecord::evidence, defaulted)
                                .field("showMe", &ReleaseRecord::show_me)
                                .field("limits", &ReleaseRecord::limits, defaulted)
                                .field("shipped", &ReleaseRecord::shipped)
                                .field("credit", &ReleaseRecord::credit, defaulted)
                                .array_form();
  return codec;
}

// The words for how a card's detail is shown; a third mode needs an enumerator and a word here
// together.
const json::Words<CardDetailMode>& json_codec(json::Tag<CardDetailMode>) {
  static const json::Words<CardDetailMode> codec(
      "CardDetailMode", {{"guided", CardDetailMode::guided}, {"direct", CardDetailMode::direct}});
  return codec;
}

// The whole input of rail, tagged inside the object by scope. The variants narrow step by step:
// everything has no fields, project names a project, and space names a project and a space, as in
// {"scope": "space", "project": ..., "space": ...}. Here project and space are each both a tag and
// a key, which do not clash because the tag is a value under scope.
const json::Union<RailScope>& json_codec(json::Tag<RailScope>) {
  static const auto codec =
      json::Union<RailScope>::internal("RailScope", "scope")
          .unit<WholeRail>("everything")
          .fields("project",
                  json::Record<RailProject>::variant("RailScope", "Project").field("project", &RailProject::project))
          .fields("space", json::Record<RailSpace>::variant("RailScope", "Space")
                               .field("project", &RailSpace::project)
                               .field("space", &RailSpace::space));
  return codec;
}

// The session is the one plain field, so a caller is always tied to a session, while orchestrator
// and profile are marked optional.
const json::Record<Caller>& json_codec(json::Tag<Caller>) {
  static const auto codec = json::record<Caller>("Caller")
                                .field("session", &Caller::session)
                                .field("orchestrator", &Caller::orchestrator, optional)
                                .field("profile", &Caller::profile, optional)
                                .array_form();
  return codec;
}

}  // namespace morvik::ide::loop_host
