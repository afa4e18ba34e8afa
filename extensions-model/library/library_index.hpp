#pragma once
// The extension library's signed index: the served wrapper ({signed, signature}), the index read
// from the signed text, the rules every listed connector must meet, and the one reader that turns
// served bytes into a trusted index. The reader is pure: it fetches, stores and keeps nothing, and
// any thread may call it.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/fwd.hpp"
#include "extensions-model/library/library_error.hpp"

namespace morvik::extensions {

struct IndexPublisher {
  std::string id;
  std::string name;
  std::string key;
  std::string status;  // "revoked" withdraws trust in the key
  bool operator==(const IndexPublisher&) const = default;
};

struct IndexRevoked {
  std::vector<std::string> keys;
  std::vector<std::string> bundles;  // content hashes
  bool operator==(const IndexRevoked&) const = default;
};

struct Release {
  std::string version;
  std::string file;
  std::string content_hash;
  std::uint64_t size = 0;
  std::string ide_api;
  std::vector<std::string> permissions;
  std::string date;
  std::string status;  // "yanked" when its publisher withdrew it
  std::string note;
  bool operator==(const Release&) const = default;
};

struct Listing {
  std::string id;
  std::string name;
  std::string publisher;
  std::string description;
  std::vector<Release> versions;
  bool operator==(const Listing&) const = default;
};

struct Recommended {
  std::string id;
  std::string why;
  bool operator==(const Recommended&) const = default;
};

struct IndexConnectorServer {
  std::string transport;
  std::string url;
  std::string sign_in;
  bool operator==(const IndexConnectorServer&) const = default;
};

struct ToolClasses {
  std::vector<std::string> read;
  std::vector<std::string> draft;
  std::vector<std::string> live;
  bool operator==(const ToolClasses&) const = default;
};

struct IndexConnector {
  std::string id;
  std::string name;
  std::string publisher;
  std::string docs;
  IndexConnectorServer server;
  std::vector<IndexConnectorServer> alternatives;
  ToolClasses tools;
  std::string unlisted = "live";
  std::string status;  // "current", "withdrawn" or "revoked"
  std::string reviewed;
  std::string note;
  bool operator==(const IndexConnector&) const = default;
};

struct Index {
  std::string library;
  std::uint64_t counter = 0;
  std::uint64_t issued = 0;
  std::uint64_t expires = 0;  // seconds since 1970
  std::vector<IndexPublisher> publishers;
  IndexRevoked revoked;
  std::vector<Listing> extensions;
  std::vector<Recommended> recommended;
  std::vector<IndexConnector> connectors;
  bool operator==(const Index&) const = default;
};

// A verified index and the digest of its signed text ("sha256:" and 64 lower-case hex digits).
struct CheckedLibraryIndex {
  Index index;
  std::string digest;
};

// Reads the `Index` from its signed text; fails with the JSON reader's text.
std::expected<Index, std::string> read_index_text(std::string_view text);

// None when every connector meets the rules, else the sentence of the first broken rule of the
// first connector that breaks one.
std::optional<std::string> check_library_connectors(const std::vector<IndexConnector>& connectors);

// Served bytes (or the stored copy) to a trusted index: the wrapper read, the signature of the
// signed text checked with `key` before any of it is read, the index read, its connectors judged
// and its library's name compared with `library`. Does not look at `expires`.
std::expected<CheckedLibraryIndex, LibraryError> read_library_index(std::string_view served, std::string_view key,
                                                                    std::string_view library);

const json::Record<Release>& json_codec(json::Tag<Release>);
const json::Record<Index>& json_codec(json::Tag<Index>);

}  // namespace morvik::extensions
