#include "engine/core/capture/witness_write.hpp"

#include "common/crypto/hmac.hpp"
#include "engine/core/js/js_parse.hpp"
#include "engine/core/js/js_text.hpp"
#include "engine/core/ledger/witness.hpp"
#include "engine/core/writes/stamp_write.hpp"

namespace morvik::engine {
namespace fs = std::filesystem;

bool compute_capture_witness(const fs::path& repository, const ledger::RecordFields& record) {
  // The key stays the stamp's own when it has one long enough; the table gains this record's entry
  // over whatever the stamp holds when the write reads it.
  std::string key;
  const RegularFileRead read = read_regular_file(repository, fs::path(k_stamp_path));
  if (read.state != RegularFileRead::State::read) return false;
  if (const auto stamp = js_parse(split_byte_order_marks(read.bytes).second); stamp && stamp->object()) {
    if (const JsValue* kept = stamp->object()->find("captureWitnessKey")) {
      if (const std::string* s = kept->string(); s && morvik::engine::utf16_length(*s) >= 32) key = *s;
    }
  }
  if (key.empty()) {
    const auto random = crypto::random_bytes(32);
    if (!random) return false;
    key = crypto::to_hex(*random);
  }
  const std::string id = ledger::to_utf8(record.id);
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
  if (!t.result) return false;
  const std::string& state = t.result->result.state;
  return state == "verified" || state == "unchanged";
}

}  // namespace morvik::engine
