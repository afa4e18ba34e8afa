/*
 * Checks the event log from the outside: what a line reads as, what stays in memory, which files
 * lie in the folder and what the log's problem says. Tests that need files make them in a
 * temporary folder of their own, then record into an `EventLog` or hand the path to
 * `open_event_log`. Events are told apart by their `at`, so a list of times shows which were kept
 * and in what order. Lines and size limits are mostly built with `serialize_event`, so they follow
 * the written form if it changes.
 */
#include "ide/events/event_log.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <initializer_list>
#include <limits>
#include <string_view>

#include "common/json/read.hpp"
#include "ide/events/event_log_files.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Only `at` has to be given, and the optional members stay absent, so the written line is as short
// as a record's can be with this kind and summary.
Event event_at(std::uint64_t at, std::string kind = "noted", std::string summary = "s") {
  Event e;
  e.at = at;
  e.kind = std::move(kind);
  e.summary = std::move(summary);
  return e;
}

// The record's codec's reading of a line, with a time the log cannot keep refused as the log refuses
// it: what every road of deserialize_event must give.
std::expected<Event, std::string> codec_reading(std::string_view line) {
  // The codec takes any unsigned 64-bit time, so the upper limit is applied afterwards. The
  // wording has to match the log's exactly, since the tests compare the error texts as well as the
  // events.
  auto event = json::read_text<Event>(line);
  if (event && event->at > k_latest_event_time)
    return std::unexpected("invalid value: integer `" + std::to_string(event->at) +
                           "`, expected a time before the year 10000");
  return event;
}

// Counts line feeds, so a last line without one is not counted; that also makes it a check that
// each recorded line was ended.
std::size_t line_count(const stdfs::path& file) {
  const std::string text = read_file(file);
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(EventLog, LinesKeepTheFixedMemberOrderAndReadBack) {
  EXPECT_EQ(serialize_event(event_at(7, "asked", "Q")), R"({"at":7,"kind":"asked","summary":"Q"})");

  Event full = event_at(1, "acted", "done \"x\"");
  full.project = "Shop";
  full.repository = "/src/shop";
  full.session = "s-1";
  // An empty text is a value and not an absence: the label is expected in the line as "", where an
  // unset one would be left out.
  full.label = "";
  full.by = "Ana";
  // Spaced on purpose: the payload is written compact, with its members still in the order given,
  // b before a. The event read back therefore differs from `full` in its payload text, which is
  // why the two are compared member by member.
  full.payload = R"({ "b": [1, 2],  "a": null })";
  const auto line = serialize_event(full);
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, R"({"at":1,"kind":"acted","project":"Shop","repository":"/src/shop","session":"s-1","label":"",)"
                   R"("by":"Ana","summary":"done \"x\"","payload":{"b":[1,2],"a":null}})");
  auto back = deserialize_event(*line);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->payload, R"({"b":[1,2],"a":null})");
  EXPECT_EQ(back->project, full.project);

  // A payload that is not JSON cannot be written: the whole event is dropped, memory included.
  TempDir dir;
  EventLog log(dir / "events.jsonl");
  Event broken = event_at(1);
  broken.payload = "{not json";
  // The event has no line to write, so `record` gives it up before anything else happens: the file
  // is not even created.
  log.record(broken);
  EXPECT_TRUE(log.recent().empty());
  EXPECT_FALSE(stdfs::exists(dir / "events.jsonl"));
}

TEST(EventLog, LinesReadByTheRecordsRules) {
  // One table serves three readers: `reads` is what `deserialize_event` and `event_line_readable`
  // must both answer, and the codec must agree with the first down to the error text.
  struct Case {
    std::string_view line;
    bool reads;
  };
  for (
      const Case& c : std::initializer_list<Case>{
          {R"({"at":18446744073709551615,"kind":"k","summary":"s"})", false},
          {R"({"at":253402300799,"kind":"k","summary":"s"})", true},
          {R"({"at":253402300800,"kind":"k","summary":"s"})", false},
          {R"({"summary":"s","kind":"k","at":0,"other":[1,{"x":2}]})", true},
          {R"({"at":1,"kind":"k","summary":"s","project":null,"payload":null})", true},
          {R"({"at":1,"kind":"k","summary":"s"}   )", true},
          {R"({"at":18446744073709551616,"kind":"k","summary":"s"})", false},
          {R"({"at":-5,"kind":"k","summary":"s"})", false},
          {R"({"at":1.5,"kind":"k","summary":"s"})", false},
          {R"({"at":1e2,"kind":"k","summary":"s"})", false},
          {R"({"at":"5","kind":"k","summary":"s"})", false},
          {R"({"at":1,"kind":"k"})", false},
          {R"({"at":1,"kind":null,"summary":"s"})", false},
          {R"({"at":1,"kind":"k","kind":"k","summary":"s"})", false},
          {R"({"at":1,"kind":"k","summary":"s","by":3})", false},
          {R"({"at":1,"kind":"k","summary":"s"} x)", false},
          {R"([1,"k"])", false},
          {R"({"kind":"k","at":1,"summary":"s\u00e9\n","session":"a\"b","by":null})", true},
          {R"({ "at" : 1 , "kind":"k","summary":"s","payload": { "z" : [1.50, -0, "\/"] } })", true},
          {R"({"at":1,"kind":"k","summary":"s","payload":"text"})", true},
          {R"({"at":1,"kind":"k","summary":"s","payload":{"r":0.50,"s":[-1.10,0.5,2]}})", true},
          {R"({"at":1,"kind":"k","summary":"s","payload":{"r":0.50,"s":"\u0041"}})", true},
          {R"({"at":1,"kind":"k","summary":"s","payload":0.250})", true},
          {R"({"at":1,"kind":"k","summary":"s","payload":{"r":1.5e3}})", true},
          {R"({"at":1,"kind":"k","summary":"s","payload":[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]})",
           true},
          {R"({"at":1,"kind":"k","repository":"C:\\work\\a\/b","summary":"\"q\" \b\f\n\r\t"})", true},
          {R"({"at":1234567890123456789,"kind":"k","summary":"s"})", false},
          {R"({"at":12345678901234567890,"kind":"k","summary":"s"})", false},
          {R"({"at":1,"kind":"k","summary":"s","payload":{"a":1,"a":2}})", true},
          {R"({"at":1,"kind":"k","summary":"s","payload":{"a":1)", false},
          {R"({"at":1,"kind":"k","summary":"s","label":"x","label":null})", false},
          {R"({"at":1,"kind":"k","summary":"s","repository":false})", false},
          {R"({"at":1,"kind":"k","summary":7})", false},
          {R"({"at":1,"summary":"s"})", false},
          {R"("k")", false},
          {R"({"at":1,"kind":"k","summary":"s","x":1,"x":2,"payload":[{}]})", true},
          {R"({"\u0061t":1,"kind":"k","summary":"s"})", true},
          {R"({"at":1,"kind":"k","summary":"s","At":"x","payload":"p"})", true},
          {R"({"at":1,"kind":"k","summary":"s","label":"\ud83d\ude00"})", true},
          {R"({"at":-0,"kind":"k","summary":"s"})", false},
          {R"({"at":null,"kind":"k","summary":"s"})", false},
          {R"({"at":true,"kind":"k","summary":"s"})", false},
          {R"({"at":1,"\u0061t":1,"kind":"k","summary":"s"})", false},
          {R"({"at":1,"kind":"k","summary":null})", false},
          {R"({"at":1,"kind":["k"],"summary":"s"})", false},
          {R"({"kind":"k","summary":"s"})", false},
          {R"({"at":1,"summary":"s"})", false},
          {R"({"at":1,"kind":"k","summary":"s","project":{}})", false},
          {R"({"at":1,"kind":"k","summary":"s","repository":false})", false},
          {R"({"at":1,"kind":"k","summary":"s","session":1})", false},
          {R"({"at":1,"kind":"k","summary":"s","label":[]})", false},
          {R"({"at":1,"kind":"k","summary":"s","project":null,"project":"p"})", false},
          {R"({"at":1,"kind":"k","summary":"s","payload":null,"payload":1})", false},
          {R"({"at":1,"kind":"k","summary":"s","payload":{"a":})", false},
          {R"({"at":1,"kind":"k","summary":"s","payload":1)", false},
          {R"({"at":1,"kind":"k","summary":"s",})", false},
          {R"({"at":1,"kind":"k","summary":"\x"})", false},
          {R"({"at":1,"kind":"k","summary":"s"}{})", false},
          {R"({"at":01,"kind":"k","summary":"s"})", false},
          {"{\"at\":1,\"kind\":\"k\tk\",\"summary\":\"s\"}", false},
          {R"("a line")", false},
          {"null", false},
          {"7", false},
          {"{}", false},
      }) {
    auto event = deserialize_event(c.line);
    EXPECT_EQ(event.has_value(), c.reads) << c.line << (event ? "" : " " + event.error());
    // The record's codec reads each line to the same event, or refuses it in the same words; a
    // time the log cannot keep, which the codec takes, is refused after it.
    EXPECT_EQ(event, codec_reading(c.line)) << c.line;
    // The check start-up makes of older lines agrees with the reading on every kind of line.
    EXPECT_EQ(event_line_readable(c.line), c.reads) << c.line;
  }
  // And on every line one byte away from a full one, or from one with escapes, text beyond ASCII,
  // long texts, a nested payload, fractions spelled longer than the writer spells them and a key of
  // its own: each byte dropped or replaced by one that matters to JSON, read as the codec reads it.
  for (const std::string_view full : {
           R"({"at":12,"kind":"k","project":"p","repository":null,"session":"s","label":"l",)"
           R"("by":"b","summary":"s","payload":{"z":[1,-2.5e3,true,null,"x"]}})",
           "{\"at\":1760000000,\"kind\":\"asked\",\"repository\":\"c:\\\\work\\\\shop-api\",\"summary\":\"land "
           "the \\\"caf\xC3\xA9\\\" branch \\u00e9 now\",\"by\":null,\"payload\":{\"files\":[\"a\",\"b\"],"
           "\"n\":-3,\"f\":0.5,\"ok\":false,\"e\":{}},\"other\":[[]]}",
           "{\"at\":1760000000,\"kind\":\"asked\",\"repository\":\"c:\\\\work\\\\shop-api\",\"summary\":\"land "
           "the \\\"caf\xC3\xA9\\\" branch\",\"payload\":{\"files\":[\"a\",\"b\"],\"f\":0.50,\"g\":-1.25}}",
       }) {
    // The unchanged line has to read, or the changes below would all start from a line that is
    // refused anyway and would test little.
    ASSERT_TRUE(deserialize_event(full)) << full;
    for (std::size_t at = 0; at < full.size(); ++at) {
      std::string dropped(full);
      dropped.erase(at, 1);
      const auto read = deserialize_event(dropped);
      EXPECT_EQ(event_line_readable(dropped), read.has_value()) << dropped;
      EXPECT_EQ(read, codec_reading(dropped)) << dropped;
      // Twenty replacements and one removal at each position. The last byte, 0xC3, opens a
      // two-byte character and so is mostly broken UTF-8 where it lands. Some changed lines still
      // read, for instance with another letter inside a text, so no answer is fixed here: the
      // readers only have to agree.
      for (const char c : std::string_view("{}[]\":,\\0-1.entul x\xC3")) {
        std::string changed(full);
        changed[at] = c;
        const auto event = deserialize_event(changed);
        EXPECT_EQ(event_line_readable(changed), event.has_value()) << changed;
        EXPECT_EQ(event, codec_reading(changed)) << changed;
      }
    }
  }
  auto bare = deserialize_event(R"({"at":1,"kind":"k","summary":"s","project":null,"payload":null})");
  // Null for an optional member leaves it absent, so the event equals one for which project and
  // payload were never set.
  EXPECT_EQ(*bare, event_at(1, "k", "s"));
  // Whatever reads is written back as the record's one line, and reads back the same.
  for (std::string_view line :
       {R"({"at":1,"kind":"k","project":"p","repository":"r","session":"s","label":"l","by":"b",)"
        R"("summary":"s","payload":{"z":1,"a":[true,null,"x"]}})",
        R"({"at":0,"kind":"","summary":""})"}) {
    // Gives the same text back only because these lines are already compact and in the record's
    // order. The second shows that time 0 and empty texts are values that survive the round trip.
    auto event = deserialize_event(line);
    ASSERT_TRUE(event) << event.error();
    EXPECT_EQ(serialize_event(*event), line);
  }
}

TEST(EventLog, BuildersTrimOrKeepWhoActed) {
  // The same input goes through both builders: `trimmed` is what `event_with_by` must set,
  // `untrimmed` what `event_with_by_if_set` must. They differ only in the spaces kept round a
  // name; blank input sets nothing in either.
  struct Row {
    std::string_view who;
    std::optional<std::string> trimmed;
    std::optional<std::string> untrimmed;
  };
  for (const Row& row : std::initializer_list<Row>{
           {"  Ana  ", "Ana", "  Ana  "}, {"   ", std::nullopt, std::nullopt}, {"", std::nullopt, std::nullopt}}) {
    EXPECT_EQ(event_with_by(Event{}, row.who).by, row.trimmed) << row.who;
    EXPECT_EQ(event_with_by_if_set(Event{}, row.who).by, row.untrimmed) << row.who;
  }
  Event kept = event_with_by(Event{}, "Bo");
  // A blank name does not clear one that was set earlier.
  EXPECT_EQ(event_with_by(kept, " ").by, "Bo");
}

TEST(EventLog, MemoryKeepsTheNewestAndSubscribersHearTheirKinds) {
  TempDir dir;
  EventLog log(dir / "events.jsonl");
  std::vector<std::string> answered;
  std::size_t every = 0;
  // Ids count up from 1 in the order of subscribing, whatever kinds are asked for.
  EXPECT_EQ(log.subscribe({"answered"}, [&](const Event& e) { answered.push_back(e.summary); }), 1u);
  EXPECT_EQ(log.subscribe({}, [&](const Event&) { ++every; }), 2u);
  // A subscriber may record an event itself: no lock of the log is held while it runs.
  log.subscribe({"asked"}, [&](const Event& e) { record_event(log, event_at(e.at, "answered", "reply")); });

  // 5001 events here, one "asked" and the "answered" that its subscriber records make 5003. The
  // answer is of another kind than the question, so the subscriber does not call itself again.
  for (std::uint64_t i = 0; i < 5001; ++i) log.record(event_at(i));
  log.record(event_at(9000, "asked"));
  const std::vector<Event> kept = log.recent();
  ASSERT_EQ(kept.size(), EventLog::k_kept_in_memory);
  // Three more than the 5000 places, so times 0, 1 and 2 have left.
  EXPECT_EQ(kept.front().at, 3u);  // 5003 recorded in all
  EXPECT_EQ(answered, std::vector<std::string>{"reply"});
  EXPECT_EQ(every, 5003u);
  EXPECT_EQ(line_count(dir / "events.jsonl"), 5003u);
  // The time 5000 itself counts, and both the question and its reply carry 9000, which makes
  // three.
  EXPECT_EQ(events_since(log, 5000).size(), 3u);
  EXPECT_FALSE(log.problem());
}

TEST(EventLog, LargeEventsLeaveTheMemoryPastItsBytesButTheNewestStays) {
  TempDir dir;
  // Both limits are 1 GiB so that the file is not renamed away: with the default 4 MiB it would be
  // after a few of these events, and the line count at the end would no longer cover them all.
  EventLog log(dir / "events.jsonl", {.file_bytes = 1u << 30, .total_bytes = 1u << 30});
  const auto large = [](std::uint64_t at, std::size_t bytes) {
    Event e = event_at(at);
    e.summary = std::string(bytes, 'x');
    return e;
  };
  constexpr std::size_t k_mib = std::size_t{1} << 20;
  for (std::uint64_t i = 0; i < 40; ++i) log.record(large(i, k_mib));
  std::vector<Event> kept = log.recent();
  std::size_t bytes = 0;
  for (const Event& e : kept) bytes += event_bytes(e);
  // Each event takes its 1 MiB summary and a little more, so 32 of them pass the 32 MiB limit and
  // at most 31 fit. The lower bound of 30 leaves some room for what else is counted, while still
  // showing that no more is dropped than needed.
  EXPECT_LE(bytes, EventLog::k_kept_bytes_in_memory);
  EXPECT_GE(kept.size(), 30u);
  EXPECT_EQ(kept.back().at, 39u);
  // Each event recorded is either held or counted as fallen out. The numbering of positions rests
  // on this sum, as the next check shows.
  EXPECT_EQ(log.fell_out() + kept.size(), 40u);
  EXPECT_EQ(log.since_position(0).next, 40u) << "the events that left are counted";

  // One event past the whole limit is still held, alone.
  log.record(large(40, EventLog::k_kept_bytes_in_memory + 1));
  kept = log.recent();
  // Making room for it pushes out all the others, and it stays although it is over the limit by
  // itself, since the newest event is not dropped.
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept.front().at, 40u);
  log.record(event_at(41));
  EXPECT_EQ(log.recent().size(), 1u) << "the large one leaves once a newer one comes";
  // 40 large events, the oversized one and the small one after it.
  EXPECT_EQ(line_count(dir / "events.jsonl"), 42u) << "the file keeps every one";
}

TEST(EventLog, AFailedWriteBecomesTheProblemAndTheEventIsStillKept) {
  TempDir dir;
  // A regular file stands where the log's folder should be, so the write fails for any user, which
  // taking away permissions would not ensure for one with full rights.
  write_file(dir / "data", "a file where the folder should be");
  EventLog log(dir / "data" / "events.jsonl");
  std::size_t heard = 0;
  log.subscribe({}, [&](const Event&) { ++heard; });
  log.record(event_at(5));
  // The event is held and the subscriber called although no line was written; neither may depend
  // on the file.
  ASSERT_EQ(log.recent().size(), 1u);
  EXPECT_EQ(heard, 1u);
  ASSERT_TRUE(log.problem());
  // Only the two ends are compared, because the words in the brackets come from the system.
  EXPECT_TRUE(log.problem()->starts_with((dir / "data" / "events.jsonl").string() + " could not be written ("))
      << *log.problem();
  EXPECT_TRUE(log.problem()->ends_with("); what happened is shown this run only.")) << *log.problem();
}

TEST(EventLog, AFullFileIsRenamedForItsFirstEventBeforeTheLineThatWouldPassTheLimit) {
  TempDir dir;
  const stdfs::path file = dir / "events.jsonl";
  // 2025-12-15 23:02:17 UTC.
  constexpr std::uint64_t first = 1765839737;
  const std::string line = *serialize_event(event_at(first));
  // Room for exactly two lines with their line feeds. Reaching the limit is allowed; only a line
  // that would pass it makes the file be renamed.
  const std::uint64_t limit = 2 * (line.size() + 1);
  EventLog log(file, {.file_bytes = limit, .total_bytes = 1 << 20});
  log.record(event_at(first));
  log.record(event_at(first));  // exactly at the limit: stays
  EXPECT_EQ(line_count(file), 2u);
  // The third line would pass the limit, so the two before it go to the dated file and this one
  // starts a new current file.
  log.record(event_at(first));
  EXPECT_EQ(line_count(file), 1u);
  EXPECT_EQ(line_count(dir / "events-2025-12-15-230217.jsonl"), 2u);
  log.record(event_at(first));
  // The current file was full again with the fourth line. Its first event has the same second as
  // before and the plain name is taken, so the fifth line sends it to the name ending in -2.
  log.record(event_at(first));
  EXPECT_TRUE(stdfs::exists(dir / "events-2025-12-15-230217-2.jsonl"));
  // The plain name counts as number 1 and so comes before -2, which keeps the older file first.
  EXPECT_EQ(event_log_files(file), (std::vector<stdfs::path>{dir / "events-2025-12-15-230217.jsonl",
                                                             dir / "events-2025-12-15-230217-2.jsonl"}));

  // An empty current file takes a first line longer than the limit.
  TempDir other;
  // Four bytes are fewer than any event's line. With nothing in the current file there is nothing
  // to rename, so the line is written all the same and the log does not rename for ever.
  EventLog small(other / "events.jsonl", {.file_bytes = 4, .total_bytes = 1 << 20});
  small.record(event_at(1));
  EXPECT_EQ(line_count(other / "events.jsonl"), 1u);
}

TEST(EventLogFiles, RotatedNamesAreRecognisedByKeyAndNumber) {
  struct Row {
    std::string_view name;
    // None means that the name is not taken for a rotated file at all, which differs from the
    // number 0 of a name ending in -0.
    std::optional<std::uint32_t> number;
  };
  // The numbers run up to 4294967295, the largest in 32 bits; one more is refused and not wrapped
  // round. A dash after the key needs at least one digit behind it, with or without the plus sign.
  for (const Row& row : std::initializer_list<Row>{
           {"events-2025-12-15-230217.jsonl", 1},
           {"events-2025-12-15-230217-0.jsonl", 0},
           {"events-2025-12-15-230217-+5.jsonl", 5},
           {"events-2025-12-15-230217-4294967295.jsonl", 4294967295u},
           {"events-2025-12-15-230217-4294967296.jsonl", std::nullopt},
           {"events-2025-12-15-230217-.jsonl", std::nullopt},
           {"events-2025-12-15-230217-+.jsonl", std::nullopt},
           {"events-2025-12-15-230217-a.jsonl", std::nullopt},
           {"events-2025-12-15-230217-2.json", std::nullopt},
           {"events-2025-12-15_230217.jsonl", std::nullopt},
           {"other-2025-12-15-230217.jsonl", std::nullopt},
       }) {
    auto parsed = parse_rotated_log_name("events", row.name);
    // Reduces the parsed pair to its number, so that one comparison covers both a refused name and
    // a wrong number.
    EXPECT_EQ(parsed ? std::optional(parsed->second) : std::nullopt, row.number) << row.name;
    if (parsed) {
      EXPECT_EQ(parsed->first, "2025-12-15-230217");
    }
  }
  // The zeros matter: month, day and time are padded to a fixed width, without which the parser
  // would refuse the name.
  EXPECT_EQ(dated_log_name("events", 0), "events-1970-01-01-000000");
  EXPECT_EQ(event_log_stem("/x/events.jsonl"), "events");
}

TEST(EventLogFiles, TheFirstEventTimeIsReadFromTheStartOfTheFirstLine) {
  struct Row {
    std::string_view line;
    std::optional<std::uint64_t> at;
  };
  // The time must stand first and be written without a space after the colon, although JSON allows
  // both other forms. White space before the brace is passed over. The last row is one more than
  // 64 bits hold.
  for (const Row& row : std::initializer_list<Row>{
           {R"(  {"at":12,"kind":"x"})", 12},
           {R"({"kind":"x","at":12})", std::nullopt},
           {R"({"at":x})", std::nullopt},
           {R"({"at": 12})", std::nullopt},
           {R"({"at":18446744073709551616})", std::nullopt},
       }) {
    EXPECT_EQ(event_line_time(row.line), row.at) << row.line;
  }
}

// Only a damaged or hand-written line says an event happened after the year 9999: such a time
// reads as damaged, and no file name or day is made of it that the log cannot read back.
TEST(EventLogFiles, ATimePastTheYear9999ReadsAsDamagedAndNamesNothing) {
  // The first second that is too late, and the largest number the type holds, in case a
  // calculation with it wraps round.
  for (const std::uint64_t at : {k_latest_event_time + 1, std::numeric_limits<std::uint64_t>::max()}) {
    SCOPED_TRACE(at);
    const std::string line = R"({"at":)" + std::to_string(at) + R"(,"kind":"noted","summary":"s"})";
    const std::string spaced = R"({ "at" : )" + std::to_string(at) + R"(, "kind": "noted", "summary": "s" })";
    for (const std::string& text : {line, spaced}) {
      EXPECT_FALSE(deserialize_event(text)) << text;
      EXPECT_FALSE(event_line_readable(text)) << text;
    }
    // Only the compact line is asked: the spaced one gives none whatever its time, because of the
    // space after its brace.
    EXPECT_EQ(event_line_time(line), std::nullopt);

    // A full file that begins with it is renamed for the time it is renamed at, and found again.
    TempDir dir;
    const stdfs::path file = dir / "events.jsonl";
    write_file(file, line + "\n");
    // The limit equals the size of the file as written, so it is full and the next event, however
    // short, has it renamed.
    EventLog log(file, {.file_bytes = line.size() + 1, .total_bytes = 1 << 20});
    log.record(event_at(1765839737));
    const auto rotated = event_log_files(file);
    // Ends the test here if nothing was renamed, as the lines below look at the first entry.
    ASSERT_EQ(rotated.size(), 1u);
    // The name comes from the clock and cannot be foretold, so it is only checked that it reads
    // back as a rotated file's.
    EXPECT_TRUE(parse_rotated_log_name("events", rotated[0].filename().string())) << rotated[0];
    EXPECT_EQ(read_file(rotated[0]), line + "\n");
  }
  // The largest number is named as the last second of 9999 and so keeps a year of four digits.
  EXPECT_EQ(dated_log_name("events", std::numeric_limits<std::uint64_t>::max()), "events-9999-12-31-235959");
  // The limit itself is still a valid time; refusal starts one second later.
  const auto last = deserialize_event(R"({"at":253402300799,"kind":"noted","summary":"s"})");
  ASSERT_TRUE(last) << last.error();
  EXPECT_EQ(dated_log_name("events", last->at), "events-9999-12-31-235959");
}

TEST(EventLogFiles, TrimmingRemovesTheOldestUntilTheSetFits) {
  TempDir dir;
  const stdfs::path file = dir / "events.jsonl";
  // Sizes are chosen for the sums: 30, 30 and 10 bytes in the dated files and 1 in the current one
  // make 71. Trimming looks only at names and sizes, so the contents need not be events.
  write_file(dir / "events-2025-01-01-000000.jsonl", std::string(30, 'a'));
  write_file(dir / "events-2025-01-02-000000.jsonl", std::string(30, 'b'));
  write_file(dir / "events-2025-01-03-000000.jsonl", std::string(10, 'c'));
  write_file(file, std::string(1, 'd'));
  // The overflow file sorts before a dated file of the same second.
  write_file(dir / "events-earlier.jsonl", R"({"at":1735776000})"
                                           "\n");
  // 1735776000 is 2025-01-02 00:00:00 UTC, the second of the next dated file. The overflow file
  // has number 0 against that file's 1, so it takes the place between the first and second dated
  // files.
  EXPECT_EQ(event_log_files(file).at(1), dir / "events-earlier.jsonl");
  stdfs::remove(dir / "events-earlier.jsonl");

  // No answer means no problem, not that nothing was removed. 71 is over 64, so the oldest goes;
  // the 41 that remain fit, and the second file stays.
  EXPECT_FALSE(trim_event_log(file, 64));
  EXPECT_FALSE(stdfs::exists(dir / "events-2025-01-01-000000.jsonl"));
  EXPECT_TRUE(stdfs::exists(dir / "events-2025-01-02-000000.jsonl"));
  EXPECT_TRUE(stdfs::exists(file));
  // With a limit of 0 all the dated files go. The current file stays although its one byte is
  // still over the limit, and that is not reported as a problem.
  EXPECT_FALSE(trim_event_log(file, 0));
  EXPECT_EQ(event_log_files(file), std::vector<stdfs::path>{});
  EXPECT_TRUE(stdfs::exists(file));
}

// The times run on without gaps from `first`, so in the tests that start at 1 a time is also the
// event's place in the log.
std::string lines_from(std::uint64_t first, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += *serialize_event(event_at(first + i)) + "\n";
  return text;
}

std::vector<std::uint64_t> times_of(const EventLog& log) {
  std::vector<std::uint64_t> times;
  for (const Event& e : log.recent()) times.push_back(e.at);
  return times;
}

TEST(EventLog, OpeningReadsTheNewestFilesBackAndTakesTheOverflowIntoTheSeries) {
  TempDir dir;
  const stdfs::path file = dir / "events.jsonl";
  // Older than the overflow file, which becomes the newest dated file once it is renamed. Only the
  // newest one is read back, so time 1 must be missing from memory below.
  write_file(dir / "events-2020-01-01-000000.jsonl", *serialize_event(event_at(1)) + "\n");
  write_file(dir / "events-earlier.jsonl", *serialize_event(event_at(1767225600)) + "\n");  // 2026-01-01
  // Five lines in one text: an event ended by a carriage return and line feed, one bad line, a
  // line of white space, an empty one, and an event without a line feed at the end. Both events
  // read, and only the bad line is counted; blank lines are passed by in silence.
  const std::string current =
      *serialize_event(event_at(1767225700)) + "\r\nnot json\n  \t\n\n" + *serialize_event(event_at(1767225800));
  write_file(file, current);

  auto log = open_event_log(file);
  EXPECT_EQ(log->problem(),
            "1 line(s) of " + file.string() + " could not be read and were passed by; the file is untouched.");
  EXPECT_TRUE(stdfs::exists(dir / "events-2026-01-01-000000.jsonl"));
  EXPECT_FALSE(stdfs::exists(dir / "events-earlier.jsonl"));
  EXPECT_EQ(times_of(*log), (std::vector<std::uint64_t>{1767225600, 1767225700, 1767225800}));
  // The event in the 2020 file was not read, and what is not read does not count as fallen out.
  EXPECT_EQ(log->fell_out(), 0u);
  // Opening leaves the current file byte for byte as it was, the bad line and the carriage return
  // included.
  EXPECT_EQ(read_file(file), current);
}

TEST(EventLog, AnOverflowFileWithoutAFirstEventIsNamedForItsLastWrite) {
  TempDir dir;
  const stdfs::path earlier = dir / "events-earlier.jsonl";
  // The first line is no event, so the file has no first time. The event on the second line is not
  // used for the name, though it is read into memory.
  write_file(earlier, "not an event\n" + *serialize_event(event_at(5)) + "\n");
  const timespec times[2] = {{1765839737, 0}, {1765839737, 0}};  // 2025-12-15 23:02:17 UTC
  // Sets the time of the last write, which the new name is made from. If this failed, the name
  // would follow the moment of the test run, hence the assertion.
  ASSERT_EQ(::utimensat(AT_FDCWD, earlier.c_str(), times, 0), 0);
  auto log = open_event_log(dir / "events.jsonl");
  EXPECT_TRUE(stdfs::exists(dir / "events-2025-12-15-230217.jsonl"));
  EXPECT_EQ(times_of(*log), std::vector<std::uint64_t>{5});
  // The bad line stands in the renamed file, yet the notice names the current one, which does not
  // even exist here.
  EXPECT_EQ(log->problem(), "1 line(s) of " + (dir / "events.jsonl").string() +
                                " could not be read and were passed by; the file is untouched.");
}

TEST(EventLog, OpeningKeepsTheNewestFiveThousandAndCountsTheRest) {
  struct Case {
    std::string_view label;
    std::size_t in_archive;
    std::size_t in_file;
    std::uint64_t first_kept;
  };
  // In the first two cases 6000 events compete for 5000 places, so 1 to 1000 fall out and 1001 is
  // the first kept, whether they lie in one file or two. The third fills memory exactly and loses
  // none.
  for (const Case& c : std::initializer_list<Case>{{"one file of 6000", 0, 6000, 1001},
                                                   {"3000 archived and 3000 current", 3000, 3000, 1001},
                                                   {"exactly 5000", 2000, 3000, 1}}) {
    TempDir dir;
    const stdfs::path file = dir / "events.jsonl";
    if (c.in_archive) write_file(dir / "events-2020-01-01-000000.jsonl", lines_from(1, c.in_archive));
    // The current file carries on from the archive's last time, so the kept times form one
    // unbroken run over both files.
    write_file(file, lines_from(1 + c.in_archive, c.in_file));
    auto log = open_event_log(file);
    const std::vector<std::uint64_t> times = times_of(*log);
    ASSERT_EQ(times.size(), 5000u) << c.label;
    EXPECT_EQ(times.front(), c.first_kept) << c.label;
    EXPECT_EQ(times.back(), c.in_archive + c.in_file) << c.label;
    EXPECT_EQ(log->fell_out(), c.in_archive + c.in_file - 5000) << c.label;
    EXPECT_FALSE(log->problem()) << c.label;
    // Later events push the oldest out and are counted the same way.
    log->record(event_at(99999));
    // One more event costs the oldest its place: 1001 fallen out in the first two cases, and 1 in
    // the third, which had none before.
    EXPECT_EQ(log->fell_out(), c.in_archive + c.in_file - 4999) << c.label;
  }
}

TEST(EventLog, BadLinesInBothFilesGiveOneNoticeNamingTheCurrentFile) {
  TempDir dir;
  const stdfs::path file = dir / "events.jsonl";
  // Only the newest archive is read: the older one's bad line does not count.
  write_file(dir / "events-2019-01-01-000000.jsonl", "bad\n");
  // Two bad lines among three good ones: a negative time and a kind given twice. With the missing
  // summary in the current file that makes three; the oldest archive's line would have made it
  // four.
  write_file(dir / "events-2020-01-01-000000.jsonl", lines_from(1, 2) + "{\"at\":-1}\n" + lines_from(3, 1) +
                                                         R"({"at":4,"kind":"k","kind":"k","summary":"s"})"
                                                         "\n");
  write_file(file, lines_from(5, 1) + R"({"at":6,"kind":"k"})"
                                      "\n");
  auto log = open_event_log(file);
  EXPECT_EQ(log->problem(),
            "3 line(s) of " + file.string() + " could not be read and were passed by; the file is untouched.");
  // Time 4 is missing because its line was refused, and the good lines around the bad ones keep
  // their order.
  EXPECT_EQ(times_of(*log), (std::vector<std::uint64_t>{1, 2, 3, 5}));
}

TEST(EventLog, BadLinesOlderThanTheNewestFiveThousandAreCountedTheSameWay) {
  TempDir dir;
  const stdfs::path file = dir / "events.jsonl";
  // Three lines that fail in different ways: a negative time, a repeated key and text that is not
  // JSON. The block is used four times below, hence the 12 in the notice.
  const std::string bad = R"({"at":-1,"kind":"k","summary":"s"})"
                          "\n"
                          R"({"at":1,"kind":"k","kind":"k","summary":"s"})"
                          "\nnot json\n";
  // Bad lines among the oldest of both files, and among the newest, where a bad line does not
  // take the place of a kept event.
  write_file(dir / "events-2020-01-01-000000.jsonl", bad + lines_from(1, 3000) + bad);
  // Times 3001 to 7000 without a gap, with a bad block in the middle and one just before the last
  // event. With the archive's 3000 that is 7000 good lines, so 2001 to 7000 stay and 2000 fall
  // out.
  write_file(file, lines_from(3001, 1000) + bad + lines_from(4001, 2999) + bad + lines_from(7000, 1));
  auto log = open_event_log(file);
  EXPECT_EQ(log->problem(),
            "12 line(s) of " + file.string() + " could not be read and were passed by; the file is untouched.");
  const std::vector<std::uint64_t> times = times_of(*log);
  ASSERT_EQ(times.size(), 5000u);
  EXPECT_EQ(times.front(), 2001u);
  EXPECT_EQ(times.back(), 7000u);
  EXPECT_EQ(log->fell_out(), 2000u);

  // A long log's older lines are checked in parts at once: every line is counted once, whichever
  // part it falls in, the first and the last among them.
  TempDir long_dir;
  const stdfs::path long_file = long_dir / "events.jsonl";
  std::string text = "not json\n";
  std::size_t bad_lines = 1;
  // Of these, 135001 to 140000 are kept and the 135000 before them are only counted. A bad line
  // follows every multiple of 9973, which spreads 14 over the file, the last among the kept
  // events. One more stands right before event 135000, the last to fall out. With the first line
  // of the file that makes 16.
  for (std::uint64_t at = 1; at <= 140'000; ++at) {
    text += *serialize_event(event_at(at)) + "\n";
    // The comma joins both steps under the one condition, so the expected count grows only when a
    // bad line is added. The line is proper JSON but lacks the kind and the summary.
    if (at % 9973 == 0 || at == 134'999) text += "{\"at\":1}\n", ++bad_lines;
  }
  write_file(long_file, text);
  auto long_log = open_event_log(long_file);
  EXPECT_EQ(long_log->problem(), std::to_string(bad_lines) + " line(s) of " + long_file.string() +
                                     " could not be read and were passed by; the file is untouched.");
  EXPECT_EQ(times_of(*long_log).front(), 135'001u);
  EXPECT_EQ(long_log->fell_out(), 135'000u);
}

TEST(EventLog, AnUnreadableFileIsSetAsideBeforeAnythingIsWrittenToIt) {
  TempDir dir;
  const stdfs::path file = dir / "events.jsonl";
  // The first line is sound and only the second holds the byte 0xFF. The whole file is refused all
  // the same, so memory stays empty.
  const std::string invalid = lines_from(1, 1) + "{\"at\":2,\"kind\":\"k\xFF\",\"summary\":\"s\"}\n";
  write_file(file, invalid);
  auto log = open_event_log(file);
  EXPECT_TRUE(log->recent().empty());
  EXPECT_EQ(log->problem(), file.string() + " could not be read (stream did not contain valid UTF-8). It is kept as " +
                                file.string() + ".unreadable.");
  EXPECT_EQ(read_file(dir / "events.jsonl.unreadable"), invalid);
  log->record(event_at(3));
  // The new event begins a fresh file under the old name, while the one set aside keeps its bytes.
  EXPECT_EQ(read_file(file), lines_from(3, 1));

  // A file that cannot be moved aside either is never written to this run; its events reach memory.
  TempDir other;
  // The name has 251 characters, which fits the usual limit of 255 for one name. The 11 of
  // ".unreadable" would make it 262, so the file can be made but not moved aside.
  const stdfs::path long_name = other / (std::string(245, 'e') + ".jsonl");
  write_file(long_name, invalid);
  auto stuck = open_event_log(long_name);
  ASSERT_TRUE(stuck->problem());
  EXPECT_TRUE(stuck->problem()->ends_with("; nothing is written to it this run.")) << *stuck->problem();
  stuck->record(event_at(4));
  EXPECT_EQ(read_file(long_name), invalid);
  EXPECT_EQ(times_of(*stuck), std::vector<std::uint64_t>{4});
}

TEST(EventLog, ARotatedFileThatIsNotUtf8IsSetAsideAndTheCurrentOneStillRead) {
  // 0xC3 begins a two-byte character, and the closing quote follows where the second byte should
  // be. The two good lines before it are lost to memory with the rest of the file.
  const std::string invalid = lines_from(1, 2) + "{\"at\":3,\"kind\":\"k\",\"summary\":\"\xC3\"}\n";
  TempDir dir;
  const stdfs::path rotated = dir / "events-2020-01-01-000000.jsonl";
  const stdfs::path file = dir / "events.jsonl";
  write_file(rotated, invalid);
  write_file(file, lines_from(4, 2) + "not json\n");
  auto log = open_event_log(file);
  EXPECT_EQ(times_of(*log), (std::vector<std::uint64_t>{4, 5}));
  // Events of a file that was set aside are not counted as fallen out.
  EXPECT_EQ(log->fell_out(), 0u);
  // Two notices joined by a space, the rotated file's first. The count covers only the bad line of
  // the current file, since the refused file is not counted by lines.
  EXPECT_EQ(log->problem(), rotated.string() +
                                " could not be read (stream did not contain valid UTF-8). It is kept as " +
                                rotated.string() + ".unreadable. 1 line(s) of " + file.string() +
                                " could not be read and were passed by; the file is untouched.");
  EXPECT_EQ(read_file(dir / "events-2020-01-01-000000.jsonl.unreadable"), invalid);

  // The notices keep the files' order when the current file fails in another way.
  TempDir both;
  write_file(both / "events-2020-01-01-000000.jsonl", invalid);
  // A folder under the log's name can be neither read as a file nor written to, a failure of
  // another kind than bad UTF-8.
  stdfs::create_directories(both / "events.jsonl");
  auto failed = open_event_log(both / "events.jsonl");
  ASSERT_TRUE(failed->problem());
  EXPECT_TRUE(failed->problem()->starts_with((both / "events-2020-01-01-000000.jsonl").string() +
                                             " could not be read (stream did not contain valid UTF-8)."))
      << *failed->problem();
  // The space in front shows that this notice follows another. The search stops at the bracket, as
  // the reason inside it is not fixed by this test.
  EXPECT_NE(failed->problem()->find(" " + (both / "events.jsonl").string() + " could not be read ("), std::string::npos)
      << *failed->problem();
  EXPECT_TRUE(failed->recent().empty());
}

TEST(EventLog, ALongFileIsCheckedForUtf8ToItsLastByte) {
  // About 20 MB of lines written mostly in characters of two to four bytes, which a long file's check
  // in parts at once must never cut through; one byte that is not UTF-8 anywhere sets it aside.
  std::string summary;
  // 17 bytes each time, 12 of them in characters of several bytes. A hundred times over that is
  // 1700 bytes a line, and 12000 lines come to about 20 MB. As 17 is odd, a cut at a round offset
  // can fall anywhere within a character.
  for (int n = 0; n < 100; ++n) summary += "caf\u00e9 \u4e2d\u6587 \U0001F600";
  std::string text;
  for (std::uint64_t at = 1; at <= 12'000; ++at) text += *serialize_event(event_at(at, "noted", summary)) + "\n";
  {
    TempDir dir;
    write_file(dir / "events.jsonl", text);
    auto log = open_event_log(dir / "events.jsonl");
    // The sound text has to pass first: a check that cut a character in two would set this file
    // aside too.
    EXPECT_FALSE(log->problem()) << *log->problem();
    EXPECT_EQ(log->fell_out(), 7000u);
  }
  struct Case {
    std::string_view label;
    std::size_t at;  // where a byte of text is replaced by 0xFF; the end: a character cut short is added
  };
  // Offset 20 is the d of "noted" in the first line. The last case adds the first three bytes of a
  // four-byte character after the final line feed, so only a check that runs to the very end
  // notices it.
  for (const Case& c : std::initializer_list<Case>{
           {"in the first line", 20}, {"in the middle", text.size() / 2 + 3}, {"at the end", text.size()}}) {
    TempDir dir;
    const stdfs::path file = dir / "events.jsonl";
    std::string bad = text;
    if (c.at < bad.size())
      bad[c.at] = '\xFF';
    else
      bad += "\xF0\x9F\x98";
    write_file(file, bad);
    auto log = open_event_log(file);
    // One wrong byte costs all 12000 events, wherever it stands; the good lines before it are not
    // kept either.
    EXPECT_TRUE(log->recent().empty()) << c.label;
    EXPECT_EQ(log->problem(), file.string() +
                                  " could not be read (stream did not contain valid UTF-8). It is kept as " +
                                  file.string() + ".unreadable.")
        << c.label;
  }
}

TEST(EventLog, TheFileLimitsHoldToTheByte) {
  TempDir dir;
  const stdfs::path file = dir / "events.jsonl";
  EventLog log(file);
  const std::string line = *serialize_event(event_at(1765839737));  // 2025-12-15 23:02:17 UTC
  // A file that the next line and its line feed bring to exactly 4 MiB keeps it.
  std::string filler = line + "\n";
  // The padding is one long line of spaces. It is measured so that the file ends exactly two event
  // lines short of 4 MiB: the first line, the spaces and their line feed take up all the rest.
  filler += std::string(4'194'304 - filler.size() - 2 * (line.size() + 1) - 1, ' ') + "\n";
  write_file(file, filler);
  log.record(event_at(1765839737));
  EXPECT_EQ(stdfs::file_size(file), 4'194'304u - line.size() - 1);
  log.record(event_at(1765839737));
  // The second line fills the file to the last byte, and it still counts as within the limit.
  EXPECT_EQ(stdfs::file_size(file), 4'194'304u);
  EXPECT_FALSE(stdfs::exists(dir / "events-2025-12-15-230217.jsonl"));
  // One more byte would pass it: the file is renamed for its first event first.
  log.record(event_at(1765839737));
  // The file went away full, without the third line, which now stands alone in the new current
  // file.
  EXPECT_EQ(stdfs::file_size(dir / "events-2025-12-15-230217.jsonl"), 4'194'304u);
  EXPECT_EQ(read_file(file), line + "\n");

  // All the files together: at exactly 64 MiB nothing goes, one byte more removes the oldest.
  TempDir series;
  const stdfs::path current = series / "events.jsonl";
  const auto sized = [&](const char* name, std::uint64_t bytes) {
    write_file(series / name, "");
    // Sets the size without writing the contents, so the test need not produce 64 MiB of text.
    // That is enough, as trimming measures these files and does not read them.
    stdfs::resize_file(series / name, bytes);
  };
  constexpr std::uint64_t mib = 1 << 20;
  sized("events-2025-01-01-000000.jsonl", 30 * mib);
  sized("events-2025-01-02-000000.jsonl", 30 * mib);
  sized("events-2025-01-03-000000.jsonl", 3 * mib);
  sized("events.jsonl", mib);
  // 30, 30, 3 and 1 MiB make exactly 64, which is not over the limit, so all three dated files
  // stay.
  EXPECT_FALSE(trim_event_log(current, 64 * mib));
  EXPECT_EQ(event_log_files(current).size(), 3u);
  // The extra byte goes to the current file, which shows that its size counts in the total, though
  // an older file pays for it. Removing the first 30 MiB leaves 34 MiB and a byte, so the trimming
  // stops there.
  stdfs::resize_file(current, mib + 1);
  EXPECT_FALSE(trim_event_log(current, 64 * mib));
  EXPECT_EQ(event_log_files(current), (std::vector<stdfs::path>{series / "events-2025-01-02-000000.jsonl",
                                                                series / "events-2025-01-03-000000.jsonl"}));
}

}  // namespace
}  // namespace morvik::ide
