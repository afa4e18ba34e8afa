// What an agent hands its ask-the-person tool becomes card content, and nothing it names can make
// the card keep a file it should not.

#include "ide/inbox/agent_question.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "ide/sessions/session_test_support.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

// The eight signature bytes that open a PNG, then plain text that is no image data. shot.png is
// made from this and is kept, so a file passes on its signature and need not decode as a picture.
const std::string k_png = std::string("\x89PNG\r\n\x1a\n", 8) + "rest of a picture";

// Dereferences the parse result without a check, so every text given here must be valid JSON; a
// badly formed element is fine as long as the text itself parses.
json::Document parsed(std::string_view text) { return *json::parse(text); }

// The options of a list, or none when one element cannot be read.
std::optional<std::vector<CardOption>> options_of(const json::Value& list) {
  std::vector<CardOption> options;
  for (const json::Value& element : list.elements()) {
    auto read = json::read_value<OfferedOption>(element);
    // One unreadable element drops the options already collected: for ["Yes", 3] the first is
    // read, the 3 fails, and the answer is none rather than a list of one.
    if (!read) return std::nullopt;
    options.push_back(read->option);
  }
  return options;
}

// A plain string serves as both id and label, and an array is read as id, label and an optional
// third text. An object with only a label uses the trimmed label for both, while one with only an
// id keeps an empty label. A null third array element counts as absent, but a null id refuses the
// list, as do four elements or a repeated key.
TEST(AgentQuestion, OptionsAreReadElementByElementAndOneBadElementRefusesTheList) {
  const struct {
    std::string_view json;
    std::vector<CardOption> options;  // empty: refused
  } cases[] = {
      {R"(["Yes", {"id":"n","label":"No","extra":1}])", {{"Yes", "Yes", {}}, {"n", "No", {}}}},
      {R"([["a","Apply",null], ["b","Back","undoes it"]])", {{"a", "Apply", {}}, {"b", "Back", "undoes it"}}},
      {R"([{"id":"x"}, {"label":" Yes "}])", {{"x", "", {}}, {"Yes", "Yes", {}}}},
      {R"([["a","b","c","d"]])", {}},
      {R"(["Yes", 3])", {}},
      {R"([{"id":null,"label":"L"}])", {}},
      {R"([{"id":"a","id":"b"}])", {}},
  };
  for (const auto& c : cases) {
    const auto doc = parsed(c.json);
    const auto read = options_of(doc.root());
    // An empty expected list stands for refusal, so a list that reads successfully as no options
    // cannot be written as a case in this table.
    if (c.options.empty()) {
      EXPECT_FALSE(read) << c.json;
    } else {
      ASSERT_TRUE(read) << c.json;
      EXPECT_EQ(*read, c.options) << c.json;
    }
  }
}

TEST(AgentQuestion, BasisKeepsTheReadableEntriesInOrder) {
  // Unlike options, a bad basis entry is skipped and the rest stay: the 5 and the entry whose kind
  // is a number fall out, and three of five remain. An array gives kind, reference and words in
  // that order, missing parts are empty, and the spaces in " s " are kept.
  const auto doc = parsed(R"([{"kind":"k","words":"w"}, 5, ["a","b"], {"kind":1}, [" s ","",""]])");
  std::vector<CardBasis> basis;
  for (const json::Value& element : doc.root().elements())
    if (auto read = json::read_value<OfferedBasis>(element))
      basis.push_back({read->kind, read->reference, read->words});
  EXPECT_EQ(basis, (std::vector<CardBasis>{{"k", "", "w"}, {"a", "b", ""}, {" s ", "", ""}}));
}

TEST(AgentQuestion, PicturesAreKeptAsNumberedCopiesOfRegularPngFilesOnly) {
  testing::TempDir dir;
  const auto from = dir / "from";
  testing::write_file(from / "shot.png", k_png);
  testing::write_file(from / "other name", k_png + "2");
  testing::write_file(from / "notes.txt", "not a picture at all");
  testing::write_file(from / "secret.png", k_png + "secret");
  // The link points at a file with a good signature, so only its being a link can cause the
  // refusal.
  std::filesystem::create_symlink(from / "secret.png", from / "link.png");
  // Opening a pipe for plain reading waits for a writer, and none ever comes here, so a copier
  // that did that would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo((from / "pipe.png").c_str(), 0600), 0);
  // The signature is good and the size is over the limit by the length of k_png, which leaves size
  // as the only ground for refusal.
  testing::write_file(from / "huge.png", k_png + std::string(k_card_picture_limit, 'x'));
  std::filesystem::create_directories(dir / "data");
  const std::vector<std::string> below{"pictures", "inbox", "q3"};
  const auto folder = dir / "data" / "pictures" / "inbox" / "q3";

  // The second name has no .png ending and is still kept: the content decides, and the copy is
  // named after its place in the list, here 2.png.
  const std::vector<GivenPicture> good{{from / "shot.png", "the error"}, {from / "other name", {}}};
  const auto kept = keep_card_pictures(good, dir / "data", below);
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_EQ(*kept,
            (std::vector<CardImage>{{(folder / "1.png").string(), "the error"}, {(folder / "2.png").string(), {}}}));
  EXPECT_EQ(testing::read_file(folder / "2.png"), k_png + "2");

  const struct {
    std::string name;
    std::string why;
  } refused[] = {
      {"notes.txt", "not a PNG picture"}, {"link.png", "Too many levels of symbolic links"},
      {"pipe.png", "not a regular file"}, {"huge.png", "larger than"},
      {"missing.png", "No such file"},
  };
  for (const auto& r : refused) {
    // A good picture goes first, so the "picture 2" in the message shows that pictures are counted
    // from 1 and that the bad one is named.
    const std::vector<GivenPicture> pictures{{from / "shot.png", {}}, {from / r.name, {}}};
    const auto result = keep_card_pictures(pictures, dir / "data", below);
    ASSERT_FALSE(result) << r.name;
    EXPECT_TRUE(result.error().starts_with("picture 2 could not be kept (")) << result.error();
    EXPECT_NE(result.error().find(r.why), std::string::npos) << result.error();
  }
  EXPECT_EQ(testing::read_file(folder / "2.png"), k_png + "2") << "a refused picture writes nothing";

  // The card's folder is never reached through a link planted in its place.
  std::filesystem::create_directories(dir / "elsewhere");
  std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "data" / "pictures" / "inbox" / "q4");
  const std::vector<std::string> linked{"pictures", "inbox", "q4"};
  // These are the pictures that were kept above, so the linked folder is the only thing that can
  // make this call fail.
  const auto through_link = keep_card_pictures(good, dir / "data", linked);
  ASSERT_FALSE(through_link);
  EXPECT_TRUE(through_link.error().starts_with("the pictures could not be kept in " +
                                               (dir / "data" / "pictures" / "inbox" / "q4").string() + " ("))
      << through_link.error();
  EXPECT_TRUE(std::filesystem::is_empty(dir / "elsewhere"));
}

TEST(AgentQuestion, AProposedActBecomesAChangeCardWordedFromTheAct) {
  // The url parameter tells an absent address from an empty one: "add" with an empty url asks to
  // download, "add" without one asks only to add. Presence decides the wording, not content.
  const auto act = [](std::string word, std::optional<std::string> url = std::nullopt) {
    StoredChange c;
    c.action = std::move(word);
    c.name = "A";
    c.project = "P";
    c.source = "S";
    c.clone_url = std::move(url);
    return c;
  };
  const std::pair<StoredChange, std::string_view> questions[] = {
      {act("add", ""), "Download A and add it to P?"},
      {act("add"), "Add A to P?"},
      {act("remove"), "Take A out of P?"},
      {act("unlink"), "Take away A's link to S in P?"},
      {act("rewind"), "Go back in P to “A”?"},
      {act("account"), "Use S for A?"},
  };
  for (const auto& [change, question] : questions) EXPECT_EQ(act_question(change), question);

  test::SessionRig desk;
  auto inbox = load_inbox(desk.dir / "data" / "inbox.jsonl");
  Session asking;
  asking.id = "s-1";
  asking.label = "Helper 1";
  const auto card = ask_person_about_act(*inbox, asking, act("link"), 5);
  ASSERT_TRUE(card) << card.error();
  EXPECT_EQ(card->kind, "change");
  EXPECT_EQ(card->question, "Record that A uses S in P?");
  EXPECT_EQ(card->about, "P");
  EXPECT_EQ(card->change, act("link"));
  // The card is looked up again by id, which shows that the stored card carries the change and not
  // only the returned copy.
  EXPECT_EQ(find_inbox_card(*inbox, card->id)->change, act("link"));

  // An act word the IDE does not know raises nothing.
  EXPECT_EQ(ask_person_about_act(*inbox, asking, act("delete"), 6).error(),
            "“delete” is not a change the IDE knows, so nothing was asked.");
  // The single card is the one for "link"; the refused "delete" left nothing behind.
  EXPECT_EQ(inbox_items_sorted(*inbox).size(), 1U);
}

}  // namespace
}  // namespace morvik::ide
