/*
 * Pins down the JSON reader's behaviour by comparing results, mostly exact error texts, with
 * tables of inputs. Small records, word enums and tagged unions come first, with codecs that
 * mostly are found through a `json_codec(Tag<T>)` overload. Three helpers then send an input down
 * three roads: straight from text, from a parsed tree where the last repeated key wins, and from
 * buffered content that keeps repeated keys. The tests run tables of such calls through `check`,
 * and some go on to inspect the values read, write them back or look into an unfinished document.
 * Messages are compared letter by letter, so field order, word order and type names in the codecs
 * are part of what is tested.
 */
#include "common/json/read.hpp"

#include <gtest/gtest.h>

#include <initializer_list>

namespace morvik::json {
namespace {

// ---- Records used by the tables -------------------------------------------------------------

struct Item {
  std::string name;
  std::uint32_t count = 0;
  // Absent or null both leave this empty in the object form. In the array form its element has to
  // be there, so `["a",1]` is refused while `["a",1,null]` is read.
  std::optional<std::string> note;
  std::vector<std::string> tags;
};
// The order of the `field` calls is the order of elements in the array form: name, count, note,
// tags. Being defaulted and last, `tags` may be left off the end of an array, yet the messages
// still speak of 4 elements.
const Record<Item>& json_codec(Tag<Item>) {
  // Built on the first call and kept for the life of the program, which is what makes it valid to
  // return a reference. The other codec functions here rely on the same thing.
  static const auto codec = Record<Item>("Item")
                                .field("name", &Item::name)
                                .field("count", &Item::count)
                                .field("note", &Item::note, optional)
                                .field("tags", &Item::tags, defaulted)
                                .array_form();
  return codec;
}

struct Closed {
  std::string id;
  std::string kind;
};
const Record<Closed>& json_codec(Tag<Closed>) {
  // `refuse_unknown` turns an extra key into an error that lists the known ones. There is no
  // `array_form` either, so `["a"]` is refused as a sequence instead of being read as the id.
  static const auto codec =
      Record<Closed>("Closed").field("id", &Closed::id).field("kind", &Closed::kind, defaulted).refuse_unknown();
  return codec;
}

// A required field after a defaulted one: the short-array text names the place, not the count.
struct Ask {
  std::string question;
  std::optional<std::string> guided;
  std::string suggested;
};
// `guided` may be missing but `suggested` may not, so a short array fails at index 2. For `["q"]`
// the message says length 2 although the array holds one element.
const Record<Ask>& json_codec(Tag<Ask>) {
  static const auto codec = Record<Ask>("Ask")
                                .field("question", &Ask::question)
                                .field("guided", &Ask::guided, defaulted)
                                .field("suggested", &Ask::suggested)
                                .array_form();
  return codec;
}

struct Solo {
  std::string report;
};
// A single field makes the messages use the singular, "with 1 element" and "expected 1 element in
// sequence".
const Record<Solo>& json_codec(Tag<Solo>) {
  static const auto codec = Record<Solo>("Solo").field("report", &Solo::report).array_form();
  return codec;
}

struct Numbers {
  std::uint8_t small = 0;
  std::uint64_t big = 0;
  // `signed` is a C++ keyword, so the member cannot share the name of its JSON key.
  std::int64_t signed_value = 0;
  double real = 0;
};
// All four fields are defaulted so that a row can give just the one number it is about, such as
// `{"small":256}`, without tripping over a missing field first.
const Record<Numbers>& json_codec(Tag<Numbers>) {
  static const auto codec = Record<Numbers>("Numbers")
                                .field("small", &Numbers::small, defaulted)
                                .field("big", &Numbers::big, defaulted)
                                .field("signed", &Numbers::signed_value, defaulted)
                                .field("real", &Numbers::real, defaulted);
  return codec;
}

// Three words, against two in `Side` and one in `Only`, because the list of expected words is
// phrased by its length: "one of" a list for three, "`left` or `right`" for two, and the bare word
// for one. This type also serves as a map key, where an unknown key gives the same message.
enum class Vendor { claude, codex, github };
const Words<Vendor>& json_codec(Tag<Vendor>) {
  static const Words<Vendor> codec("Vendor",
                                   {{"claude", Vendor::claude}, {"codex", Vendor::codex}, {"github", Vendor::github}});
  return codec;
}
enum class Side { left, right };
const Words<Side>& json_codec(Tag<Side>) {
  static const Words<Side> codec("Side", {{"left", Side::left}, {"right", Side::right}});
  return codec;
}
enum class Only { only };
const Words<Only>& json_codec(Tag<Only>) {
  static const Words<Only> codec("Only", {{"only", Only::only}});
  return codec;
}

// Externally tagged: a word, a word with a number, a word with fields.
struct None {};
struct Rect {
  std::uint32_t w = 0;
  std::uint32_t h = 0;
};
using Shape = std::variant<None, std::uint32_t, Rect>;
// Words are listed in messages in the order they are added here. The names given to
// `Record<Rect>::variant` do not come from the word `rect`; they appear in errors as "struct
// variant Shape::Rect".
const Union<Shape>& json_codec(Tag<Shape>) {
  static const auto codec = Union<Shape>::external("Shape").unit<None>("none").newtype<std::uint32_t>("size").fields(
      "rect", Record<Rect>::variant("Shape", "Rect").field("w", &Rect::w).field("h", &Rect::h).array_form());
  return codec;
}

// Internally tagged by `kind`.
struct Person {
  std::string name;
};
struct Measure {
  std::string what;
  std::uint64_t number = 0;
};
using Evidence = std::variant<None, Person, Measure>;
// None of the variants asks for `array_form`, and an array is still taken when the tag is its
// first element: `["measure","w",3]` reads as what = "w" and number = 3. The words also have
// indexes, 0 to 2 in this order, which buffered content accepts in place of the word.
const Union<Evidence>& json_codec(Tag<Evidence>) {
  static const auto codec =
      Union<Evidence>::internal("Evidence", "kind")
          .unit<None>("none")
          .fields("person", Record<Person>::variant("Evidence", "Person").field("name", &Person::name))
          .fields("measure", Record<Measure>::variant("Evidence", "Measure")
                                 .field("what", &Measure::what)
                                 .field("number", &Measure::number));
  return codec;
}

// Puts the union inside another object, which shows what position an error gets when it arises in
// the part read after the tag.
struct Holder {
  Evidence evidence;
  std::string label;
};
const Record<Holder>& json_codec(Tag<Holder>) {
  static const auto codec =
      Record<Holder>("Holder").field("evidence", &Holder::evidence).field("label", &Holder::label, defaulted);
  return codec;
}

// Adjacently tagged by `tool` and `input`.
struct Stop {
  std::string agent;
  std::string reason;
};
// An empty struct read as a record with no fields, unlike `Ping`, which is a unit. The record
// wants an object and ignores what is in it, so `{"anything":1}` passes and `[]` fails; the unit
// wants null or no `input` at all, so even `{}` is refused.
struct WhatsNew {};
struct Ping {};
using Call = std::variant<Stop, WhatsNew, Ping>;
// `array_form` on `Stop` lets its `input` be `["a","r"]` as well as an object. The order of the
// words sets their indexes in buffered content: 0 is `stop`, 2 is `ping`, and 3 is out of range.
const Union<Call>& json_codec(Tag<Call>) {
  static const auto codec = Union<Call>::adjacent("Call", "tool", "input")
                                .fields("stop", Record<Stop>::variant("Call", "Stop")
                                                    .field("agent", &Stop::agent)
                                                    .field("reason", &Stop::reason)
                                                    .array_form())
                                .fields("whats_new", Record<WhatsNew>::variant("Call", "WhatsNew"))
                                .unit<Ping>("ping");
  return codec;
}

using Count = std::variant<std::uint64_t, std::string>;
// `Count` is made of standard library types alone, so argument-dependent lookup on `Tag<Count>`
// would not reach a function in the unnamed namespace. The other unions name at least one type
// declared there. Hence a function with its own name, tied to the type by the specialization
// below.
const Union<Count>& count_codec() {
  static const auto codec = Union<Count>::untagged("Count").newtype<std::uint64_t>("n").newtype<std::string>("s");
  return codec;
}

}  // namespace
// An explicit specialization must stand in a namespace that encloses the template, and the unnamed
// one does not. That is why the unnamed namespace is closed before this and opened again after it.
template <>
struct Codec<Count> : CodecFrom<count_codec> {};
namespace {

// A kind plus a payload: `pause` and `resume` share one payload type, `status` carries nothing.
enum class Op { pause, resume, rename, status };
struct ProjectBy {
  std::string project;
  std::string by;
};
struct Rename {
  std::string to;
};
// `kind` and `payload` have to agree: `pause` and `resume` go with `ProjectBy`, `rename` with
// `Rename`, `status` with `std::monostate`. The payload alone cannot tell `pause` from `resume`,
// so code that needs the word must look at `kind`. The defaults form a matching pair, since a
// default-constructed variant holds its first alternative.
struct Request {
  Op kind = Op::status;
  std::variant<std::monostate, ProjectBy, Rename> payload;
};
// Gives the same fields under a different variant name, so that a wrong payload for `resume` is
// reported as `Request::Resume` and not under the name of the other word that shares the type.
Record<ProjectBy> project_by(std::string_view variant) {
  return Record<ProjectBy>::variant("Request", variant)
      .field("project", &ProjectBy::project)
      .field("by", &ProjectBy::by);
}
// No call here names an `Op`, so the words follow the order of the enum: pause, resume, rename,
// status. Keep the two in step when adding a word. Buffered content shows the numbering too, where
// `[3,null]` is read as `status`.
const Union<Request>& json_codec(Tag<Request>) {
  static const auto codec = Union<Request>::adjacent("Request", "call", "input")
                                .fields("pause", project_by("Pause"))
                                .fields("resume", project_by("Resume"))
                                .fields("rename", Record<Rename>::variant("Request", "Rename").field("to", &Rename::to))
                                .unit("status");
  return codec;
}

// Every word carries the same type: the payload is that type.
enum class Output { folder, file };
using Produced = Kinded<Output, std::string>;
// Both words carry `std::string`, so the type cannot tell them apart; as with `Request`, the calls
// follow the order of the enum, `folder` and then `file`.
const Union<Produced>& json_codec(Tag<Produced>) {
  static const auto codec =
      Union<Produced>::external("Produced").newtype<std::string>("folder").newtype<std::string>("file");
  return codec;
}

// A record that shares its object with an internally tagged part.
struct Query {
  std::string project;
  Evidence question;
};
// `project` is taken by the record itself and the remaining keys serve the flattened union, tag
// included. The keys may be mixed in any order, but an array has no keys to share out, so `["p"]`
// is refused.
const Record<Query>& json_codec(Tag<Query>) {
  static const auto codec = Record<Query>("Query").field("project", &Query::project).flatten(&Query::question);
  return codec;
}

// Two words that carry the same type: each variant's content is a struct standing for its text.
struct Open {
  std::string where;
};
struct Never {
  std::string why;
};
using Door = std::variant<Open, Never>;
// The wrapper leaves no trace in the JSON: `{"open":"top"}` holds a plain string, and a wrong type
// is reported as "expected a string" with no mention of `Open`. Having two struct types keeps the
// alternatives of `Door` distinct, so `std::get<Never>` works by type where two bare strings would
// be ambiguous.
const Newtype<Open, std::string>& json_codec(Tag<Open>) {
  static const auto codec = newtype(&Open::where);
  return codec;
}
const Newtype<Never, std::string>& json_codec(Tag<Never>) {
  static const auto codec = newtype(&Never::why);
  return codec;
}
const Union<Door>& json_codec(Tag<Door>) {
  static const auto codec = Union<Door>::external("Door").newtype<Open>("open").newtype<Never>("never");
  return codec;
}

// A value whose codec says when it is empty, so that `omit_empty` leaves it out.
struct Tally {
  std::uint32_t n = 0;
};
struct TallyCodec {
  // Reads straight into the member, so the range and the messages are those of a 32-bit unsigned
  // number. The `json::` is needed because the plain name `read` would find this member function
  // first.
  bool read(const Value& v, Reader& r, Tally& out) const { return json::read(v, r, out.n); }
  void write(Writer& w, const Tally& x) const { w.number(static_cast<std::uint64_t>(x.n)); }
  // Consulted for `omit_empty`: a tally of 0 is not written, a tally of 2 is.
  bool empty(const Tally& x) const { return x.n == 0; }
};
const TallyCodec& json_codec(Tag<Tally>) {
  static const TallyCodec codec;
  return codec;
}
struct Counted {
  Door door;
  Tally tally;
};
// `defaulted` goes together with `omit_empty`: a zero tally is left out when writing, and without
// the default the text just written could not be read back.
const Record<Counted>& json_codec(Tag<Counted>) {
  static const auto codec =
      Record<Counted>("Counted").field("door", &Counted::door).field("tally", &Counted::tally, defaulted | omit_empty);
  return codec;
}

// ---- Helpers: each runs one reader over one input and gives "ok" or the error ---------------

using Run = std::string (*)(std::string_view);

// Reads directly from the characters, so errors usually end in a line and column. What was read is
// dropped; the tables built on these helpers judge only the outcome.
template <class T>
std::string text(std::string_view input) {
  auto r = read_text<T>(input);
  return r ? "ok" : r.error();
}
// Repeated keys are folded by the parser before the reader sees them, so this road has no
// duplicate field errors, and its messages carry no position.
template <class T>
std::string value(std::string_view input) {
  auto doc = parse(input, Keys::last_wins);
  // The prefix keeps a failure of the parser apart from a refusal by the reader, so a malformed
  // input in a table cannot pass for the expected message.
  if (!doc) return "parse: " + doc.error();
  auto r = read_value<T>(doc->root());
  return r ? "ok" : r.error();
}
// Keeps repeated keys in the tree so that the reader itself meets and refuses them. This road is
// also the looser one in places: it takes a variant index for a word, and `{}` for an externally
// tagged unit.
template <class T>
std::string content(std::string_view input) {
  auto doc = parse(input, Keys::keep_repeated);
  if (!doc) return "parse: " + doc.error();
  auto r = read_content<T>(doc->root());
  return r ? "ok" : r.error();
}

struct Case {
  // Only a view, so the characters must outlive the call to `check`. Literals do, and strings
  // built at run time, like the deeply nested ones, have to be named variables in the test.
  std::string_view input;
  Run run;
  std::string_view expected;
};

// `EXPECT_EQ` lets the remaining rows run after one fails, and the input is printed because the
// failure would otherwise point at this shared line and not at the row.
void check(std::initializer_list<Case> cases) {
  for (const Case& c : cases) EXPECT_EQ(c.run(c.input), c.expected) << c.input;
}

// ---- Tables, one per family of messages -----------------------------------------------------

TEST(JsonRead, MissingFieldsAreNamedAtTheEndOfTheirObject) {
  // The column is that of the closing brace, where the absence becomes certain: `{"count": 1}` has
  // 12 characters and reports column 12. In the list, the second object spans columns 25 to 35,
  // hence 35. The same failure on a parsed tree has no position to give.
  check({
      {R"({"count": 1})", text<Item>, "missing field `name` at line 1 column 12"},
      {"{\n  \"count\": 1\n    }", text<Item>, "missing field `name` at line 3 column 5"},
      {R"({"count": 1})", value<Item>, "missing field `name`"},
      {R"({"count": 1})", content<Item>, "missing field `name`"},
      {R"([{"name":"a","count":1},{"count":1}])", text<std::vector<Item>>, "missing field `name` at line 1 column 35"},
      {R"({"name":"a"})", text<Item>, "missing field `count` at line 1 column 12"},
      // Optional and defaulted fields may be absent from the object form.
      {R"({"name":"a","count":1})", text<Item>, "ok"},
  });
}

TEST(JsonRead, RepeatedKeysAreRefusedFromTextAndContentButNotFromParsedValues) {
  // The position is the last character before the colon. In the first row the second `"name"`
  // fills columns 13 to 18, giving 18; with a space before the colon it becomes 19. The row with
  // `note` shows that a null counts as having been given, so the reader must track seen keys
  // separately from the values they left.
  check({
      {R"({"name":"a","name":"b","count":1})", text<Item>, "duplicate field `name` at line 1 column 18"},
      {R"({"name":"a","name" : "b","count":1})", text<Item>, "duplicate field `name` at line 1 column 19"},
      {R"({"note":null,"note":"x","name":"a","count":1})", text<Item>, "duplicate field `note` at line 1 column 19"},
      {R"({"name":"a","name":"b","count":1})", content<Item>, "duplicate field `name`"},
      {R"({"name":"a","name":"b","count":1})", value<Item>, "ok"},
      // A key the record does not know may repeat freely.
      {R"({"x":1,"x":2,"name":"a","count":1})", text<Item>, "ok"},
  });
  auto doc = parse(R"({"name":"a","count":1,"name":"b"})", Keys::last_wins);
  ASSERT_TRUE(doc);
  // Asserted, not merely expected, because the lines below index into the members and would run
  // past the end if folding had left fewer.
  ASSERT_EQ(doc->root().size, 2u);
  // The folded key keeps its first place and takes its last value: `name` is still member 0, ahead
  // of `count`, but reads as "b".
  EXPECT_EQ(doc->root().members[0].key, "name");
  EXPECT_EQ(read_value<Item>(doc->root())->name, "b");

  // Large objects fold repeated keys the same way.
  std::string big = "{";
  // Forty entries over twenty keys, so each key occurs twice, 20 apart. `k3` is written with 3 and
  // then with 23, and must end up at index 3 holding 23.
  for (int i = 0; i < 40; ++i) big += "\"k" + std::to_string(i % 20) + "\":" + std::to_string(i) + ",";
  // Overwrites the trailing comma left by the loop, which saves treating the last entry as a
  // special case.
  big.back() = '}';
  auto folded = parse(big, Keys::last_wins);
  ASSERT_TRUE(folded);
  ASSERT_EQ(folded->root().size, 20u);
  EXPECT_EQ(folded->root().members[3].key, "k3");
  EXPECT_EQ(folded->root().members[3].value.unsigned_value, 23u);
  EXPECT_EQ(parse(big, Keys::keep_repeated)->root().size, 40u);
}

TEST(JsonRead, UnknownFieldsAndVariantsListWhatWasExpected) {
  // An unknown key or word is reported at its own closing quote, before any value is looked at:
  // `"extra"` fills columns 11 to 17, and the map key `"gemini"` columns 15 to 22. The match is
  // exact in case, so `Codex` is not `codex`.
  check({
      {R"({"id":"a","extra":1})", text<Closed>, "unknown field `extra`, expected `id` or `kind` at line 1 column 17"},
      {R"({"id":"a","extra":1})", value<Closed>, "unknown field `extra`, expected `id` or `kind`"},
      {R"("gemini")", text<Vendor>,
       "unknown variant `gemini`, expected one of `claude`, `codex`, `github` at line 1 column 8"},
      {R"("x")", text<Side>, "unknown variant `x`, expected `left` or `right` at line 1 column 3"},
      {R"("x")", value<Only>, "unknown variant `x`, expected `only`"},
      {R"({"claude":"a","gemini":"b"})", text<std::map<Vendor, std::string>>,
       "unknown variant `gemini`, expected one of `claude`, `codex`, `github` at line 1 column 22"},
      {R"({"Codex":"a"})", value<std::map<Vendor, std::string>>,
       "unknown variant `Codex`, expected one of `claude`, `codex`, `github`"},
  });
}

TEST(JsonRead, InvalidTypeNamesWhatWasFound) {
  // Scalars are reported at their last character, containers just before their opening bracket. In
  // `{"name":null` the null ends at column 12, while in `{"name":[1]` the bracket stands at 9 and
  // the error says 8, because the bracket is recognised without being consumed.
  check({
      {R"({"name":null,"count":1})", text<Item>, "invalid type: null, expected a string at line 1 column 12"},
      {R"({"name":true,"count":1})", text<Item>, "invalid type: boolean `true`, expected a string at line 1 column 12"},
      {R"({"name":false})", value<Item>, "invalid type: boolean `false`, expected a string"},
      {R"({"name":5,"count":1})", text<Item>, "invalid type: integer `5`, expected a string at line 1 column 9"},
      {R"({"name":-1})", value<Item>, "invalid type: integer `-1`, expected a string"},
      {R"({"name":1.5})", value<Item>, "invalid type: floating point `1.5`, expected a string"},
      {R"({"name":[1],"count":1})", text<Item>, "invalid type: sequence, expected a string at line 1 column 8"},
      {R"({"name":{},"count":1})", text<Item>, "invalid type: map, expected a string at line 1 column 8"},
      {R"({"name":"a","count":"5"})", text<Item>, "invalid type: string \"5\", expected u32 at line 1 column 23"},
      {R"({"name":"a","count":1,"tags":null})", value<Item>, "invalid type: null, expected a sequence"},
      {R"({"name":"a","count":1,"tags":[1]})", text<Item>,
       "invalid type: integer `1`, expected a string at line 1 column 31"},
      {R"({"name":"a","count":1,"note":7})", value<Item>, "invalid type: integer `7`, expected a string"},
      {R"({"real":"x"})", value<Numbers>, "invalid type: string \"x\", expected f64"},
      {R"("x")", text<Item>, "invalid type: string \"x\", expected struct Item at line 1 column 3"},
      {R"(null)", value<Item>, "invalid type: null, expected struct Item"},
      {R"(5)", value<std::map<Vendor, std::string>>, "invalid type: integer `5`, expected a map"},
      {R"({"id":5})", text<Closed>, "invalid type: integer `5`, expected a string at line 1 column 7"},
  });
}

TEST(JsonRead, FoundFloatsAndStringsAreWrittenAsTheMessagesQuoteThem) {
  struct Row {
    std::string_view number;
    std::string_view shown;
  };
  // Plain digits are used from 1e-5 up to 1e15, and exponents at 1e-7 and from 1e16 on; a whole
  // number keeps a `.0` so that it cannot be taken for an integer. `-0` counts as a float to keep
  // its sign, and the last two rows are integers too large for 64 bits, which become doubles and
  // lose digits.
  for (auto row : std::initializer_list<Row>{{"2.0", "2.0"},
                                             {"1e2", "100.0"},
                                             {"300.0", "300.0"},
                                             {"-0", "-0.0"},
                                             {"0.1", "0.1"},
                                             {"1e-5", "0.00001"},
                                             {"1e-7", "1e-7"},
                                             {"1.5e-7", "1.5e-7"},
                                             {"1e15", "1000000000000000.0"},
                                             {"1e16", "1e16"},
                                             {"1e21", "1e21"},
                                             {"123456789012345678901", "1.2345678901234568e20"},
                                             {"18446744073709551616", "1.8446744073709552e19"}}) {
    std::string input = R"({"name":)" + std::string(row.number) + "}";
    EXPECT_EQ(value<Item>(input), "invalid type: floating point `" + std::string(row.shown) + "`, expected a string")
        << row.number;
  }
  EXPECT_EQ(value<Item>(R"({"name":"a","count":"q\"\\\t\n\r\u0000\u0301\u200b\u00e9 '\u007f"})"),
            "invalid type: string \"q\\\"\\\\\\t\\n\\r\\0\\u{301}\\u{200b}\xC3\xA9 '\\u{7f}\", expected u32");
}

TEST(JsonRead, IntegersKeepToTheirRange) {
  // Two different errors: an integer outside the field's range is an invalid value, a float an
  // invalid type. `1e2` is a float by its spelling even though it equals 100. 9223372036854775808
  // still fits an unsigned 64-bit integer, so for `signed` it is a bad value, but
  // -9223372036854775809 fits neither integer type, becomes a double and is a bad type. The
  // reverse is allowed: `real` takes 5.
  check({
      {R"({"small":255,"big":18446744073709551615,"signed":-9223372036854775808})", value<Numbers>, "ok"},
      {R"({"small":256})", value<Numbers>, "invalid value: integer `256`, expected u8"},
      {R"({"small":-1})", text<Numbers>, "invalid value: integer `-1`, expected u8 at line 1 column 11"},
      {R"({"name":"a","count":4294967296})", value<Item>, "invalid value: integer `4294967296`, expected u32"},
      {R"({"big":-1})", value<Numbers>, "invalid value: integer `-1`, expected u64"},
      {R"({"big":1.5})", value<Numbers>, "invalid type: floating point `1.5`, expected u64"},
      {R"({"big":1e2})", value<Numbers>, "invalid type: floating point `100.0`, expected u64"},
      {R"({"big":300.0})", value<Numbers>, "invalid type: floating point `300.0`, expected u64"},
      {R"({"big":18446744073709551616})", value<Numbers>,
       "invalid type: floating point `1.8446744073709552e19`, expected u64"},
      {R"({"signed":9223372036854775808})", value<Numbers>,
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"signed":-9223372036854775809})", value<Numbers>,
       "invalid type: floating point `-9.223372036854776e18`, expected i64"},
      {R"({"real":5})", value<Numbers>, "ok"},
  });
}

TEST(JsonRead, ArrayFormCountsFieldsAndRoadsDisagreeOnlyAboutExtraElements) {
  // Too few elements gives the same message on every road shown, but too many does not. Text stops
  // at the place where the bracket should close, column 16, and tells a stray element from a
  // trailing comma. The parsed tree says "fewer elements in array", and buffered content names the
  // exact number it wanted.
  check({
      {R"([])", text<Item>, "invalid length 0, expected struct Item with 4 elements at line 1 column 2"},
      {R"(["a"])", text<Item>, "invalid length 1, expected struct Item with 4 elements at line 1 column 5"},
      // `note` is optional but not defaulted: the array form still needs its element.
      {R"(["a",1])", value<Item>, "invalid length 2, expected struct Item with 4 elements"},
      {R"(["a",1,null])", value<Item>, "ok"},
      {R"(["a",1,null,[]])", content<Item>, "ok"},
      {R"(["a",1,null,[],5])", text<Item>, "trailing characters at line 1 column 16"},
      {R"(["a",1,null,[],])", text<Item>, "trailing comma at line 1 column 16"},
      {R"(["a",1,null,[],5])", value<Item>, "invalid length 5, expected fewer elements in array"},
      {R"(["a",1,null,[],5])", content<Item>, "invalid length 5, expected 4 elements in sequence"},
      // Defaulted fields before a required one: the place of the required one is counted.
      {R"(["q"])", value<Ask>, "invalid length 2, expected struct Ask with 3 elements"},
      {R"(["q",null,"s"])", value<Ask>, "ok"},
      {R"([])", value<Solo>, "invalid length 0, expected struct Solo with 1 element"},
      {R"(["a","b"])", content<Solo>, "invalid length 2, expected 1 element in sequence"},
      // A record without the array form refuses arrays.
      {R"(["a"])", value<Closed>, "invalid type: sequence, expected struct Closed"},
  });
}

TEST(JsonRead, ExternallyTaggedWords) {
  // A word alone is right only for a unit; with content it is the single key of an object. The
  // text road takes that object apart as it goes, so it cannot count the keys first: for two keys
  // it fails at column 12, the end of the first value, where the trees can say "map with a single
  // key".
  check({
      {R"("none")", value<Shape>, "ok"},
      {R"({"none":null})", value<Shape>, "ok"},
      {R"({"size":3})", value<Shape>, "ok"},
      {R"({"rect":{"w":1,"h":2}})", value<Shape>, "ok"},
      {R"({})", value<Shape>, "invalid value: map, expected map with a single key"},
      {R"({"none":null,"size":1})", content<Shape>, "invalid value: map, expected map with a single key"},
      {R"(5)", value<Shape>, "invalid type: integer `5`, expected string or map"},
      {R"(null)", content<Shape>, "invalid type: null, expected string or map"},
      {R"("size")", value<Shape>, "invalid type: unit variant, expected newtype variant"},
      {R"("rect")", value<Shape>, "invalid type: unit variant, expected struct variant"},
      {R"({"rect":5})", value<Shape>, "invalid type: integer `5`, expected struct variant"},
      {R"({"none":5})", value<Shape>, "invalid type: integer `5`, expected unit"},
      // Buffered content also takes {} for a unit word and an array for a variant's fields.
      {R"({"none":{}})", value<Shape>, "invalid type: map, expected unit"},
      {R"({"none":{}})", content<Shape>, "ok"},
      {R"({"rect":[1,2]})", value<Shape>, "invalid type: sequence, expected struct variant"},
      {R"({"rect":[1,2]})", content<Shape>, "ok"},
      {R"({"rect":[1]})", content<Shape>, "invalid length 1, expected struct variant Shape::Rect with 2 elements"},
      // From text, the word's object is taken apart as it is read.
      {R"({"size":3})", text<Shape>, "ok"},
      {R"({ })", text<Shape>, "expected value at line 1 column 3"},
      {R"({"none":null,"size":1})", text<Shape>, "expected value at line 1 column 12"},
      {R"(5)", text<Shape>, "expected value at line 1 column 1"},
      {R"({"nine":null})", text<Shape>,
       "unknown variant `nine`, expected one of `none`, `size`, `rect` at line 1 column 7"},
      {R"({"none":[]})", text<Shape>, "invalid type: sequence, expected unit at line 1 column 8"},
      {R"({"rect":{"w":1}})", text<Shape>, "missing field `h` at line 1 column 15"},
  });
}

TEST(JsonRead, InternallyTaggedUnions) {
  // Array lengths are counted without the tag: `["person"]` has length 0 and `["person","a","b"]`
  // length 2 against the 1 field wanted. Numeric tags work only in buffered content, where 1 means
  // `person` and 5 is outside 0 to 2; -1 is not an index at all, so it is a type error. The tag
  // itself is still checked at its own position, as the `"x"` ending at column 23 shows.
  check({
      {R"({"kind":"person","name":"a"})", value<Evidence>, "ok"},
      {R"({"name":"a","kind":"person"})", text<Evidence>, "ok"},
      {R"({"kind":"none","anything":[1]})", value<Evidence>, "ok"},
      {R"(["measure","w",3])", value<Evidence>, "ok"},
      {R"(5)", value<Evidence>, "invalid type: integer `5`, expected internally tagged enum Evidence"},
      {R"({})", value<Evidence>, "missing field `kind`"},
      {R"([])", value<Evidence>, "missing field `kind`"},
      {R"({"kind":"x"})", value<Evidence>, "unknown variant `x`, expected one of `none`, `person`, `measure`"},
      {R"({"kind":0})", value<Evidence>, "invalid type: integer `0`, expected variant identifier"},
      {R"({"kind":1,"name":"a"})", content<Evidence>, "ok"},
      {R"({"kind":5})", content<Evidence>, "invalid value: integer `5`, expected variant index 0 <= i < 3"},
      {R"({"kind":-1})", content<Evidence>, "invalid type: integer `-1`, expected variant identifier"},
      {R"({"kind":"person","kind":"none"})", content<Evidence>, "duplicate field `kind`"},
      {R"({"kind":"person","kind":"none"})", text<Evidence>, "duplicate field `kind` at line 1 column 23"},
      {R"({"kind":"person"})", value<Evidence>, "missing field `name`"},
      {R"({"kind":"person","name":"a","name":"b"})", text<Evidence>, "duplicate field `name`"},
      {R"(["none",1])", value<Evidence>, "invalid length 1, expected 0 elements in sequence"},
      {R"(["person"])", value<Evidence>, "invalid length 0, expected struct variant Evidence::Person with 1 element"},
      {R"(["person","a","b"])", value<Evidence>, "invalid length 2, expected 1 element in sequence"},
      {R"({"kind":"measure","what":"w","number":-1})", value<Evidence>, "invalid value: integer `-1`, expected u64"},
      // What the tag left is read as buffered content; from text it takes the position after the
      // enclosing object.
      {R"({"evidence":{"kind":"person"}})", text<Holder>, "missing field `name` at line 1 column 30"},
      {R"({"evidence":{"kind":"x"}})", text<Holder>,
       "unknown variant `x`, expected one of `none`, `person`, `measure` at line 1 column 23"},
  });
}

TEST(JsonRead, AdjacentlyTaggedUnions) {
  // Content that comes before the tag has to be held until the tag says how to read it, so both
  // orders must succeed, and other keys such as `x` are skipped. The tag may also be written as
  // `{"stop":null}`. `ping` can do without `input`, whereas `stop` reports it missing. In the
  // array form the pair must have exactly two elements, and `["stop"]` counts as length 1.
  check({
      {R"({"tool":"stop","input":{"agent":"a","reason":"r"}})", value<Call>, "ok"},
      {R"({"input":{"agent":"a","reason":"r"},"x":1,"tool":"stop"})", text<Call>, "ok"},
      {R"({"tool":{"stop":null},"input":["a","r"]})", value<Call>, "ok"},
      {R"({"tool":"ping"})", value<Call>, "ok"},
      {R"({"input":null,"tool":"ping"})", content<Call>, "ok"},
      {R"(["ping",null])", value<Call>, "ok"},
      {R"({"tool":"ping","input":{}})", value<Call>, "invalid type: map, expected unit variant Call::Ping"},
      {R"({"input":{},"tool":"ping"})", content<Call>, "invalid type: map, expected unit variant Call::Ping"},
      {R"({"tool":"ping","input":5})", text<Call>,
       "invalid type: integer `5`, expected unit variant Call::Ping at line 1 column 24"},
      {R"({"tool":"whats_new","input":{"anything":1}})", value<Call>, "ok"},
      {R"(["stop",["a","r"]])", value<Call>, "ok"},
      {R"(5)", value<Call>, "invalid type: integer `5`, expected adjacently tagged enum Call"},
      {R"({})", value<Call>, "missing field `tool`"},
      {R"({"input":{}})", value<Call>, "missing field `tool`"},
      {R"({"tool":"stop"})", value<Call>, "missing field `input`"},
      {R"({"tool":"gemini"})", value<Call>, "unknown variant `gemini`, expected one of `stop`, `whats_new`, `ping`"},
      {R"({"tool":"stop","input":["a","r"],"tool":"stop"})", content<Call>, "duplicate field `tool`"},
      {R"({"input":{},"input":{}})", content<Call>, "duplicate field `input`"},
      {R"({"input":{"agent":"a"},"tool":"stop"})", value<Call>, "missing field `reason`"},
      {R"({"tool":"whats_new","input":[]})", value<Call>,
       "invalid type: sequence, expected struct variant Call::WhatsNew"},
      {R"([])", value<Call>, "invalid length 0, expected adjacently tagged enum Call"},
      {R"(["stop"])", value<Call>, "invalid length 1, expected adjacently tagged enum Call"},
      {R"(["stop",["a","r"],1])", value<Call>, "invalid length 3, expected fewer elements in array"},
      {R"(["stop",["a","r"],1])", content<Call>, "invalid length 3, expected 2 elements in sequence"},
      {R"([0,["a","r"]])", value<Call>, "invalid type: integer `0`, expected variant identifier"},
      {R"([0,["a","r"]])", content<Call>, "ok"},
      {R"([3,{}])", content<Call>, "invalid value: integer `3`, expected variant index 0 <= i < 3"},
      {R"({"tool":"stop","input":["a"]})", text<Call>,
       "invalid length 1, expected struct variant Call::Stop with 2 elements at line 1 column 28"},
  });
}

TEST(JsonRead, KindAndPayloadUnionsNameTheKindOfEveryWordThatSharesAPayload) {
  // The variant in the message must follow the word and not the payload type, which `pause` and
  // `resume` share. `Status` is spelled with a capital in the message although the codec is given
  // only the word `status`.
  check({
      {R"({"call":"resume","input":{"project":"p","by":"b"}})", value<Request>, "ok"},
      {R"({"input":{"project":"p","by":"b"},"call":"pause"})", text<Request>, "ok"},
      {R"({"call":"resume","input":["p","b"]})", value<Request>,
       "invalid type: sequence, expected struct variant Request::Resume"},
      {R"({"call":"pause","input":{"by":"b"}})", value<Request>, "missing field `project`"},
      {R"({"call":"status","input":{}})", value<Request>, "invalid type: map, expected unit variant Request::Status"},
      {R"([3,null])", content<Request>, "ok"},
      {R"({"call":"stop"})", value<Request>,
       "unknown variant `stop`, expected one of `pause`, `resume`, `rename`, `status`"},
      {R"("folder")", value<Produced>, "invalid type: unit variant, expected newtype variant"},
      {R"({"file":5})", value<Produced>, "invalid type: integer `5`, expected a string"},
  });
  struct Row {
    std::string_view input;
    Op kind;
    std::string_view written;
  };
  // Reading accepts either key order and the array form, but writing has one shape: the tag first,
  // then the fields in declared order. So `by` before `project` comes back as `project` before
  // `by`, and `status` is written without an `input` key.
  for (auto row : std::initializer_list<Row>{
           {R"({"input":{"by":"b","project":"p"},"call":"resume"})", Op::resume,
            R"({"call":"resume","input":{"project":"p","by":"b"}})"},
           {R"(["pause",{"project":"p","by":"b"}])", Op::pause, R"({"call":"pause","input":{"project":"p","by":"b"}})"},
           {R"({"call":"status"})", Op::status, R"({"call":"status"})"},
       }) {
    auto doc = parse(row.input, Keys::last_wins);
    auto request = read_value<Request>(doc->root());
    // GoogleTest evaluates the streamed part only when the assertion fails, so `error()` is not
    // called on a result that holds a value.
    ASSERT_TRUE(request) << request.error();
    EXPECT_EQ(request->kind, row.kind) << row.input;
    EXPECT_EQ(write_text(*request), row.written);
  }
  // A word that carries nothing leaves no payload behind from an earlier reading.
  Request reused{Op::rename, Rename{"x"}};
  auto doc = parse(R"({"call":"status","input":null})");
  Reader r(Road::value);
  // Calls the codec directly because `read_value` returns a fresh object. Only a read into an
  // existing one can show that the old `Rename{"x"}` is cleared and does not stay beside the new
  // kind.
  ASSERT_TRUE(json_codec(Tag<Request>{}).read(doc->root(), r, reused));
  EXPECT_EQ(reused.kind, Op::status);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(reused.payload));

  auto file = read_text<Produced>(R"({"file":"a.txt"})");
  ASSERT_TRUE(file);
  // The extra parentheses keep the preprocessor from splitting the macro argument at the comma
  // inside the braces.
  EXPECT_EQ(*file, (Produced{Output::file, "a.txt"}));
  EXPECT_EQ(write_text(Produced{Output::folder, "out"}), R"({"folder":"out"})");
}

TEST(JsonRead, UntaggedAndFlattenedParts) {
  // An untagged union tries its alternatives, so the message can say only that none fit. From text
  // its position is taken after the value: in `[true]` the value ends at column 5 and 6 is
  // reported, and in `[1, true, 2]` it ends at 8 and 10 is reported, past the comma and the space.
  // A field missing from a flattened part is placed at the closing brace of the shared object,
  // column 31.
  check({
      {R"(5)", value<Count>, "ok"},
      {R"("five")", value<Count>, "ok"},
      {R"(true)", value<Count>, "data did not match any variant of untagged enum Count"},
      {R"([true])", text<std::vector<Count>>,
       "data did not match any variant of untagged enum Count at line 1 column 6"},
      {R"([1, true, 2])", text<std::vector<Count>>,
       "data did not match any variant of untagged enum Count at line 1 column 10"},
      {R"({"kind":"person","project":"p","name":"a"})", text<Query>, "ok"},
      {R"({"kind":"person","name":"a"})", value<Query>, "missing field `project`"},
      {R"({"project":"p","kind":"person"})", text<Query>, "missing field `name` at line 1 column 31"},
      {R"({"project":"p","project":"q","kind":"none"})", text<Query>, "duplicate field `project` at line 1 column 24"},
      {R"(["p"])", value<Query>, "invalid type: sequence, expected struct Query"},
  });
  // The union's keys stand on both sides of `project`, so this also checks that the flattened part
  // gathers them from the whole object and not only from what follows the record's own field.
  auto doc = parse(R"({"kind":"measure","project":"p","what":"w","number":3})");
  auto q = read_value<Query>(doc->root());
  ASSERT_TRUE(q) << q.error();
  EXPECT_EQ(q->project, "p");
  EXPECT_EQ(std::get<Measure>(q->question).number, 3u);
}

TEST(JsonRead, NewtypesStandForTheirValueAndCodecsMaySayWhatIsEmpty) {
  check({
      {R"({"open":"the side bar"})", value<Door>, "ok"},
      {R"({"never":5})", value<Door>, "invalid type: integer `5`, expected a string"},
      {R"("open")", value<Door>, "invalid type: unit variant, expected newtype variant"},
      {R"({"shut":"x"})", text<Door>, "unknown variant `shut`, expected `open` or `never` at line 1 column 7"},
      {R"({"door":{"never":null}})", text<Counted>, "invalid type: null, expected a string at line 1 column 21"},
  });
  // The zero tally is read without complaint but is gone from the text written next; setting it to
  // 2 brings the key back. Changing `door` to the other alternative changes the word that is
  // written.
  auto read = read_text<Counted>(R"({"door":{"never":"no room"},"tally":0})");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(std::get<Never>(read->door).why, "no room");
  EXPECT_EQ(write_text(*read), R"({"door":{"never":"no room"}})");
  read->tally.n = 2;
  read->door = Open{"top"};
  EXPECT_EQ(write_text(*read), R"({"door":{"open":"top"},"tally":2})");
}

TEST(JsonRead, SyntaxErrorsCarryTheirPosition) {
  // 128 open brackets are the deepest nesting the parser takes by default; one more must fail.
  const std::string deep_ok = std::string(128, '[') + std::string(128, ']');
  const std::string too_deep = std::string(129, '[') + std::string(129, ']');
  // Running out of input is reported at the last character read, so an empty text gives column 0,
  // and a line break starts the columns anew. Other errors mostly name the offending character: in
  // `01` the zero is at 21 and the second digit, which may not follow it, at 22. A high surrogate
  // followed by the closing quote fails at that quote, column 16, whereas a low one on its own
  // fails at its last digit, column 15.
  check({
      {"", text<Item>, "EOF while parsing a value at line 1 column 0"},
      {"  \n ", text<Item>, "EOF while parsing a value at line 2 column 1"},
      {R"({"name":"a","count":1} x)", text<Item>, "trailing characters at line 1 column 24"},
      {R"({"name":"a","count":1}{})", text<Item>, "trailing characters at line 1 column 23"},
      {R"({"name":"a","count":1,})", text<Item>, "trailing comma at line 1 column 23"},
      {R"({"name" "a"})", text<Item>, "expected `:` at line 1 column 9"},
      {R"({"name":"a" "count":1})", text<Item>, "expected `,` or `}` at line 1 column 13"},
      {R"({1:2})", text<Item>, "key must be a string at line 1 column 2"},
      {R"({"name":"a","count":1,"tags":["x" "y"]})", text<Item>, "expected `,` or `]` at line 1 column 35"},
      {R"({"name":"a","count":tru})", text<Item>, "expected ident at line 1 column 24"},
      {R"({"name":"a)", text<Item>, "EOF while parsing a string at line 1 column 10"},
      {R"({"name":"\x"})", text<Item>, "invalid escape at line 1 column 11"},
      {R"({"name":"\ud800"})", text<Item>, "unexpected end of hex escape at line 1 column 16"},
      {R"({"name":"\udc00"})", text<Item>, "lone leading surrogate in hex escape at line 1 column 15"},
      {"{\"name\":\"a\tb\"}", text<Item>,
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 11"},
      {R"({"name":"a","count":01})", text<Item>, "invalid number at line 1 column 22"},
      {R"({"name":"a","count":1e400})", text<Item>, "number out of range at line 1 column 25"},
      {R"({"name":"a","count":-})", text<Item>, "invalid number at line 1 column 22"},
      {R"({"name":"a","count":1.})", text<Item>, "invalid number at line 1 column 23"},
      {R"({"name":"a","count":1)", text<Item>, "EOF while parsing an object at line 1 column 21"},
      {R"([1,2)", text<std::vector<std::uint32_t>>, "EOF while parsing a list at line 1 column 4"},
      // The depth limit is the parser's: a reader that judges the outer bracket never gets there.
      {too_deep, text<Item>, "invalid type: sequence, expected a string at line 1 column 1"},
      // A record error met before the syntax error is the one reported, as it would be when reading
      // the text front to back.
      {R"({"name":5, garbage)", text<Item>, "invalid type: integer `5`, expected a string at line 1 column 9"},
      {R"({"zzz":[1,2], "name":)", text<Item>, "EOF while parsing a value at line 1 column 21"},
      {R"({"id":"a","extra":)", text<Closed>, "unknown field `extra`, expected `id` or `kind` at line 1 column 17"},
  });
  EXPECT_TRUE(parse(deep_ok));
  // The column equals the bracket that goes over the limit, the 129th, because the text holds
  // nothing but brackets up to there.
  EXPECT_EQ(parse(too_deep).error(), "recursion limit exceeded at line 1 column 129");
  // The engine reads as the kit's Node engine does, one level less.
  const std::string engine_ok = std::string(127, '[') + std::string(127, ']');
  EXPECT_TRUE(parse(engine_ok, Keys::keep_repeated, k_engine_max_depth));
  // The same text that passes with the default limit fails here at its 128th bracket, so the limit
  // is taken from the argument.
  EXPECT_EQ(parse(deep_ok, Keys::keep_repeated, k_engine_max_depth).error(),
            "recursion limit exceeded at line 1 column 128");
}

TEST(JsonRead, InvalidUtf8IsRefused) {
  // Ordinary literals are used since a raw one would not turn `\xFF` into a byte. Strings are
  // judged once they are closed and columns count bytes, so the error lands on the closing quote:
  // in the first row the bad byte is at 11 and the quote at 12. The next rows hold an overlong
  // form and an encoded surrogate, the latter in a key. The last shows that a leading byte order
  // mark is not skipped.
  check({
      {"{\"name\":\"a\xFF\"}", text<Item>, "invalid unicode code point at line 1 column 12"},
      {"{\"name\":\"\xC0\xAF\",\"count\":1}", text<Item>, "invalid unicode code point at line 1 column 12"},
      {"{\"na\xED\xA0\x80me\":1}", text<Item>, "invalid unicode code point at line 1 column 10"},
      {"\xEF\xBB\xBF{}", text<Item>, "expected value at line 1 column 1"},
  });
  // Valid multi-byte text passes through unchanged.
  auto item = read_text<Item>("{\"name\":\"caf\xC3\xA9 \xF0\x9F\x98\x80\",\"count\":1}");
  ASSERT_TRUE(item);
  EXPECT_EQ(item->name, "caf\xC3\xA9 \xF0\x9F\x98\x80");
}

TEST(JsonRead, EscapesAreResolvedBeforeKeysAndStringsAreUsed) {
  auto item = read_text<Item>(R"({"na\u006de":"\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00","count":1})");
  ASSERT_TRUE(item) << item.error();
  EXPECT_EQ(item->name, "\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80");
}

TEST(JsonRead, CommandArgumentsNameTheKeyThatFailed) {
  struct Args {
    std::string name;
    std::optional<std::string> repository_path;
    std::uint32_t count = 0;
  };
  // `read_args` takes the record as an argument, so a struct local to the test can be read without
  // a `json_codec` overload.
  const auto record = Record<Args>("Args")
                          .field("name", &Args::name)
                          .field("repositoryPath", &Args::repository_path, optional)
                          .field("count", &Args::count, defaulted);
  struct Row {
    std::string_view args;
    std::string_view expected;
  };
  // A missing key and a null are told apart: `{}` names the required key, while `{"name":null}` is
  // a type error. For the optional `repositoryPath` null is fine. The repeated `name` passes
  // because the parser has already folded it.
  for (auto row : std::initializer_list<Row>{
           {R"({"name":"a"})", "ok"},
           {R"({"name":"a","repositoryPath":null,"other":1})", "ok"},
           {R"({"name":"x","name":"a"})", "ok"},
           {R"({})",
            "invalid args `name` for command `create_project`: command create_project missing required key name"},
           {R"({"name":null})",
            "invalid args `name` for command `create_project`: invalid type: null, expected a string"},
           {R"({"name":"a","count":-1})",
            "invalid args `count` for command `create_project`: invalid value: integer `-1`, expected u32"},
       }) {
    auto doc = parse(row.args, Keys::last_wins);
    ASSERT_TRUE(doc);
    auto args = read_args(record, doc->root(), "create_project");
    EXPECT_EQ(args ? "ok" : args.error(), row.expected) << row.args;
  }
  auto doc = parse(R"({"count":"many"})", Keys::last_wins);
  // The member function gives an error with the key as a field of its own, where the free function
  // above gives the finished sentence. Here `count` has the wrong type and `name` is absent, and
  // `name`, declared first, is the one reported.
  auto failed = record.read_args(doc->root(), "create_project");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().key, "name");
}

TEST(JsonRead, ArgumentsTakenLenientlyCountAnotherKindOrABlankTextAsAbsent) {
  struct Args {
    std::string name;
    std::optional<std::string> note;
    // A default other than zero, so that a row can show the member was left untouched and not
    // reset: both -1 and "many" yield 7.
    std::uint64_t count = 7;
    // An `std::expected` member holds its own refusal, so a bad value here does not fail the whole
    // record. A default-constructed one holds an empty value, not an error, so the reader has to
    // store the refusal itself when the key is missing.
    std::expected<std::string, std::string> later;
    std::expected<std::vector<std::string>, std::string> list;
  };
  // `refusal` belongs to the field added just before it, so the order of the calls matters.
  // `missing_refusal` builds the sentence for a required field with none of its own, here `name`.
  // `list` is defaulted but not lenient: absent gives an empty list, while null or `[1]` gives its
  // refusal.
  const auto record = Record<Args>("Args")
                          .missing_refusal([](std::string_view key) { return "`" + std::string(key) + "` is needed."; })
                          .field("name", &Args::name, lenient | trimmed)
                          .field("note", &Args::note, lenient | trimmed | optional)
                          .field("count", &Args::count, lenient | defaulted)
                          .field("later", &Args::later, trimmed)
                          .refusal("`later` is wanted, later.")
                          .field("list", &Args::list, defaulted)
                          .refusal("`list` is a list of texts.");
  struct Row {
    std::string_view args;
    std::string_view expected;  // name|note|count|later|list, or the refusal
  };
  // In the second row the note of blanks is trimmed to nothing and counts as absent, shown as `-`,
  // and the missing list is an empty one, shown as nothing after the last bar. A `name` that is
  // blank or a number ends the whole reading with the same sentence as a missing one, and so does
  // an array in place of the object.
  for (auto row : std::initializer_list<Row>{
           {R"({"name":" a ","note":"  b","count":3,"later":"c ","list":["d"]})", "a|b|3|c|d"},
           {R"({"name":"a","note":"   ","count":-1,"later":"c"})", "a|-|7|c|"},
           {R"({"name":"a","note":5,"count":"many","list":null})",
            "a|-|7|!`later` is wanted, later.|!`list` is a list of texts."},
           {R"({"name":"a","later":"  ","list":[1]})", "a|-|7|!`later` is wanted, later.|!`list` is a list of texts."},
           {R"({"name":"   "})", "`name` is needed."},
           {R"({"name":3})", "`name` is needed."},
           {R"([])", "`name` is needed."},
       }) {
    auto doc = parse(row.args, Keys::last_wins);
    ASSERT_TRUE(doc);
    auto args = read_args(record, doc->root(), "tool");
    std::string seen;
    if (!args) {
      seen = args.error();
    } else {
      // The `!` marks a held refusal, so that its text cannot be mistaken for a value that was
      // read.
      const auto held = [](const auto& e, auto show) { return e ? show(*e) : "!" + e.error(); };
      // Joins the fields into one line so that a single comparison covers all five. Only the first
      // text of the list is shown, which is enough for rows that hold at most one.
      seen = args->name + "|" + args->note.value_or("-") + "|" + std::to_string(args->count) + "|" +
             held(args->later, [](const std::string& t) { return t; }) + "|" +
             held(args->list, [](const std::vector<std::string>& l) { return l.empty() ? std::string() : l.front(); });
    }
    EXPECT_EQ(seen, row.expected) << row.args;
  }
  // From text, a held field keeps its refusal and a missing one the record's sentence.
  auto text = read_text(record, R"({"name":"a","list":{}})");
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(text->later.error(), "`later` is wanted, later.");
  EXPECT_EQ(text->list.error(), "`list` is a list of texts.");
}

TEST(JsonRead, PartialDocumentsKeepWhatWasReadBeforeTheError) {
  // The text breaks off in the middle of `true`, at its 23rd and last character. The call still
  // returns a document, carrying both the error and the tree built so far.
  Document doc = parse_partial(R"({"a":[1,2],"b":{"c":tru)");
  ASSERT_TRUE(doc.has_error());
  EXPECT_EQ(doc.error_with_position(), "EOF while parsing a value at line 1 column 23");
  const Value& root = doc.root();
  ASSERT_EQ(root.size, 2u);
  // The mark follows the path down to the break: the root and `b` were never closed, while `a` had
  // its bracket read and is whole. The value that failed stays in the tree under its key `c` with
  // the kind `error`, so `b` still has a member to look at.
  EXPECT_TRUE(root.incomplete);
  EXPECT_FALSE(root.members[0].value.incomplete);
  EXPECT_TRUE(root.members[1].value.incomplete);
  EXPECT_EQ(root.members[1].value.members[0].value.kind, Kind::error);
}

}  // namespace
}  // namespace morvik::json
