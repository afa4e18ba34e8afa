#include "engine/core/capture/witness_write.hpp"

#include "common/crypto/hmac.hpp"
#include "engine/core/js/js_parse.hpp"
#include "engine/core/js/js_text.hpp"
#include "engine/core/ledger/witness.hpp"
#include "engine/core/writes/stamp_write.hpp"

namespace morvik::engine {
namespace fs = std::filesystem;

std::optional<std::string> compute_capture_witness(const fs::path& repository, const ledger::RecordFields& record) {
  const std::string stamp_path(k_stamp_path);
  // The key stays the stamp's own when it has one long enough; the table gains this record's entry
  // over whatever the stamp holds when the write reads it.
  std::string key;
  // A stamp that is a link, or that a linked folder puts outside the repository, is never read for
  // writing: it is refused for what it is, not for the read that would fail through it.
  if (std::optional<std::string> refusal = stamp_containment_refusal(repository)) return refusal;
  const RegularFileRead read = read_regular_file(repository, fs::path(k_stamp_path));
  if (read.state == RegularFileRead::State::absent) return std::nullopt;
  if (read.state == RegularFileRead::State::failed) return stamp_path + " could not be read (" + read.code + ")";
  const auto stamp = js_parse(split_byte_order_marks(read.bytes).second);
  if (!stamp || !stamp->object())
    return stamp_path + (read.bytes.empty() ? " is empty" : " is not a JSON object") +
           ", so it cannot be read as this install's record";
  if (const JsValue* kept = stamp->object()->find("captureWitnessKey")) {
    if (const std::string* s = kept->string(); s && morvik::engine::utf16_length(*s) >= 32) key = *s;
  }
  if (key.empty()) {
    const auto random = crypto::random_bytes(32);
    if (!random) return "no random key could be made for " + stamp_path;
    key = crypto::to_hex(*random);
  }
  const std::string id = record.id.str();
  const JsValue entry = ledger::witness_of(key, record);
  const StampCombiner add_entry = [&](std::string_view, const JsValue* existing) -> std::optional<JsValue> {
    JsObject table;
    if (existing && (existing->object() || existing->array())) table = js_object_spread(*existing);
    js_object_insert(table, id, entry);
    return JsValue(std::move(table));
  };
  JsObject only;
  js_object_insert(only, id, entry);
  const StampTransaction t = write_stamp_fields(
      repository, {{"captureWitnessKey", JsValue(key)}, {"captureWitness", JsValue(std::move(only))}}, "capture",
      {.combiner = add_entry});
  if (t.absent) return std::nullopt;
  if (!t.result) {
    for (const StampPrecondition& p : t.preconditions)
      if (!p.held && p.detail) return *p.detail;
    return stamp_path + " could not be written";
  }
  const std::string& state = t.result->result.state;
  if (state == "verified" || state == "unchanged") return std::nullopt;
  const std::optional<std::string>& detail = t.result->result.detail;
  if (!detail) return stamp_path + " could not take it (" + state + ")";
  return detail->find(stamp_path) != std::string::npos ? *detail : stamp_path + " could not take it: " + *detail;
}

}  // namespace morvik::engine
