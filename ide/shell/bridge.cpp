/*
 * Makes the invoke key, the script that carries it into a page, and the text forms that pass
 * between page and host. An invoke posts key, name and arguments as one text, which
 * parse_wire_call splits; wire_answer builds the reply whose first character settles the page's
 * promise. The functions share no state, but the key written into the script must be the one later
 * given to invoke_key_matches as expected.
 */
#include "ide/shell/bridge.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <charconv>
#include <cstdint>
#include <stdexcept>

#include "common/crypto/hmac.hpp"

namespace morvik::ide::shell {

namespace {
constexpr char k_z85[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
}

// Four bytes at a time are read as one big-endian number and written as five base-85 digits, which
// suffice because 85^5 is above 2^32. Bytes 0, 0, 0, 86 give v = 86 and the text "00011". Without
// random bytes it throws, so no key is made from anything else.
std::string make_invoke_key() {
  const auto random = crypto::random_bytes(16);
  if (!random) throw std::runtime_error("no random source for the invoke key");
  const auto* bytes = reinterpret_cast<const unsigned char*>(random->data());
  std::string out;
  for (int i = 0; i < 16; i += 4) {
    std::uint32_t v = (std::uint32_t(bytes[i]) << 24) | (std::uint32_t(bytes[i + 1]) << 16) |
                      (std::uint32_t(bytes[i + 2]) << 8) | bytes[i + 3];
    char group[5];
    for (int j = 4; j >= 0; --j) {
      group[j] = k_z85[v % 85];
      v /= 85;
    }
    out.append(group, 5);
  }
  return out;
}

bool invoke_key_matches(std::string_view expected, std::string_view given) {
  return crypto::equal_in_constant_time(expected, given);
}

std::optional<WireCall> parse_wire_call(std::string_view message) {
  // Only the first two newlines divide the text, so the arguments may hold more. In "K\nab\n{}"
  // they stand at 1 and 4. The three views point into the text behind `message` and last no longer
  // than it does.
  auto first = message.find('\n');
  if (first == std::string_view::npos) return std::nullopt;
  auto second = message.find('\n', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  return WireCall{message.substr(0, first), message.substr(first + 1, second - first - 1), message.substr(second + 1)};
}

std::string wire_answer(bool ok, std::string_view text) {
  std::string out;
  out.reserve(text.size() + 1);
  out.push_back(ok ? '1' : '0');
  out.append(text);
  return out;
}

bool is_valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  const auto* s = reinterpret_cast<const uint8_t*>(name.data());
  int32_t i = 0;
  const auto length = static_cast<int32_t>(name.size());
  while (i < length) {
    // An ASCII character is a letter or a digit exactly when it is one of these, and names are
    // mostly ASCII: the character tables are asked only beyond it.
    if (s[i] < 0x80) {
      const char a = static_cast<char>(s[i++]);
      if ((a >= 'a' && a <= 'z') || (a >= 'A' && a <= 'Z') || (a >= '0' && a <= '9') || a == '-' || a == '/' ||
          a == ':' || a == '_')
        continue;
      return false;
    }
    UChar32 c;
    // Moves `i` past the whole character and gives a negative value for malformed UTF-8, including
    // a sequence cut off by the end.
    U8_NEXT(s, i, length, c);
    if (c < 0) return false;
    if (c == '-' || c == '/' || c == ':' || c == '_') continue;
    // The mask takes in letter numbers and other numerals besides decimal digits, so a superscript
    // two passes.
    const bool numeric = (U_GET_GC_MASK(c) & U_GC_N_MASK) != 0;
    if (!numeric && !u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return false;
  }
  return true;
}

std::optional<unsigned long long> parse_channel_ref(std::string_view text) {
  constexpr std::string_view prefix = "__CHANNEL__:";
  if (!text.starts_with(prefix)) return std::nullopt;
  text.remove_prefix(prefix.size());
  unsigned long long id = 0;
  // from_chars accepts no sign or space here and reports a number too large for the type.
  // Comparing `end` with the end of the text refuses "1x".
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return id;
}

std::string bridge_script(std::string_view invoke_key, std::string_view window_label) {
  // The label is one of the program's own window labels (letters, digits and '-'); the key is Z85.
  std::string s;
  s.reserve(3000);
  s += "(() => {\n'use strict';\nif (window.__MORVIK__) return;\nconst key = \"";
  s += invoke_key;
  s += "\";\nconst label = \"";
  s += window_label;
  // This text first closes the label's quote. In it, code 49 is the '1' that wire_answer puts
  // before a result, and a bare "1" resolves to null. An entry of `deliver` is [0, id, message]
  // for a channel, otherwise its second item names the event; the listener set is copied first, so
  // a listener may remove itself while it runs.
  s += R"JS(";
const handler = window.webkit.messageHandlers.morvik;
const post = handler.postMessage.bind(handler);
const listeners = new Map();
const channels = new Map();
let nextChannel = 1;
class Channel {
  constructor(onmessage) { this.id = nextChannel++; this.onmessage = onmessage || null; channels.set(this.id, this); }
  toJSON() { return '__CHANNEL__:' + this.id; }
  close() { channels.delete(this.id); }
}
function invoke(name, args) {
  let text;
  try { text = JSON.stringify(args === undefined ? {} : args); } catch (e) { return Promise.reject(String(e)); }
  return post(key + '\n' + name + '\n' + text).then((r) => {
    if (r.charCodeAt(0) === 49) return r.length > 1 ? JSON.parse(r.slice(1)) : null;
    throw r.slice(1);
  }, (e) => { throw (e && e.message !== undefined) ? e.message : String(e); });
}
function listen(name, fn) {
  let set = listeners.get(name);
  if (!set) { set = new Set(); listeners.set(name, set); }
  set.add(fn);
  return () => { set.delete(fn); };
}
function deliver(batch) {
  for (const e of batch) {
    if (e[0] === 0) {
      const ch = channels.get(e[1]);
      if (ch && ch.onmessage) { try { ch.onmessage(e[2]); } catch (err) { console.error(err); } }
    } else {
      const set = listeners.get(e[1]);
      if (!set) continue;
      for (const fn of Array.from(set)) {
        try { fn({ event: e[1], payload: e[2] }); } catch (err) { console.error(err); }
      }
    }
  }
}
Object.defineProperty(window, '__MORVIK__', {
  value: Object.freeze({ invoke, listen, Channel, label, deliver }),
  writable: false, configurable: false, enumerable: false,
});
})();
)JS";
  return s;
}

}  // namespace morvik::ide::shell
