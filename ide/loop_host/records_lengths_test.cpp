// The array forms of the host-call and door records, at every length: which lengths are read, the
// count that a short array is refused with (the place of the first element that may not be left
// off, not the number given), and the two roads' texts for one element too many.

#include <gtest/gtest.h>

#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "ide/loop_host/records_test_support.hpp"

namespace morvik::ide {
namespace {

using records_testing::Outcome;
using records_testing::Way;

// Table-driven check of reading a record from a JSON array that is too short, complete or one
// element too long. Each row names a reader, gives one full valid array and says what every
// shorter prefix of it should produce. The test parses the full array, cuts prefixes from it,
// writes them back to text and sends that text through the reader on both roads. It then reads the
// whole text and a copy with one extra element. Errors are compared as exact text, so a changed
// wording fails as surely as a changed count.
struct Lengths {
  // Resolved by `entry_reader`: "host:KIND" or "tool:NAME" for one call's input, otherwise the
  // type name of a record.
  std::string_view entry;
  // Every element given, valid; the first `head` elements (a variant's tag) always stay.
  std::string_view full;
  // Elements counted here are left out of every expected length. Evidence has head 1, so
  // `["measurement"]` alone is refused with length 0, not 1.
  std::size_t head;
  // One word for each shorter length, from no element on: the count the short array is refused
  // with, or "." where it is read.
  std::string_view counts;
  // The tail of the error for a short array, after "expected ". It stays empty where every word in
  // `counts` is ".", since no short array is refused there.
  std::string_view expecting;
  // An enumeration's variant reads what follows its tag as buffered content on both roads.
  bool sequence_on_both_roads = false;
};

// Writes the given elements as the text of one JSON array, because the readers take text and not
// parsed values. No items give `[]`, the shortest input of every row with head 0.
std::string array_of(std::span<const json::Value> items) {
  json::Writer w;
  w.begin_array();
  for (const json::Value& v : items) w.value(v);
  w.end_array();
  return w.take();
}

// Only a count of one takes the singular, as in "1 element in sequence" for DirectWording; the
// result is compared letter by letter with the reader's own error.
std::string elements(std::size_t n) { return n == 1 ? "1 element" : std::to_string(n) + " elements"; }

TEST(RecordLengths, EachArrayFormIsReadOrRefusedWithTheCountItsRecordNames) {
  // Read `counts` by position. For "host:compact" it is "2 2 2 . . . .": arrays of none, one or
  // two elements are refused with length 2, as the third element is the first that must be there,
  // and from three elements on the array is read. For "host:reportCheck" the second and third
  // elements may be left off, so lengths 1 to 3 all report 3.
  const std::initializer_list<Lengths> table = {
      // Host-call inputs.
      {"host:say", R"(["allProjects","hi","m1","now",null])", 0, "0 1 2 3 4", "struct PersonMessage with 5 elements"},
      {"host:comingBack", R"(["continue","yesterday",null])", 0, "0 1 2", "struct ComingBack with 3 elements"},
      {"host:focusChanged", R"(["plain","code",null,null,null,null,null])", 0, "0 1 2 3 4 5 6",
       "struct PersonFocus with 7 elements"},
      {"host:receiveFiles", R"(["p",[],"i","ada","now"])", 0, "0 1 2 3 4", "struct ReceivedFiles with 5 elements"},
      {"host:compact", R"([null,"s1",40000,[],false,true,3])", 0, "2 2 2 . . . .", "struct Compact with 7 elements"},
      {"host:setLoopDecisions", R"(["p","best",null,{},"ada"])", 0, "0 1 4 4 4",
       "struct SetLoopDecisions with 5 elements"},
      {"host:setMachine", R"([16000,4000,90000,"idle","now"])", 0, "4 4 4 4 4", "struct Machine with 5 elements"},
      {"host:reportCheck", R"(["p",null,null,"lint","clean",[],"now"])", 0, "0 3 3 3 4 6 6",
       "struct ReportedCheck with 7 elements"},
      {"host:reportSignal", R"(["p","queue",3,"now","probe"])", 0, "0 1 2 3 .", "struct LiveSignal with 5 elements"},
      {"host:reportContract", R"(["c","stub","now","app"])", 0, "0 1 2 .", "struct ContractReport with 4 elements"},
      // Records nested in host calls.
      {"AskSetting", R"(["spend","asksYou"])", 0, "0 1", "struct AskSetting with 2 elements"},
      {"MoneyLimit", R"([500,"EUR"])", 0, "0 1", "struct MoneyLimit with 2 elements"},
      {"Advanced", R"(["m","high"])", 0, ". .", ""},
      {"ReceivedFile", R"(["a.png","design"])", 0, "0 .", "struct ReceivedFile with 2 elements"},
      {"RenderedView", R"(["home","empty","shot.png"])", 0, "0 1 2", "struct RenderedView with 3 elements"},
      {"ReleaseRecord",
       R"(["r1","added","T",[],{},[],{"room":"b","point":"p"},[],{"version":"1","at":"now","commit":"c"},{}])", 0,
       "0 1 2 3 6 6 6 8 8 .", "struct ReleaseRecord with 10 elements"},
      {"ReleaseWhy", R"(["i","r","d"])", 0, ". . .", ""},
      {"ReleaseEvidence", R"(["test","clip.mp4",true,"ci"])", 0, "0 1 2 3", "struct ReleaseEvidence with 4 elements"},
      {"ShowMe", R"(["build","p"])", 0, "0 1", "struct ShowMe with 2 elements"},
      {"Shipped", R"(["1.0","now","c"])", 0, "0 1 2", "struct Shipped with 3 elements"},
      {"Credit", R"(["ada",true])", 0, ". .", ""},
      {"Caller", R"(["s1",null,null])", 0, "0 1 2", "struct Caller with 3 elements"},
      {"RailScope", R"(["space","p","build"])", 1, "0 1", "struct variant RailScope::Space with 2 elements", true},
      {"Answerer", R"(["ownKey","openai"])", 1, "0", "struct variant Answerer::OwnKey with 1 element", true},
      // Door tool inputs.
      {"tool:read_record", R"([["plan"],null,null])", 0, "0 1 2", "struct ReadRecord with 3 elements"},
      {"tool:read_findings", R"(["p",null,null])", 0, "0 1 2", "struct ReadFindings with 3 elements"},
      {"tool:ask_person", R"(["q",null,null,[],"s",null,[],null,null,null,null,[],[]])", 0, "0 4 4 4 4 6 6 7 8 9 . . .",
       "struct AskPerson with 13 elements"},
      {"tool:start_agent", R"(["designer","p",null,null,"w"])", 0, "0 1 2 3 4", "struct StartAgent with 5 elements"},
      {"tool:delegate", R"(["h","designer","t"])", 0, "0 1 2", "struct Delegate with 3 elements"},
      {"tool:stop_agent", R"(["a1","idle"])", 0, "0 1", "struct StopAgent with 2 elements"},
      {"tool:request_landing", R"(["p",[]])", 0, "0 1", "struct RequestLanding with 2 elements"},
      {"tool:record_grant", R"(["w","m","c","p",null])", 0, "0 1 2 3 4", "struct RecordGrant with 5 elements"},
      {"tool:record_decision", R"(["w","m","a","p",null,null])", 0, "0 1 2 3 4 5",
       "struct RecordDecision with 6 elements"},
      {"tool:record_supersession", R"(["s","w","m","p",null])", 0, "0 1 2 3 4",
       "struct RecordSupersession with 5 elements"},
      {"tool:send_to_agent", R"(["a1","x",null,null,null])", 0, "0 1 2 . .", "struct SendToAgent with 5 elements"},
      {"tool:report_panel", R"([{"entries":[],"synthesis":[]}])", 0, "0", "struct ReportPanel with 1 element"},
      {"tool:report_review", R"([[]])", 0, "0", "struct ReportReview with 1 element"},
      {"tool:open_question", R"(["q","s","d",[],[],null,[],null,null])", 0, "0 1 2 . . . . . .",
       "struct AskOpen with 9 elements"},
      {"tool:wait_on_contract", R"(["p","i","c","stub",null])", 0, "0 1 2 3 .",
       "struct WaitOnContract with 5 elements"},
      {"tool:send_to_orchestrator", R"(["main","x",null,null])", 0, "0 1 . .",
       "struct SendToOrchestrator with 4 elements"},
      {"tool:report_contract", R"(["c","served",null])", 0, "0 1 .", "struct ReportContract with 3 elements"},
      {"tool:record_observation", R"(["w","","s","m",null,null,null])", 0, "0 3 3 3 . . .",
       "struct RecordObservation with 7 elements"},
      {"tool:resource_holds", R"(["r","h",null])", 0, "0 1 .", "struct ResourceHolds with 3 elements"},
      {"tool:resource_released", R"(["r",null])", 0, "0 .", "struct ResourceReleased with 2 elements"},
      {"tool:wait_for_resource", R"(["r"])", 0, "0", "struct WaitForResource with 1 element"},
      {"tool:break_hold", R"(["r","why"])", 0, "0 1", "struct BreakHold with 2 elements"},
      {"tool:report",
       R"(["working",{"unknown":"t"},{"known":"b"},{"unknown":"c"},{"unknown":"p"},{"unknown":{"why":"w"}},[],[],[],null,null,false,"l"])",
       0, "0 1 2 3 4 5 12 12 12 12 12 12 12", "struct HelperReport with 13 elements"},
      {"tool:talk_status", R"(["main"])", 0, ".", ""},
      {"tool:add_task", R"(["p","w","y",[],{"kind":"theLoopChooses"},null,null])", 0, "0 1 2 4 4 . .",
       "struct AddTask with 7 elements"},
      {"tool:helper_prose", R"(["a1","m1",3])", 0, "0 1 .", "struct HelperProse with 3 elements"},
      // Records nested in door tool inputs.
      {"CardOption", R"(["id","label",null])", 0, "0 1 2", "struct CardOption with 3 elements"},
      {"GuidedWording", R"(["line","means"])", 0, "0 .", "struct GuidedWording with 2 elements"},
      {"DirectWording", R"(["line"])", 0, "0", "struct DirectWording with 1 element"},
      {"Basis", R"(["decision","D-4","words"])", 0, "0 1 2", "struct Basis with 3 elements"},
      {"OnBehalf", R"(["c",[],"a"])", 0, "0 2 2", "struct OnBehalf with 3 elements"},
      {"PanelReport", R"([null,[],[]])", 0, "0 1 2", "struct PanelReport with 3 elements"},
      {"PanelSource", R"(["a","2025-05-01"])", 0, "0 1", "struct PanelSource with 2 elements"},
      {"PanelChange", R"(["c","w",[],null])", 0, "0 1 3 3", "struct PanelChange with 4 elements"},
      {"PanelConflict", R"([["a"],null,null])", 0, "0 1 2", "struct PanelConflict with 3 elements"},
      {"Finding", R"(["a","c","note",null,"s",[]])", 0, "0 1 2 3 4 .", "struct Finding with 6 elements"},
      {"ReportTask", R"(["t",false])", 0, "0 .", "struct ReportTask with 2 elements"},
      {"Also", R"([null,"main",null])", 0, "1 1 .", "struct Also with 3 elements"},
      {"Blocking", R"(["q",false,"p"])", 0, "0 2 2", "struct Blocking with 3 elements"},
      {"ResourceShape", R"(["w",1,"u",true,"e",2])", 0, ". . . . . .", ""},
      {"Quiet", R"(["s","m",60])", 0, "0 1 .", "struct Quiet with 3 elements"},
      {"RouteChoice", R"(["newHelper","builder","web"])", 1, "0 .",
       "struct variant RouteChoice::NewHelper with 2 elements", true},
      {"UpReport", R"(["question","Which port?","8080"])", 1, "0 1",
       "struct variant UpReport::Question with 2 elements", true},
      {"Evidence", R"(["measurement","build time"])", 1, "0", "struct variant Evidence::Measurement with 1 element",
       true},
      {"PanelArtefact", R"(["file","notes.md"])", 1, "0", "struct variant PanelArtefact::File with 1 element", true},
  };
  for (const Lengths& row : table) {
    // Gives nothing for an unknown tool or type name, which ends the whole test here. A "host:"
    // entry gets a reader without its kind being looked up, so a misspelt kind shows only in the
    // checks further down.
    auto reader = records_testing::entry_reader(row.entry);
    ASSERT_TRUE(reader) << row.entry;
    auto full = json::parse(row.full);
    ASSERT_TRUE(full) << row.entry;
    // A view into the parsed document, so `full` has to outlive every use of `items` in this row.
    auto items = full->root().elements();
    std::vector<std::string> counts;
    std::istringstream words{std::string(row.counts)};
    for (std::string w; words >> w;) counts.push_back(w);
    // Length without the tag: RouteChoice lists three elements with head 1, so it has 2 fields.
    const std::size_t fields = items.size() - row.head;
    // Guards the unchecked `counts[n]` below: a row needs exactly one word for each length from 0
    // to `fields - 1`.
    ASSERT_EQ(counts.size(), fields) << row.entry;

    // Short arrays must give the same result on both roads; only the text for an array that is too
    // long depends on the road.
    for (Way way : {Way::value, Way::content}) {
      const char* road = way == Way::value ? "value" : "content";
      // Stops one short of the complete array, which is read on its own after the loop.
      for (std::size_t n = 0; n < fields; ++n) {
        Outcome got = (*reader)(array_of(items.first(row.head + n)), way);
        if (counts[n] == ".") {
          EXPECT_TRUE(got.ok) << row.entry << " with " << n << " (" << road << "): " << got.text;
        } else {
          // After a successful read `text` holds the record's JSON, so an array that is read when
          // it should be refused fails this comparison too.
          EXPECT_EQ(got.text, "invalid length " + counts[n] + ", expected " + std::string(row.expecting))
              << row.entry << " with " << n << " (" << road << ")";
        }
      }
      Outcome whole = (*reader)(row.full, way);
      EXPECT_TRUE(whole.ok) << row.entry << " (" << road << "): " << whole.text;

      std::string longer(row.full);
      // Puts the extra element before the closing bracket, turning `["r"]` into `["r",1]`. This
      // relies on `full` ending in "]" with nothing after it and holding at least one element.
      longer.insert(longer.size() - 1, ",1");
      // Quiet has 3 fields, so four elements give "invalid length 4, expected fewer elements in
      // array" on the value road and "invalid length 4, expected 3 elements in sequence" on the
      // content road. RouteChoice with one extra gives "invalid length 3, expected 2 elements in
      // sequence" on both, its tag not being counted.
      std::string too_many =
          "invalid length " + std::to_string(fields + 1) + ", expected " +
          (way == Way::content || row.sequence_on_both_roads ? elements(fields) + " in sequence"
                                                             : std::string("fewer elements in array"));
      EXPECT_EQ((*reader)(longer, way).text, too_many) << row.entry << " (" << road << ")";
    }
  }
}

}  // namespace
}  // namespace morvik::ide
