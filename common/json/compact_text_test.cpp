#include "common/json/compact_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/json/value.hpp"
#include "common/json/write.hpp"

namespace morvik::json {
namespace {

// Whatever the bytes a value was read from, its compact text is what the writer writes for it:
// copied when the bytes are that text, written again when they are not.
TEST(JsonCompactText, IsWhatTheWriterWritesWhateverTheBytes) {
  const std::vector<std::string> texts = {
      R"({"file_path":"/w/a.ts","old_string":"Pay now","n":[1,-2,true,false,null],"o":{}})",
      R"([])",
      R"("caf\u00e9")",
      R"("caf)"
      "\xC3\xA9"
      R"(")",
      R"({"a": 1})",
      R"( {"a":1} )",
      R"({"a":"x\/y"})",
      R"({"a":"tab\tq\"b\\"})",
      R"({"a\u0062":1})",
      R"({"a":1,"a":2})",
      R"({"a":1,"b":2,"a":3})",
      R"([1.5,0.25,-0.0,1e2,1.50,100.0,1e-400,12345678901234567890123])",
      R"([1,1E400])",
      R"({"x":[{"y":[[]]}],"z":-0})",
      R"({"deep":{"deeper":{"deepest":"")"
      "\xF0\x9F\x98\x80"
      R"("}}})",
  };
  for (const Keys keys : {Keys::keep_repeated, Keys::last_wins}) {
    for (const std::string& text : texts) {
      const Document document = parse_partial(text, keys);
      const Value& root = document.root();
      Writer writer;
      writer.value(root);
      EXPECT_EQ(compact_text(root, text), writer.text()) << text;
      for (const Member& member : root.object_members())
        EXPECT_EQ(compact_text(member.value, text), [&] {
          Writer w;
          w.value(member.value);
          return w.take();
        }()) << text;
    }
  }
}

}  // namespace
}  // namespace morvik::json
