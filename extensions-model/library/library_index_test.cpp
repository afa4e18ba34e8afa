/*
 * Checks the index reader from end to end with real signatures, and the connector rules on lists
 * built in memory. The reader tests build an index text, sign and wrap it with `served`, and
 * compare the resulting index, digest or error. The connector tests skip signing and JSON: each
 * case alters a sound list of two and names the sentence it expects, or none. The refusal tables
 * also pin which fault is told when several are present, so reordering steps in the reader or the
 * rules can break them.
 */
#include "extensions-model/library/library_index.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "common/crypto/sha256.hpp"
#include "extensions-model/library/bundle_test_support.hpp"

namespace morvik::extensions {
namespace library_index_test {

using namespace extensions::testing;
using Code = LibraryErrorCode;

// One signing key serves every test in this file; the refusal test makes a second one where it
// needs a key that does not match.
const MinisignCli& key() {
  static const MinisignCli k;
  return k;
}

// The served form, with a key of its own that the reader passes over.
std::string served(std::string_view signed_text, bool legacy = false) {
  // The insertion point is just before the last character, which must be the wrapper's closing
  // brace: `{...}` becomes `{...,"extra":1}`. Every index served through here thus also shows that
  // unknown wrapper keys are skipped.
  std::string out = served_index(key(), signed_text, legacy);
  return out.insert(out.size() - 1, R"(,"extra":1)");
}

// `rest` lands right before the closing brace, so added fields must bring their own leading comma.
// A single space is also valid there: it gives an equal index with different signed bytes.
std::string index_text(std::string_view rest = "", std::string_view library = "morvik") {
  return R"({"library":")" + std::string(library) + R"(","counter":7,"issued":1,"expires":2)" + std::string(rest) + "}";
}

TEST(LibraryIndex, AGoodIndexReadsWithItsDigestAndDefaults) {
  // Both signature forms must lead to the same index and the same digest.
  for (bool legacy : {false, true}) {
    // The text leaves out every defaulted field that is checked below, and the publisher carries
    // an unknown key "x" that must be skipped. The bare loopback URL is the shortest one the
    // address rule accepts.
    const std::string text = index_text(
        R"(,"publishers":[{"id":"morvik","name":"Morvik","key":"K","status":"ok","x":1}],)"
        R"("extensions":[{"id":"morvik.notes","name":"Notes","publisher":"morvik","versions":[{"version":"1.0.0",)"
        R"("file":"morvik.notes-1.0.0.mvx","contentHash":"sha256:a","size":18446744073709551615,"ideApi":"0.1.0",)"
        R"("status":"current"}]}],"connectors":[{"id":"mail","name":"Mail","publisher":"p","docs":"d",)"
        R"("server":{"transport":"http","url":"http://127.0.0.1:","signIn":"none"},"status":"withdrawn"}])");
    auto read = read_library_index(served(text, legacy), key().public_key(), "morvik");
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read->index.counter, 7u);
    EXPECT_EQ(read->index.publishers.at(0).status, "ok");
    const Release& release = read->index.extensions.at(0).versions.at(0);
    // This is 2^64 - 1, the largest value the field holds. A reader that went through a double
    // would round it up to 2^64, so the comparison shows that the integer is read exactly.
    EXPECT_EQ(release.size, 18'446'744'073'709'551'615u);
    EXPECT_TRUE(release.permissions.empty() && release.date.empty() && release.note.empty());
    // The connector above does not mention `unlisted`, so this value comes from the member's
    // initialiser.
    EXPECT_EQ(read->index.connectors.at(0).unlisted, "live");
    EXPECT_TRUE(read->index.revoked.keys.empty() && read->index.recommended.empty());
    // `text` is hashed here without its wrapper, which proves that the added "extra" key has no
    // part in the digest.
    EXPECT_EQ(read->digest, "sha256:" + crypto::sha256_hex(text));
  }
  // The digest is over the signed text: other spacing, another digest.
  const auto a = read_library_index(served(index_text()), key().public_key(), "morvik");
  const auto b = read_library_index(served(index_text(" ")), key().public_key(), "morvik");
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->digest, b->digest);
}

TEST(LibraryIndex, RefusesInTheOrderOfItsSteps) {
  MinisignCli other;
  const std::string good = index_text();
  std::string edited = served(good);
  // Inside the wrapper the index is a JSON string, so its quotation marks are escaped and the
  // search text must include the backslashes. Backslash, quote, `counter`, backslash, quote, colon
  // and 7 make 13 characters. The replacement is equally long and the wrapper stays valid JSON, so
  // the refusal comes from the signature and not from parsing.
  edited.replace(edited.find("\\\"counter\\\":7"), 13, "\\\"counter\\\":8");
  struct Case {
    std::string label;
    std::string served;
    std::string key;
    LibraryError expected;
    // Set where the message goes on with the JSON reader's own wording; then only the beginning is
    // compared.
    bool prefix = false;
  };
  const std::string not_served = "What the library served is not its signed index.";
  // The rows follow the reader's steps: wrapper, UTF-8, key, signature, parsing, connectors,
  // library name. Some would fail a later step too: the lone surrogate comes with the unreadable
  // signature "x", yet must be refused as not an index, which pins the UTF-8 check before the
  // signature. In "no library", `issued` and `expires` are missing as well, and the message names
  // `library`.
  const std::vector<Case> cases = {
      {"not JSON", "nope", key().public_key(), {not_served, Code::not_an_index}},
      {"signed is an object", R"({"signed":{},"signature":"x"})", key().public_key(), {not_served, Code::not_an_index}},
      {"signed twice",
       R"({"signed":"a","signed":"a","signature":"x"})",
       key().public_key(),
       {not_served, Code::not_an_index}},
      {"a lone surrogate",
       R"({"signed":"\ud800","signature":"x"})",
       key().public_key(),
       {not_served, Code::not_an_index}},
      {"bad key",
       served(good),
       "not a key",
       {"The key The library's index should be signed with cannot be read.", Code::wrong_key}},
      {"unreadable signature",
       R"({"signed":"{}","signature":"x"})",
       key().public_key(),
       {"The library's index carries no signature that can be read.", Code::unsigned_}},
      {"another key",
       served(good),
       other.public_key(),
       {"The library's index was signed with another key than the one it must be signed with.", Code::wrong_key}},
      {"edited",
       edited,
       key().public_key(),
       {"The library's index is not what its signature signed: it was changed after it was signed.", Code::tampered}},
      {"signed but not JSON",
       served("{"),
       key().public_key(),
       {"The library's index cannot be read (", Code::not_an_index},
       true},
      {"counter 1.0",
       served(R"({"library":"morvik","counter":1.0,"issued":1,"expires":2})"),
       key().public_key(),
       {"The library's index cannot be read (invalid type", Code::not_an_index},
       true},
      {"counter -1",
       served(R"({"library":"morvik","counter":-1,"issued":1,"expires":2})"),
       key().public_key(),
       {"The library's index cannot be read (invalid", Code::not_an_index},
       true},
      {"no library",
       served(R"({"counter":1})"),
       key().public_key(),
       {"The library's index cannot be read (missing field `library`", Code::not_an_index},
       true},
      {"a key twice",
       served(index_text(R"(,"counter":8)")),
       key().public_key(),
       {"The library's index cannot be read (duplicate field `counter`", Code::not_an_index},
       true},
      {"listing without versions",
       served(index_text(R"(,"extensions":[{"id":"a","name":"A","publisher":"p"}])")),
       key().public_key(),
       {"The library's index cannot be read (missing field `versions`", Code::not_an_index},
       true},
      {"a connector it may not",
       served(index_text(R"(,"connectors":[{"id":"Mail","name":"Mail","publisher":"p","docs":"d",)"
                         R"("server":{"transport":"http","url":"https://x","signIn":"none"},"status":"revoked"}])")),
       key().public_key(),
       {"The library's index lists a connector it may not: The connector id \"Mail\" is not plain, or is listed "
        "twice.",
        Code::not_an_index}},
      {"another library",
       served(index_text("", "Morvik")),
       key().public_key(),
       {"That is the index of \"Morvik\", not of the morvik library.", Code::not_an_index}},
  };
  for (const auto& c : cases) {
    const auto read = read_library_index(c.served, c.key, "morvik");
    // A fatal assertion, because calling `error()` on a result that holds a value is undefined
    // behaviour.
    ASSERT_FALSE(read) << c.label;
    EXPECT_EQ(read.error().code, c.expected.code) << c.label << ": " << read.error().message;
    if (c.prefix)
      EXPECT_TRUE(read.error().message.starts_with(c.expected.message)) << c.label << ": " << read.error().message;
    else
      EXPECT_EQ(read.error().message, c.expected.message) << c.label;
  }
}

// Meets every rule as built: `unlisted` keeps its default "live" and the tool lists are empty. A
// case therefore has to break only the rule it is about.
IndexConnector connector(std::string id, std::string name = "Mail") {
  IndexConnector c;
  c.id = std::move(id);
  c.name = std::move(name);
  c.server = {"http", "https://mail.example/mcp", "oauth"};
  c.status = "current";
  return c;
}

TEST(LibraryConnectors, TheFirstBrokenRuleOfTheFirstOffenderIsTold) {
  struct Case {
    std::string label;
    // Receives the whole list, "mail" first and "files" second, so that a case can also make the
    // two clash or spoil just the second.
    std::function<void(std::vector<IndexConnector>&)> change;
    std::optional<std::string> fault;
  };
  // The common end of the sign-in sentence. It starts with the quotation mark that closes the
  // quoted sign-in, so a case adds only the part up to and including that word.
  const std::string signs =
      "\": a connector signs in only with the service's own sign-in (oauth), its own desktop "
      "app, or nothing. Morvik never holds a key (ide:D-050, law 7).";
  // A fault of none means that the list must pass; otherwise the whole sentence must match.
  const std::vector<Case> cases = {
      {"sound", [](auto&) {}, std::nullopt},
      {"empty list", [](auto& l) { l.clear(); }, std::nullopt},
      {"capital", [](auto& l) { l[0].id = "Mail"; }, "The connector id \"Mail\" is not plain, or is listed twice."},
      {"underscore", [](auto& l) { l[0].id = "a_b"; }, "The connector id \"a_b\" is not plain, or is listed twice."},
      {"non-ASCII", [](auto& l) { l[0].id = "é"; }, "The connector id \"é\" is not plain, or is listed twice."},
      {"empty id", [](auto& l) { l[0].id = ""; }, "The connector id \"\" is not plain, or is listed twice."},
      {"twice", [](auto& l) { l[1].id = "mail"; }, "The connector id \"mail\" is not plain, or is listed twice."},
      {"localhost", [](auto& l) { l[0].server.url = "http://localhost:8080/"; },
       "Mail's server http://localhost:8080/ is not an https address, or the service's own app on this computer."},
      {"HTTPS", [](auto& l) { l[0].server.url = "HTTPS://x"; },
       "Mail's server HTTPS://x is not an https address, or the service's own app on this computer."},
      {"loopback bare", [](auto& l) { l[0].server.url = "http://127.0.0.1:"; }, std::nullopt},
      {"transport", [](auto& l) { l[0].server.transport = "stdio"; },
       "Mail's server https://mail.example/mcp is not an https address, or the service's own app on this computer."},
      {"second alternative",
       [](auto& l) {
         // The main server and the first alternative are sound, so the check has to reach the
         // second alternative. That one breaks the address rule as well, and the sign-in sentence
         // wins because sign-in is judged first.
         l[0].alternatives = {{"http", "https://a", "none"}, {"ws", "ftp://b", "key"}};
       },
       "Mail signs in with \"key" + signs},
      {"unlisted draft", [](auto& l) { l[0].unlisted = "draft"; },
       "Mail says a tool it does not name is \"draft\"; an unnamed tool is always live, so it asks first."},
      {"rules 3 and 4",
       [](auto& l) {
         // Two rules are broken at once; `unlisted` is judged before `status`, so only its
         // sentence is given.
         l[0].unlisted = "read";
         l[0].status = "gone";
       },
       "Mail says a tool it does not name is \"read\"; an unnamed tool is always live, so it asks first."},
      {"status", [](auto& l) { l[0].status = "Current"; },
       "Mail's status \"Current\" is not current, withdrawn or revoked."},
      {"read and live",
       [](auto& l) {
         // The braces fill `read`, `draft` and `live` in that order, so "get" is in the first and
         // the last.
         l[0].tools = {{"get"}, {}, {"get"}};
       },
       "Mail lists the tool get in two classes."},
      {"twice in read",
       [](auto& l) {
         // A repeat inside one list gets the same sentence, since the check remembers names and
         // not the list each came from.
         l[0].tools = {{"get", "get"}, {}, {}};
       },
       "Mail lists the tool get in two classes."},
      {"two connectors share a tool",
       [](auto& l) {
         // Tool names need to be unique within a connector, not across connectors.
         l[0].tools = {{"get"}, {}, {}};
         l[1].tools = {{"get"}, {}, {}};
       },
       std::nullopt},
      {"only the second", [](auto& l) { l[1].status = "x"; },
       "Files's status \"x\" is not current, withdrawn or revoked."},
  };
  for (const auto& c : cases) {
    // Built anew for each case, so no change carries over into the next.
    std::vector<IndexConnector> list = {connector("mail"), connector("files", "Files")};
    c.change(list);
    EXPECT_EQ(check_library_connectors(list), c.fault) << c.label;
  }
}

}  // namespace library_index_test
}  // namespace morvik::extensions
