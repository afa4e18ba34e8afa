#include "engine/core/ledger/witness.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/crypto/hmac.hpp"
#include "common/json/value.hpp"
#include "common/text/utf8.hpp"
#include "engine/core/js/js_parse.hpp"
#include "engine/core/js/js_text.hpp"
#include "engine/core/ledger/apparatus.hpp"
#include "engine/core/ledger/text_rules.hpp"

namespace morvik::engine::ledger {
namespace fs = std::filesystem;
namespace {

Text joined_supersedes(const RecordFields& r) {
  Text out;
  for (const Text& id : r.supersedes) {
    if (!out.empty()) out += U",";
    out += id;
  }
  return out;
}

std::string digest(std::string_view key, std::initializer_list<Text> parts) {
  const std::vector<Text> list(parts);
  return crypto::hmac_sha256_hex(key, witness_text(list));
}

// A repeated key anywhere makes the stamp unusable, as the kit's checked reader judges it.
bool has_repeated_key(const json::Value& value) {
  if (value.is_object()) {
    const auto members = value.object_members();
    for (std::size_t i = 0; i < members.size(); ++i) {
      for (std::size_t k = i + 1; k < members.size(); ++k) {
        if (members[i].key == members[k].key) return true;
      }
      if (has_repeated_key(members[i].value)) return true;
    }
  }
  for (const json::Value& item : value.elements()) {
    if (has_repeated_key(item)) return true;
  }
  return false;
}

bool is_falsy(const JsValue& v) {
  if (v.is_null()) return true;
  if (const bool* b = v.boolean()) return !*b;
  if (const auto n = v.number()) return *n == 0;
  if (const std::string* s = v.string()) return s->empty();
  return false;
}

int open_folder_no_links(int at, const char* name) {
  return ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::string witness_text(std::span<const Text> parts) {
  Text out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out.push_back(0x1F);
    out += trim_js(collapse_js_whitespace(nfc(parts[i])));
  }
  return to_utf8(out);
}

JsValue witness_of(std::string_view key, const RecordFields& r) {
  const Text id = identity_key(r.id);
  JsObject w;
  js_object_insert(w, "v", JsValue(2));
  js_object_insert(w, "x", JsValue(digest(key, {id, r.status_raw, r.warrant_raw})));
  js_object_insert(w, "u", JsValue(to_utf8(r.until)));
  js_object_insert(w, "sup", JsValue(to_utf8(joined_supersedes(r))));
  js_object_insert(w, "a", JsValue(digest(key, {id, r.by, r.standing})));
  js_object_insert(w, "p",
                   JsValue(digest(key, {id, r.status, r.warrant, r.at, r.until, joined_supersedes(r), r.position})));
  js_object_insert(w, "s", JsValue(to_utf8(r.status)));
  js_object_insert(w, "w", JsValue(to_utf8(r.warrant)));
  return JsValue(std::move(w));
}

bool compute_capture_witness(const fs::path& repository, const RecordFields& record) {
  // The stamp is reached from the repository folder without following any link, and read and
  // written through the one descriptor that was checked.
  Fd root{::open(repository.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (root.fd < 0) return false;
  Fd tools{open_folder_no_links(root.fd, "tools")};
  if (tools.fd < 0) return false;
  Fd brain{open_folder_no_links(tools.fd, "brain")};
  if (brain.fd < 0) return false;
  Fd stamp{::openat(brain.fd, "brain-kit.json", O_RDWR | O_NOFOLLOW | O_CLOEXEC)};
  if (stamp.fd < 0) return false;
  struct stat st {};
  if (::fstat(stamp.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink > 1) return false;

  const auto random = crypto::random_bytes(32);
  if (!random) return false;
  const std::string fresh_key = crypto::to_hex(*random);

  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(stamp.fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  if (!morvik::text::is_valid_utf8(bytes)) return false;
  std::string_view text = bytes;
  while (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  auto document = json::parse(text);
  if (!document || has_repeated_key(document->root())) return false;
  const JsValue value = js_value_of(document->root());
  if (is_falsy(value)) return false;

  const JsObject* object = value.object();
  std::string key = fresh_key;
  if (const JsValue* kept = object ? object->find("captureWitnessKey") : nullptr) {
    if (const std::string* s = kept->string(); s && morvik::engine::utf16_length(*s) >= 32) key = *s;
  }
  JsObject table;
  if (const JsValue* kept = object ? object->find("captureWitness") : nullptr) {
    if (kept->object() || kept->array()) table = js_object_spread(*kept);
  }
  js_object_insert(table, to_utf8(record.id), witness_of(key, record));
  JsObject updated = js_object_spread(value);
  js_object_insert(updated, "captureWitnessKey", JsValue(key));
  js_object_insert(updated, "captureWitness", JsValue(std::move(table)));
  const std::string out = json_stringify_pretty(JsValue(std::move(updated))) + "\n";

  if (::ftruncate(stamp.fd, 0) != 0) return false;
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::pwrite(stamp.fd, out.data() + done, out.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace morvik::engine::ledger
