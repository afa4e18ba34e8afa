#include "common/json/compact_text.hpp"

#include <cstring>

#include "common/json/value.hpp"
#include "common/json/write.hpp"

namespace morvik::json {
namespace {

// Whether the bytes of `value` in `text` are what the writer would write for it.
bool written_as_compact(const Value& value, std::string_view text) {
  const char* s = text.data();
  switch (value.kind) {
    case Kind::null:
    case Kind::boolean:
    case Kind::unsigned_integer:
    case Kind::negative_integer:
      return !value.incomplete;
    case Kind::floating: {
      std::string spelled;
      append_dump_number(spelled, value.float_value);
      return spelled == text.substr(value.begin, value.end - value.begin);
    }
    case Kind::string:
      // Unescaped, the parsed text is a view of the bytes between the quotes; the reader took in no
      // control character or invalid UTF-8, and the writer escapes nothing else.
      return value.string_data == s + value.begin + 1 && value.size + 2 == value.end - value.begin;
    case Kind::array: {
      if (value.incomplete || s[value.begin] != '[') return false;
      std::uint32_t at = value.begin + 1;
      for (const Value& item : value.elements()) {
        if (at != value.begin + 1 && s[at++] != ',') return false;
        if (item.begin != at || !written_as_compact(item, text)) return false;
        at = item.end;
      }
      return s[at] == ']' && at + 1 == value.end;
    }
    case Kind::object: {
      if (value.incomplete || s[value.begin] != '{') return false;
      std::uint32_t at = value.begin + 1;
      for (const Member& member : value.object_members()) {
        if (at != value.begin + 1 && s[at++] != ',') return false;
        if (s[at] != '"' || member.key.data() != s + at + 1 || member.key_end != at + member.key.size() + 2)
          return false;
        at = member.key_end;
        if (s[at] != ':' || member.value.begin != at + 1 || !written_as_compact(member.value, text)) return false;
        at = member.value.end;
      }
      return s[at] == '}' && at + 1 == value.end;
    }
    case Kind::error:
      break;
  }
  return false;
}

}  // namespace

std::string compact_text(const Value& value, std::string_view text) {
  if (value.end <= text.size() && value.begin < value.end && written_as_compact(value, text))
    return std::string(text.substr(value.begin, value.end - value.begin));
  Writer w;
  w.value(value);
  return w.take();
}

}  // namespace morvik::json
