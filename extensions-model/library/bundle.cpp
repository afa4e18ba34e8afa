/*
 * Opens a signed bundle from its bytes and gives back its manifest and files, or the first reason
 * to refuse it. The archive is unpacked into a map of names to bytes, then the signature is
 * checked over the raw text of the file list, then the list is compared with the map in both
 * directions, and only after that is the manifest read. Each stage relies on the one before it, so
 * the order must stay. The two mvx files and the manifest are taken out of the map on the way, and
 * what remains becomes the bundle's files. Nothing is written to disk.
 */
#include "extensions-model/library/bundle.hpp"

#include <optional>

#include "common/crypto/minisign.hpp"
#include "common/crypto/sha256.hpp"
#include "common/json/read.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "extensions-model/library/bundle_archive.hpp"
#include "extensions-model/validation/validate.hpp"

namespace morvik::extensions {

// The codec is built on the first call and shared afterwards. The key strings are part of the
// signed format, and an unknown key makes the whole list unreadable.
const json::Record<Contents>& json_codec(json::Tag<Contents>) {
  static const auto codec = json::record<Contents>("Contents")
                                .field("id", &Contents::id)
                                .field("version", &Contents::version)
                                .field("publisher", &Contents::publisher)
                                .field("files", &Contents::files)
                                .field("contentHash", &Contents::content_hash)
                                .refuse_unknown()
                                .array_form();
  return codec;
}

namespace {

using Code = LibraryErrorCode;

// The returned value converts to std::expected with any value type, so the same helper serves
// every function here that fails with a LibraryError.
std::unexpected<LibraryError> refuse(std::string message, Code code) {
  return std::unexpected(LibraryError{std::move(message), code});
}

// A refused name may hold control characters; they are turned into visible marks before the name
// goes into a message.
std::string quoted(std::string_view name) { return "\"" + text::shown_controls(name) + "\""; }

// Takes one component between slashes, ASCII only. Note that ".." passes, since it is made of
// allowed characters, so the caller has to test for it first.
bool is_plain_part(std::string_view part) {
  if (part.empty() || part == ".") return false;
  for (char c : part) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// In tar headers '0' and the older zero byte mark a regular file, and '7' a contiguous file, which
// is read like a regular one.
bool is_stored_file(char type) { return type == '0' || type == '\0' || type == '7'; }

// The entries of the archive as a map of name to bytes, within the limits.
std::expected<std::map<std::string, std::string>, LibraryError> read_entries(std::string_view bytes) {
  // The size limit is given to the unpacking itself, so a small input that swells enormously is
  // stopped before the tar is walked.
  auto archive = inflate_gzip(bytes, k_bundle_max_unpacked);
  if (!archive) return refuse("The bundle cannot be read (" + archive.error() + ").", Code::not_a_bundle);
  std::map<std::string, std::string> files;
  std::uint64_t total = 0;
  TarWalker walker(*archive);
  while (true) {
    // There are three outcomes: an error, an empty optional at the end of the archive, or an
    // entry.
    auto next = walker.next();
    if (!next) return refuse("The bundle cannot be read (" + next.error() + ").", Code::not_a_bundle);
    if (!*next) break;
    TarEntry& entry = **next;
    if (!text::is_valid_utf8(entry.name))
      return refuse("An entry's name in the bundle is not text.", Code::not_a_bundle);
    // Directory entries end in a slash, which would leave an empty last component and fail the
    // name check: "files/" is checked as "files". A name of slashes alone becomes empty and is
    // refused.
    std::string_view name = entry.name;
    while (name.ends_with('/')) name.remove_suffix(1);
    // Comes before the type is looked at, so directories and links must have acceptable names too.
    if (auto checked = check_bundle_entry_name(name); !checked) return std::unexpected(checked.error());
    // A directory holds no bytes and is not kept, so it counts towards neither the number of files
    // nor the total.
    if (entry.type == '5') continue;
    if (!is_stored_file(entry.type))
      return refuse(
          "The bundle's entry " + quoted(name) + " is a link or a special file; a bundle holds only plain files.",
          Code::link);
    // Tested before the insertion, so exactly the maximum number of files still passes. The two
    // mvx files and the manifest count as well.
    if (files.size() >= k_bundle_max_files)
      return refuse("The bundle holds more than " + std::to_string(k_bundle_max_files) + " files.", Code::too_many);
    // The message rounds down to whole megabytes: 20,000,000 bytes are given as 19 MB.
    if (entry.size > k_bundle_max_file)
      return refuse("The bundle's " + std::string(name) + " is " + std::to_string(entry.size / 1'048'576) +
                        " MB, more than the 16 MB one file may be.",
                    Code::too_large);
    // The single file was limited just above and the number of files before that, so this sum
    // cannot overflow.
    total += entry.size;
    if (total > k_bundle_max_total) return refuse("The bundle unpacks to more than 32 MB.", Code::too_large);
    if (entry.data.size() != entry.size)
      return refuse("The bundle's " + std::string(name) + " is not the size it says.", Code::not_a_bundle);
    // A repeated name is refused, since otherwise it would be unclear which of the two contents
    // the list speaks of. The map gets its own copies because the unpacked archive ends with this
    // function.
    if (!files.emplace(std::string(name), std::string(entry.data)).second)
      return refuse("The bundle holds " + std::string(name) + " twice.", Code::tampered);
  }
  return files;
}

// Removes the entry as well as returning it, and the comparisons in read_bundle depend on that
// removal.
std::optional<std::string> take(std::map<std::string, std::string>& files, const std::string& name) {
  auto node = files.extract(name);
  if (!node) return std::nullopt;
  return std::move(node.mapped());
}

}  // namespace

std::expected<Contents, std::string> read_contents(std::string_view text) { return json::read_text<Contents>(text); }

// Walks the name one component at a time. For "a/../b" the first part passes and the second is
// reported as reaching outside; "a//b" and "./a" fail as names that are not plain, because of an
// empty part and a single dot.
std::expected<void, LibraryError> check_bundle_entry_name(std::string_view name) {
  const auto trick = [&] {
    return refuse("The bundle's entry " + quoted(name) +
                      " reaches outside the bundle (an absolute path, .., a backslash or a drive), so nothing was read "
                      "from it.",
                  Code::path_trick);
  };
  // The plain-name test would refuse these characters too, but this earlier one gives them the
  // path_trick code and its own message.
  if (name.starts_with('/') || name.find('\\') != std::string_view::npos || name.find(':') != std::string_view::npos)
    return trick();
  std::string_view rest = name;
  while (true) {
    const auto slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    // Must stay ahead of is_plain_part, which lets two dots through.
    if (part == "..") return trick();
    if (!is_plain_part(part))
      return refuse("The bundle's entry " + quoted(name) + " is not a plain name (letters, digits, . _ - and /).",
                    Code::not_a_bundle);
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return {};
}

// `subject` begins most of the messages, so it is given as the start of a sentence, such as "The
// bundle".
std::expected<void, LibraryError> verify_minisign_signature(std::string_view key, std::string_view signed_bytes,
                                                            std::string_view signature, std::string_view subject) {
  const std::string_view trimmed = text::trim_white_space(key);
  // Only the key line itself: a key is given as its 56 characters of base64.
  auto public_key = trimmed.find('\n') == std::string_view::npos ? crypto::read_minisign_public_key(trimmed)
                                                                 : std::unexpected(std::string("two lines"));
  if (!public_key)
    return refuse("The key " + std::string(subject) + " should be signed with cannot be read.", Code::wrong_key);
  auto verdict = crypto::minisign_verify(*public_key, signed_bytes, signature);
  if (verdict) return {};
  // The cases are told apart by the exact wording of the error. If that wording changes on one
  // side only, the case falls through to the last return and is reported as tampered.
  if (verdict.error() == "The signature cannot be read.")
    return refuse(std::string(subject) + " carries no signature that can be read.", Code::unsigned_);
  if (verdict.error() == "The signature was made with another key.")
    return refuse(std::string(subject) + " was signed with another key than the one it must be signed with.",
                  Code::wrong_key);
  return refuse(std::string(subject) + " is not what its signature signed: it was changed after it was signed.",
                Code::tampered);
}

std::expected<Bundle, LibraryError> read_bundle(std::string_view bytes, std::string_view publisher_key,
                                                const HostProfile& host) {
  // The two bytes are gzip's signature. The casts are needed where char is signed: there 0x8B
  // would be -117 and never equal the constant.
  if (bytes.size() < 2 || static_cast<unsigned char>(bytes[0]) != 0x1F || static_cast<unsigned char>(bytes[1]) != 0x8B)
    return refuse("That is not a .mvx bundle: a bundle is a gzip-compressed tar.", Code::not_a_bundle);
  auto entries = read_entries(bytes);
  if (!entries) return std::unexpected(entries.error());
  auto& files = *entries;

  // The list and its signature cannot be listed in the list itself, so they leave the map before
  // it is compared.
  const auto list = take(files, "mvx/contents.json");
  if (!list) return refuse("The bundle has no mvx/contents.json, the signed list of its files.", Code::not_a_bundle);
  const auto signature = take(files, "mvx/signature.minisig");
  if (!signature) return refuse("The bundle is not signed.", Code::unsigned_);
  if (!text::is_valid_utf8(*signature)) return refuse("The bundle's signature is not text.", Code::unsigned_);
  // The signature covers the bytes of the list as they stand in the archive, so they are checked
  // unparsed, and the list is not interpreted until this has passed.
  if (auto signed_ok = verify_minisign_signature(publisher_key, *list, *signature, "The bundle"); !signed_ok)
    return std::unexpected(signed_ok.error());

  auto contents = read_contents(*list);
  if (!contents)
    return refuse("The bundle's list of files cannot be read (" + contents.error() + ").", Code::not_a_bundle);
  // The signature vouches for the list alone; these digests extend it to the content of each file.
  // A listed digest must carry the "sha256:" prefix to match.
  for (const auto& [name, digest] : contents->files) {
    const auto it = files.find(name);
    if (it == files.end())
      return refuse("The bundle has lost " + name + ", which its signed list holds.", Code::tampered);
    if ("sha256:" + crypto::sha256_hex(it->second) != digest)
      return refuse("The bundle's " + name + " is not what was signed: it was changed after it was signed.",
                    Code::tampered);
  }
  // The opposite direction: the loop above visits listed names only and would not notice an extra
  // file.
  for (const auto& [name, bytes_of] : files) {
    if (!contents->files.contains(name))
      return refuse(
          "The bundle holds " + name + ", which its signed list does not: something was added after it was signed.",
          Code::tampered);
  }
  // The list states its own content hash, so it is computed again from the listed files before it
  // is passed on.
  const std::string hash = content_hash(contents->files);
  if (hash != contents->content_hash)
    return refuse("The bundle's content hash is not the hash of its list.", Code::tampered);

  // Taken out only now, because the manifest is a listed file: removed earlier, it would be
  // reported as lost.
  const auto manifest_text = take(files, "manifest.json");
  if (!manifest_text) return refuse("The bundle has no manifest.json.", Code::not_a_bundle);
  if (!text::is_valid_utf8(*manifest_text))
    return refuse("The bundle's manifest.json is not text (UTF-8).", Code::not_a_bundle);
  auto manifest = parse_manifest_text(*manifest_text, host);
  if (!manifest)
    return refuse("The bundle's manifest was refused: " + join_distinct_names(manifest.error()), Code::manifest);
  // The manifest and the list are both signed but could still disagree, and the returned Bundle
  // carries only the manifest's id, version and publisher.
  if (manifest->id != contents->id || manifest->version != contents->version ||
      manifest->publisher != contents->publisher)
    return refuse("The bundle's manifest names another extension, version or publisher than its signed list.",
                  Code::tampered);
  return Bundle{std::move(*manifest), std::move(files), hash};
}

}  // namespace morvik::extensions
