/*
 * Turns served bytes into a checked index, or into a `LibraryError` that says which step refused
 * them. `read_library_index` drives it: the outer wrapper is parsed, the signature is checked over
 * the text inside, and then that text is parsed through the nested codecs, from `Index` down to
 * `Release` and `ToolClasses`. The connector rules and the library's name are judged last, on the
 * parsed index. The codecs also fix the JSON names and decide which fields may be left out. The
 * one state kept between calls is the codecs, each built on first use.
 */
#include "extensions-model/library/library_index.hpp"

#include <set>

#include "common/crypto/sha256.hpp"
#include "common/json/read.hpp"
#include "common/text/utf8.hpp"
#include "extensions-model/library/bundle.hpp"

namespace morvik::extensions {

// A field without `json::defaulted` must be present, so one publisher lacking any of these four
// makes the whole index unreadable. The codec is a function-local static: C++ builds it once even
// when several threads call first together, and the returned reference stays good for later calls.
const json::Record<IndexPublisher>& json_codec(json::Tag<IndexPublisher>) {
  static const auto codec = json::record<IndexPublisher>("Publisher")
                                .field("id", &IndexPublisher::id)
                                .field("name", &IndexPublisher::name)
                                .field("key", &IndexPublisher::key)
                                .field("status", &IndexPublisher::status);
  return codec;
}

const json::Record<IndexRevoked>& json_codec(json::Tag<IndexRevoked>) {
  // Either list may be left out, and `Index` defaults `revoked` as a whole, so an index that
  // revokes nothing need not mention it.
  static const auto codec = json::record<IndexRevoked>("Revoked")
                                .field("keys", &IndexRevoked::keys, json::defaulted)
                                .field("bundles", &IndexRevoked::bundles, json::defaulted);
  return codec;
}

// A release without `permissions`, `date` or `note` reads with them empty, but `status` has no
// default and must be written. `size` takes the full unsigned 64-bit range.
const json::Record<Release>& json_codec(json::Tag<Release>) {
  static const auto codec = json::record<Release>("Release")
                                .field("version", &Release::version)
                                .field("file", &Release::file)
                                .field("contentHash", &Release::content_hash)
                                .field("size", &Release::size)
                                .field("ideApi", &Release::ide_api)
                                .field("permissions", &Release::permissions, json::defaulted)
                                .field("date", &Release::date, json::defaulted)
                                .field("status", &Release::status)
                                .field("note", &Release::note, json::defaulted);
  return codec;
}

const json::Record<Listing>& json_codec(json::Tag<Listing>) {
  static const auto codec = json::record<Listing>("Listing")
                                .field("id", &Listing::id)
                                .field("name", &Listing::name)
                                .field("publisher", &Listing::publisher)
                                .field("description", &Listing::description, json::defaulted)
                                .field("versions", &Listing::versions);
  return codec;
}

const json::Record<Recommended>& json_codec(json::Tag<Recommended>) {
  static const auto codec =
      json::record<Recommended>("Recommended").field("id", &Recommended::id).field("why", &Recommended::why);
  return codec;
}

const json::Record<IndexConnectorServer>& json_codec(json::Tag<IndexConnectorServer>) {
  static const auto codec = json::record<IndexConnectorServer>("ConnectorServer")
                                .field("transport", &IndexConnectorServer::transport)
                                .field("url", &IndexConnectorServer::url)
                                .field("signIn", &IndexConnectorServer::sign_in);
  return codec;
}

const json::Record<ToolClasses>& json_codec(json::Tag<ToolClasses>) {
  static const auto codec = json::record<ToolClasses>("ToolClasses")
                                .field("read", &ToolClasses::read, json::defaulted)
                                .field("draft", &ToolClasses::draft, json::defaulted)
                                .field("live", &ToolClasses::live, json::defaulted);
  return codec;
}

// When `unlisted` is left out the member keeps its initial "live", the one value that
// `check_library_connectors` accepts. `status` has no such default, so a connector must state it.
const json::Record<IndexConnector>& json_codec(json::Tag<IndexConnector>) {
  static const auto codec = json::record<IndexConnector>("Connector")
                                .field("id", &IndexConnector::id)
                                .field("name", &IndexConnector::name)
                                .field("publisher", &IndexConnector::publisher)
                                .field("docs", &IndexConnector::docs)
                                .field("server", &IndexConnector::server)
                                .field("alternatives", &IndexConnector::alternatives, json::defaulted)
                                .field("tools", &IndexConnector::tools, json::defaulted)
                                .field("unlisted", &IndexConnector::unlisted, json::defaulted)
                                .field("status", &IndexConnector::status)
                                .field("reviewed", &IndexConnector::reviewed, json::defaulted)
                                .field("note", &IndexConnector::note, json::defaulted);
  return codec;
}

// The first four fields are required. The numbers are unsigned integers: a `counter` of 1.0 or -1
// fails the read, and so does a second `counter` key.
const json::Record<Index>& json_codec(json::Tag<Index>) {
  static const auto codec = json::record<Index>("Index")
                                .field("library", &Index::library)
                                .field("counter", &Index::counter)
                                .field("issued", &Index::issued)
                                .field("expires", &Index::expires)
                                .field("publishers", &Index::publishers, json::defaulted)
                                .field("revoked", &Index::revoked, json::defaulted)
                                .field("extensions", &Index::extensions, json::defaulted)
                                .field("recommended", &Index::recommended, json::defaulted)
                                .field("connectors", &Index::connectors, json::defaulted);
  return codec;
}

namespace {

// The index travels as a JSON string rather than as a nested object, so the exact characters that
// were signed, spacing included, come out of the outer parse unchanged. An object under "signed"
// fails the read.
struct Served {
  std::string signed_text;
  std::string signature;
};

const json::Record<Served>& json_codec(json::Tag<Served>) {
  static const auto codec =
      json::record<Served>("Served").field("signed", &Served::signed_text).field("signature", &Served::signature);
  return codec;
}

// Works byte by byte, so a letter outside ASCII fails on its first byte. "mail-2" passes; "Mail",
// "a_b" and the empty id do not.
bool is_plain_connector_id(std::string_view id) {
  if (id.empty()) return false;
  for (char c : id) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return true;
}

// Gives the sentence for the first broken rule, or none. Sign-in is judged before the address, so
// a server with sign-in "key" and transport "ws" is told about its sign-in.
std::optional<std::string> server_fault(const IndexConnector& c, const IndexConnectorServer& server) {
  if (server.sign_in != "none" && server.sign_in != "oauth" && server.sign_in != "desktop-app")
    return c.name + " signs in with \"" + server.sign_in +
           "\": a connector signs in only with the service's own sign-in (oauth), its own desktop app, or nothing. "
           "Morvik never holds a key (ide:D-050, law 7).";
  // The URL tests are case-sensitive prefix matches: a scheme in capitals fails, and so does the
  // name localhost. The loopback prefix includes the colon before the port, so a loopback URL
  // without that colon is refused.
  if (server.transport != "http" ||
      !(server.url.starts_with("https://") || server.url.starts_with("http://127.0.0.1:")))
    return c.name + "'s server " + server.url + " is not an https address, or the service's own app on this computer.";
  return std::nullopt;
}

// Returns the `std::unexpected` itself, so a caller can return the result directly whatever value
// type its `std::expected` holds. The signature step does not use it, because its errors carry
// codes of their own.
std::unexpected<LibraryError> not_an_index(std::string message) {
  return std::unexpected(LibraryError{std::move(message), LibraryErrorCode::not_an_index});
}

}  // namespace

// Parses and nothing more: neither the signature nor the connector rules are looked at here.
std::expected<Index, std::string> read_index_text(std::string_view text) { return json::read_text<Index>(text); }

// For each connector the order is id, main server, alternatives as listed, `unlisted`, `status`,
// then tools. The first fault ends the whole check, so changing this order changes which sentence
// is shown. An empty list passes.
std::optional<std::string> check_library_connectors(const std::vector<IndexConnector>& connectors) {
  // Holds views into the connectors' own strings, which stay valid because the list is not changed
  // during the call.
  std::set<std::string_view> ids;
  for (const auto& c : connectors) {
    // `insert` reports false in `.second` when the id is already there. Both faults share one
    // sentence.
    if (!is_plain_connector_id(c.id) || !ids.insert(c.id).second)
      return "The connector id \"" + c.id + "\" is not plain, or is listed twice.";
    if (auto fault = server_fault(c, c.server)) return fault;
    for (const auto& alternative : c.alternatives) {
      if (auto fault = server_fault(c, alternative)) return fault;
    }
    if (c.unlisted != "live")
      return c.name + " says a tool it does not name is \"" + c.unlisted +
             "\"; an unnamed tool is always live, so it asks first.";
    if (c.status != "current" && c.status != "withdrawn" && c.status != "revoked")
      return c.name + "'s status \"" + c.status + "\" is not current, withdrawn or revoked.";
    // A new set for each connector, shared by its three lists: two connectors may both name "get",
    // but one connector may not name it twice, even within a single list.
    std::set<std::string_view> tools;
    for (const auto* list : {&c.tools.read, &c.tools.draft, &c.tools.live}) {
      for (const auto& tool : *list) {
        if (!tools.insert(tool).second) return c.name + " lists the tool " + tool + " in two classes.";
      }
    }
  }
  return std::nullopt;
}

std::expected<CheckedLibraryIndex, LibraryError> read_library_index(std::string_view served, std::string_view key,
                                                                    std::string_view library) {
  auto wrapper = json::read_text<Served>(served);
  // A signed text that is not UTF-8 (a lone surrogate escaped into it) is not a text anyone signed.
  if (!wrapper || !text::is_valid_utf8(wrapper->signed_text))
    return not_an_index("What the library served is not its signed index.");
  // The signature covers the text after JSON unescaping, not its escaped form in the wrapper. The
  // verifier's error is passed on untouched, so that a wrong key, an unreadable signature and a
  // changed text keep their separate codes.
  if (auto signed_ok = verify_minisign_signature(key, wrapper->signed_text, wrapper->signature, "The library's index");
      !signed_ok)
    return std::unexpected(signed_ok.error());
  auto index = read_index_text(wrapper->signed_text);
  if (!index) return not_an_index("The library's index cannot be read (" + index.error() + ").");
  // Comes before the name check, so an index that fails both is reported for its connector.
  if (auto fault = check_library_connectors(index->connectors))
    return not_an_index("The library's index lists a connector it may not: " + *fault);
  // The signature shows which key signed the text, not which library it describes, so a
  // well-signed index of another library still has to be refused here. The comparison is exact,
  // capitals included.
  if (index->library != library)
    return not_an_index("That is the index of \"" + index->library + "\", not of the " + std::string(library) +
                        " library.");
  // The hash covers the signed text and not the wrapper, so extra wrapper keys or a fresh
  // signature over the same text leave the digest as it was. Moving `index` out does not touch
  // `wrapper`, which still owns that text.
  return CheckedLibraryIndex{std::move(*index), "sha256:" + crypto::sha256_hex(wrapper->signed_text)};
}

}  // namespace morvik::extensions
