/*
 * Checks the host's world tables in two ways. The first test compiles a component made from the
 * WIT file and compares its imports and guest exports with world_imports() and world_guest(). The
 * second sends random values of the world's types through a generated guest that echoes them, then
 * replays the same calls on the same component bytes under Node and compares those answers with
 * the values sent. Random makes the values, to_js puts them in JavaScript form, and
 * without_null_payloads evens out two spellings of an empty payload before the comparison.
 */
#include "extensions-host/world.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>

#include "extensions-host/wasm/canonical_abi.hpp"
#include "extensions-host/wasm/component_instance.hpp"
#include "extensions-host/wasm/fixtures_test_support.hpp"

namespace morvik::extensions {
namespace {

using namespace wasm::component;
using K = ValueType::Kind;
using Json = nlohmann::ordered_json;

// Lets memory grow without bound, while a table may hold at most 100,000 elements. Reaching an
// epoch deadline gives a number rather than an error.
struct Unlimited final : wasm::StoreLimiter {
  wasm::Outcome<bool, std::string> memory_growing(std::uint64_t, std::uint64_t) override { return true; }
  bool table_growing(std::uint64_t, std::uint64_t desired) override { return desired <= 100'000; }
  wasm::Outcome<std::uint64_t, std::string> epoch_deadline_reached() override { return std::uint64_t{1}; }
};

// Defines the host's whole import side from the table, choosing type or function by whether
// `item.type` is null. The handlers only answer with an error, because linking looks at signatures
// and the test never calls them. EXPECT is needed here: a failing ASSERT does a bare `return`,
// which does not compile in a function that returns a Linker.
Linker world_linker() {
  Linker linker;
  for (const auto& interface : world_imports()) {
    linker.instance(interface.name);
    for (const auto& item : interface.items) {
      if (item.type) {
        EXPECT_TRUE(linker.define_type(interface.name, item.name, item.type));
      } else {
        EXPECT_TRUE(linker.define_func(interface.name, item.name, item.sig,
                                       [](auto&) { return std::unexpected(std::string("not called in this test")); }));
      }
    }
  }
  return linker;
}

TEST(ExtensionWorld, TheHostsTypesAreThoseOfTheCommittedWit) {
  // A stand-in program made from the WIT file imports every interface and exports the guest one.
  const auto bytes = wasm::testing::components({{.wat = ""}}).at(0);
  auto compiled = Component::compile(bytes);
  ASSERT_TRUE(compiled) << compiled.error();
  // The counts are compared on their own, so that an interface present on one side only shows up
  // even when the others match.
  ASSERT_EQ(compiled->type().imports.size(), world_imports().size());
  const auto linked = world_linker().check_imports(*compiled);
  EXPECT_TRUE(linked) << linked.error();
  const auto& guest = compiled->type().exports.at(k_guest_interface).instance->exports;
  for (const auto& item : world_guest().items) {
    // Rebuilds the host's item in the form the compiled component uses for its exports, so that
    // one comparison serves types and functions alike.
    ExternType wanted;
    wanted.kind = item.type ? ExternType::Kind::type : ExternType::Kind::func;
    wanted.type = item.type;
    if (!item.type) wanted.func = std::make_shared<FuncSig>(item.sig);
    ASSERT_TRUE(guest.contains(item.name)) << item.name;
    // An empty answer means the two agree; otherwise it holds the reason, which is printed as the
    // failure message.
    const auto why = mismatch(wanted, guest.at(item.name), item.name);
    EXPECT_FALSE(why) << *why;
  }
}

// ---- Every type of the world, echoed by the host's ABI and by jco's, on random values ----

std::string camel(const std::string& kebab) {
  // Turns a WIT name into the JavaScript one by dropping a hyphen and raising the letter after it:
  // `input-schema` becomes `inputSchema`. A hyphen at the very end has no letter to raise and is
  // kept.
  std::string out;
  for (std::size_t i = 0; i < kebab.size(); ++i) {
    if (kebab[i] == '-' && i + 1 < kebab.size()) {
      // `toupper` is undefined for negative values other than EOF, and plain `char` may be signed,
      // hence the cast.
      out += static_cast<char>(std::toupper(static_cast<unsigned char>(kebab[++i])));
    } else {
      out += kebab[i];
    }
  }
  return out;
}

// Writes two lower-case digits per byte, high half first: 0xAF gives `af`. An empty list gives an
// empty string.
std::string hex(const Value::Bytes& bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (auto b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// Builds a value by walking its type, one draw after another from a single engine. A fixed seed
// repeats the same values within one standard library, but the distribution's algorithm is not
// fixed by the standard, so another library may give different ones.
class Random {
 public:
  explicit Random(std::uint32_t seed) : rng_(seed) {}

  Value value(const ValueType& t) {
    switch (t.kind) {
      case K::bool_:
        return Value{below(2) == 1};
      case K::string:
        return Value::text(text());
      case K::list: {
        const auto n = below(4);
        // Byte lists have their own representation in Value, and to_js reads them back with
        // `as_bytes`. Their lengths are 0, 7, 14 or 21, whereas other lists have 0 to 3 members.
        if (t.types[0]->kind == K::u8) {
          Value::Bytes b;
          for (std::uint64_t i = 0; i < n * 7; ++i) b.push_back(static_cast<std::uint8_t>(below(256)));
          return Value::bytes(std::move(b));
        }
        Value::Members m;
        for (std::uint64_t i = 0; i < n; ++i) m.push_back(value(*t.types[0]));
        return Value::members(std::move(m));
      }
      case K::record:
      case K::tuple: {
        Value::Members m;
        for (const auto& member : t.types) m.push_back(value(*member));
        return Value::members(std::move(m));
      }
      case K::variant:
      case K::enum_:
      case K::option:
      case K::result: {
        // An enum counts its names and a variant its payload slots, which hold null for a case
        // without payload. Options and results have two cases.
        const std::size_t cases = t.kind == K::enum_ ? t.names.size() : t.kind == K::variant ? t.types.size() : 2;
        const auto index = static_cast<std::uint32_t>(below(cases));
        ValueTypePtr payload;
        if (t.kind == K::variant) payload = t.types[index];
        // Case 0 of an option is the absent one and carries nothing, so a payload is drawn only
        // for case 1. For a result, `types[0]` is the ok side and `types[1]` the error side, and
        // either may be null.
        if (t.kind == K::option && index == 1) payload = t.types[0];
        if (t.kind == K::result) payload = t.types[index];
        return payload ? Value::case_of(index, value(*payload)) : Value::case_of(index);
      }
      case K::u8:
        return Value::integer(below(256));
      case K::u16:
        return Value::integer(below(65536));
      case K::s32:
        // Sign-extends the 32 bits to 64 before storing them unsigned: a draw of 0xFFFFFFFF is -1
        // and is stored as 0xFFFFFFFFFFFFFFFF. to_js narrows it again to get -1 back.
        return Value::integer(static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(rng_()))));
      case K::u64:
        // Two 32-bit draws fill the whole range. The first is widened before the shift, since
        // shifting a 32-bit value by 32 is undefined.
        return Value::integer((std::uint64_t{rng_()} << 32) | rng_());
      default:
        // The world's types contain no kind that ends up here; a new one would get only small
        // numbers from 0 to 99 until it has its own case.
        return Value::integer(below(100));
    }
  }

 private:
  // Gives 0 to n - 1, both ends included. `n` must be at least 1, because 0 - 1 wraps round to the
  // largest 64-bit value.
  std::uint64_t below(std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(rng_); }
  std::string text() {
    // The pieces take one to four bytes in UTF-8, so byte length and character count differ, and
    // the newline, quote and backslash need escaping in JSON. A text joins 0 to 8 of them.
    static const char* pieces[] = {"a", "Z", "0", " ", "-", "é", "中", "😀", "\n", "\"", "\\"};
    std::string out;
    const auto n = below(9);
    for (std::uint64_t i = 0; i < n; ++i) out += pieces[below(std::size(pieces))];
    return out;
  }
  std::mt19937 rng_;
};

// A value in jco's JavaScript form, with the runner's markers for 64-bit integers and bytes.
Json to_js(const ValueType& t, const Value& v) {
  switch (t.kind) {
    case K::bool_:
      return std::get<bool>(v.v);
    case K::string:
      return v.as_text();
    case K::u64:
      // Sent as decimal text because a JavaScript number is exact only up to 2^53.
      return Json{{"$u64", std::to_string(v.as_integer())}};
    case K::s32:
      return static_cast<std::int32_t>(v.as_integer());
    case K::list:
      // Only byte lists take the hex marker. Other lists go on into the tuple case, where a list
      // uses its single element type throughout and a tuple the type at each position.
      if (t.types[0]->kind == K::u8) return Json{{"$bytes", hex(v.as_bytes())}};
      [[fallthrough]];
    case K::tuple: {
      Json out = Json::array();
      for (std::size_t i = 0; i < v.as_members().size(); ++i)
        out.push_back(to_js(t.kind == K::list ? *t.types[0] : *t.types[i], v.as_members()[i]));
      return out;
    }
    case K::record: {
      Json out = Json::object();
      for (std::size_t i = 0; i < t.names.size(); ++i) out[camel(t.names[i])] = to_js(*t.types[i], v.as_members()[i]);
      return out;
    }
    case K::enum_:
      // Case names keep their hyphens, as do variant tags below; camel is applied to record fields
      // alone.
      return t.names[v.as_case().index];
    case K::option:
      return v.as_case().index == 0 ? Json(nullptr) : to_js(*t.types[0], v.as_case().payload[0]);
    case K::variant:
    case K::result: {
      const auto& c = v.as_case();
      Json out = {{"tag", t.kind == K::result ? (c.index == 0 ? "ok" : "err") : t.names[c.index]}};
      if (!c.payload.empty()) out["val"] = to_js(*t.types[c.index], c.payload[0]);
      return out;
    }
    default:
      return v.as_integer();
  }
}

// jco gives a case without payload, and a payload that is an absent option, as "val": null or no
// "val" at all; both mean the same.
Json without_null_payloads(Json j) {
  // Works on its own copy and goes down through objects and arrays. An ok result holding an absent
  // option, `{"tag":"ok","val":null}`, becomes `{"tag":"ok"}`. Nulls under other keys stay, and no
  // record of the world has a field named `val` that this could remove by mistake.
  if (j.is_object()) {
    if (j.contains("val") && j["val"].is_null()) j.erase("val");
    for (auto& [_, member] : j.items()) member = without_null_payloads(member);
  } else if (j.is_array()) {
    for (auto& member : j) member = without_null_payloads(member);
  }
  return j;
}

TEST(ExtensionWorld, EveryTypeRoundTripsThroughAGuestAndAgreesWithJcoOnRandomValues) {
  const WorldTypes& w = world_types();
  const auto string = primitive(K::string);
  // `wit` is pasted into the generated interface and `type` drives the host's side, so the two
  // must describe the same shape.
  struct Echoed {
    std::string wit;
    ValueTypePtr type;
  };
  const std::vector<Echoed> echoed = {
      {"error-cause", w.error_cause},
      {"host-error", w.host_error},
      {"action-door", w.action_door},
      {"action-tool", w.action_tool},
      {"action-gate", w.action_gate},
      {"runtime-action", w.runtime_action},
      {"file-root", w.file_root},
      {"file-place", w.file_place},
      {"fetch-request", w.fetch_request},
      {"fetch-answer", w.fetch_answer},
      {"run-request", w.run_request},
      {"run-output", w.run_output},
      {"repository-summary", w.repository_summary},
      {"project-summary", w.project_summary},
      {"brain-view", w.brain_view},
      {"event", w.event},
      {"requester", w.requester},
      {"result<string, host-error>", result_type(string, w.host_error)},
      {"result<_, host-error>", result_type(nullptr, w.host_error)},
      {"result<option<string>, host-error>", result_type(option_type(string), w.host_error)},
      {"result<list<u8>, host-error>", result_type(list_type(primitive(K::u8)), w.host_error)},
      {"result<list<string>, host-error>", result_type(list_type(string), w.host_error)},
      {"result<fetch-answer, host-error>", result_type(w.fetch_answer, w.host_error)},
      {"result<run-output, host-error>", result_type(w.run_output, w.host_error)},
      {"result<list<project-summary>, host-error>", result_type(list_type(w.project_summary), w.host_error)},
  };
  // Each echo takes the value and a padding record that spills the parameters through memory, and
  // answers both in a tuple of the same layout: the core function gives its parameter area back.
  std::string wit = R"(package morvik:echo;

interface echo {
  use morvik:extension/types.{error-cause, host-error};
  use morvik:extension/actions.{action-door, action-tool, action-gate, runtime-action};
  use morvik:extension/files.{file-root, file-place};
  use morvik:extension/network.{fetch-request, fetch-answer};
  use morvik:extension/process.{run-request, run-output};
  use morvik:extension/project.{repository-summary, project-summary};
  use morvik:extension/brain.{brain-view};
  use morvik:extension/guest.{event, requester};
  record pad { a: u64, b: u64, c: u64, d: u64, e: u64, f: u64, g: u64, h: u64, i: u64, j: u64, k: u64, l: u64, m: u64, n: u64, o: u64, p: u64 }
)";
  std::string wat = "(module (memory (export \"memory\") 1) (global $heap (mut i32) (i32.const 1024))\n" +
                    wasm::testing::bump_allocator() + "\n";
  // The index ties together the WIT function, the core export and the entry in `echoed`. The
  // canonical ABI passes at most 16 flat parameters directly. The pad alone takes 16 and the value
  // at least one more, so the core function receives a single pointer, and returning it unchanged
  // hands back the value and the pad.
  for (std::size_t i = 0; i < echoed.size(); ++i) {
    const std::string name = "echo-" + std::to_string(i);
    wit += "  " + name + ": func(v: " + echoed[i].wit + ", p: pad) -> tuple<" + echoed[i].wit + ", pad>;\n";
    wat += "  (func (export \"morvik:echo/echo#" + name + "\") (param i32) (result i32) local.get 0)\n";
  }
  wat += ")";
  const std::string extension = wasm::testing::extension_wit();
  // 25 is the length of `package morvik:extension;`. What follows that line is wrapped in braces,
  // because a WIT text that already has a package of its own can hold a second one only in nested
  // form.
  wit += "}\n\nworld echoes { export echo; }\n\npackage morvik:extension {" +
         extension.substr(extension.find("package morvik:extension;") + 25) + "\n}\n";
  const auto bytes = wasm::testing::components({{.wat = wat, .world = "echoes", .wit = wit}}).at(0);
  auto compiled = Component::compile(bytes);
  ASSERT_TRUE(compiled) << compiled.error();

  Linker linker;
  // The types are taken from the compiled component itself, so linking proves nothing about the
  // host's tables here; the calls below do that.
  for (const auto& [name, wanted] : compiled->type().imports) {
    linker.instance(name);
    for (const auto& [item, type] : wanted.instance->exports) {
      if (type.kind == ExternType::Kind::type) {
        ASSERT_TRUE(linker.define_type(name, item, type.type));
      }
    }
  }
  auto engine = std::make_shared<wasm::Engine>();
  Unlimited limits;
  wasm::Store store(engine, limits);
  store.set_fuel(std::uint64_t{1} << 40);
  auto instance = Instance::instantiate(store, *compiled, linker);
  ASSERT_TRUE(instance) << instance.error().message;

  // Sixteen zeros match the fields `a` to `p` of the pad record, and the JSON object below spells
  // the same record for Node.
  Value::Members pad(16, Value::integer(0));
  Json padding = Json::object();
  for (char c = 'a'; c <= 'p'; ++c) padding[std::string(1, c)] = Json{{"$u64", "0"}};
  Random random(20240611);
  Json calls = Json::array();
  std::vector<std::pair<std::size_t, Value>> sent;
  // Twelve rounds over 25 types make 300 calls. `calls` and `sent` grow in step, so the k-th
  // answer from Node belongs to the k-th value sent.
  for (int round = 0; round < 12; ++round) {
    for (std::size_t i = 0; i < echoed.size(); ++i) {
      const Value v = random.value(*echoed[i].type);
      auto f = (*instance)->func("morvik:echo/echo", "echo-" + std::to_string(i));
      ASSERT_TRUE(f);
      const auto back = (*instance)->call(*f, {v, Value::members(pad)});
      ASSERT_TRUE(back) << echoed[i].wit << ": " << back.error().message;
      // The answer is the pair of value and pad; member 0 is the echoed value.
      EXPECT_EQ((*back)->as_members().at(0), v) << echoed[i].wit;
      calls.push_back({{"func", "echo-" + std::to_string(i)}, {"args", {to_js(*echoed[i].type, v), padding}}});
      sent.emplace_back(i, v);
    }
  }
  // The calls go to Node in one batch, after the host's own, with the same component bytes.
  const Json node = Json::parse(
      wasm::testing::run_under_node(bytes, Json{{"interface", "morvik:echo/echo"}, {"calls", calls}}.dump()));
  ASSERT_EQ(node.size(), sent.size());
  for (std::size_t k = 0; k < sent.size(); ++k) {
    const auto& [i, v] = sent[k];
    EXPECT_EQ(without_null_payloads(node[k][0]), without_null_payloads(to_js(*echoed[i].type, v)))
        << echoed[i].wit << " call " << k;
  }
}

}  // namespace
}  // namespace morvik::extensions
