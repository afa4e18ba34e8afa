// The hand-written scripts in testdata/*.wast, turned into modules and commands by wast2json, run
// through the engine after its rewrite: metering must never change what a module computes.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>

#include "extensions-host/wasm/engine.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::wasm {
namespace {

// Lets memories grow and deadlines pass freely, but still caps tables at 100,000 elements.
struct NoLimits final : StoreLimiter {
  Outcome<bool, std::string> memory_growing(std::uint64_t, std::uint64_t) override { return true; }
  bool table_growing(std::uint64_t, std::uint64_t desired) override { return desired <= 100'000; }
  Outcome<std::uint64_t, std::string> epoch_deadline_reached() override { return std::uint64_t{1}; }
};

Val parse_value(const nlohmann::json& v) {
  const std::string type = v.at("type");
  if (type == "v128") {
    const std::string lane = v.at("lane_type");
    const int bits = lane == "i8" ? 8 : lane == "i16" ? 16 : lane == "i32" || lane == "f32" ? 32 : 64;
    std::uint8_t bytes[16] = {};
    int at = 0;
    for (const auto& text : v.at("value")) {
      const std::uint64_t lane_value = std::stoull(text.get<std::string>());
      // Copies the low bytes of the lane, which relies on a little-endian host. For i32 lanes 1 2
      // 3 4, lo becomes 0x0000000200000001 and hi 0x0000000400000003.
      std::memcpy(bytes + at, &lane_value, static_cast<std::size_t>(bits / 8));
      at += bits / 8;
    }
    Val out{ValType::v128};
    std::memcpy(&out.lo, bytes, 8);
    std::memcpy(&out.hi, bytes + 8, 8);
    return out;
  }
  if (type == "funcref" || type == "externref") {
    Val out{type == "funcref" ? ValType::funcref : ValType::externref, k_null_ref};
    return out;
  }
  const ValType t = type == "i32"   ? ValType::i32
                    : type == "i64" ? ValType::i64
                    : type == "f32" ? ValType::f32
                                    : ValType::f64;
  const std::string text = v.at("value");
  // A NaN pattern such as "nan:canonical" is not a number and would make stoull throw. matches
  // deals with these patterns before it gets here.
  return Val{t, text.starts_with("nan:") ? 0 : std::stoull(text), 0};
}

// Whether `got` is what the script expects, NaN patterns included.
bool matches(const nlohmann::json& expected, const Val& got) {
  const std::string type = expected.at("type");
  if (type == "f32" || type == "f64") {
    const std::string text = expected.at("value");
    if (text.starts_with("nan:")) {
      if (type == "f32") {
        const auto bits = static_cast<std::uint32_t>(got.lo);
        // A NaN has all exponent bits set and a fraction that is not zero; 0x7f800000 has a zero
        // fraction and is infinity. The canonical one has only the top fraction bit, so 0x7fc00000
        // passes and 0x7fc00001 does not. The sign is not looked at, so 0xffc00000 passes too.
        const bool nan = (bits & 0x7f800000u) == 0x7f800000u && (bits & 0x7fffffu) != 0;
        return nan && (text == "nan:arithmetic" || (bits & 0x7fffffu) == 0x400000u);
      }
      const bool nan = (got.lo & 0x7ff0000000000000ull) == 0x7ff0000000000000ull && (got.lo & 0xfffffffffffffull) != 0;
      return nan && (text == "nan:arithmetic" || (got.lo & 0xfffffffffffffull) == 0x8000000000000ull);
    }
  }
  // Anything else is compared bit for bit, so -0.0 does not match 0.0.
  return parse_value(expected) == got;
}

// Carries one script's state from command to command: all its modules live in one store, and later
// commands refer to earlier ones by name, by registered name or as the latest module. Commands
// must therefore run in the script's order.
class Script {
 public:
  explicit Script(std::filesystem::path folder) : folder_(std::move(folder)), store_(engine_, limits_) {}

  void run(const nlohmann::json& command) {
    const std::string type = command.at("type");
    const std::string where = "line " + std::to_string(command.at("line").get<int>());
    // Refilled for each command, so a long script does not run dry through the sum of its calls.
    store_.set_fuel(std::uint64_t{1} << 40);
    if (type == "module") {
      current_ = instantiate(command.at("filename"), where);
      if (command.contains("name")) named_[command.at("name")] = current_;
    } else if (type == "register") {
      // Without a name, the latest module is the one registered.
      registered_[command.at("as")] = command.contains("name") ? named_.at(command.at("name")) : current_;
    } else if (type == "assert_return" || type == "action") {
      std::vector<Val> results;
      const auto done = invoke(command.at("action"), results);
      // A failed ASSERT leaves only this run call; the loop in the test goes on with the next
      // command.
      ASSERT_TRUE(done) << where << ": " << done.error().message;
      if (type == "action") return;
      const auto& expected = command.at("expected");
      ASSERT_EQ(results.size(), expected.size()) << where;
      for (std::size_t i = 0; i < results.size(); ++i)
        EXPECT_TRUE(matches(expected[i], results[i])) << where << ": " << results[i].lo;
    } else if (type == "assert_trap" || type == "assert_exhaustion") {
      std::vector<Val> results;
      const auto done = invoke(command.at("action"), results);
      ASSERT_FALSE(done) << where;
      // Running out of fuel has a kind of its own, so it cannot pass for the trap the script
      // expects.
      EXPECT_EQ(done.error().kind, CallError::Kind::trap) << where;
      // The script's text need only occur somewhere in the engine's message.
      EXPECT_NE(done.error().message.find(command.at("text").get<std::string>()), std::string::npos)
          << where << ": " << done.error().message;
    } else if (type == "assert_invalid") {
      const std::string bytes = morvik::testing::read_file(folder_ / command.at("filename").get<std::string>());
      const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
      EXPECT_FALSE(CompiledModule::compile(data, bytes.size())) << where;
    } else {
      // A command type not handled above fails the test, so no assertion of a script is skipped
      // unnoticed.
      FAIL() << where << ": the runner does not know " << type;
    }
  }

 private:
  std::size_t instantiate(const std::string& file, const std::string& where) {
    const std::string bytes = morvik::testing::read_file(folder_ / file);
    auto module = CompiledModule::compile(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    // Throws because gtest's fatal assertions work only in functions that return void, and this
    // one has an index to return.
    if (!module) throw std::runtime_error(where + ": " + module.error());
    std::vector<Extern> imports;
    // Imports are gathered in the order the module lists them. The module named in each must have
    // been registered by an earlier command, or at() throws.
    for (const auto& import : module->imports())
      imports.push_back(store_.instance_export(registered_.at(import.module), import.name).value());
    auto instance = store_.instantiate(*module, imports);
    if (!instance) throw std::runtime_error(where + ": " + instance.error().message);
    modules_.push_back(*module);
    return *instance;
  }

  Outcome<void, CallError> invoke(const nlohmann::json& action, std::vector<Val>& results) {
    // An action may name its module; otherwise it goes to the one instantiated last.
    const std::size_t instance = action.contains("module") ? named_.at(action.at("module")) : current_;
    std::vector<Val> args;
    for (const auto& a : action.at("args")) args.push_back(parse_value(a));
    return store_.call(store_.instance_export(instance, action.at("field").get<std::string>()).value(), args, results);
  }

  std::filesystem::path folder_;
  // engine_ and limits_ must stay above store_, which the constructor builds from them.
  std::shared_ptr<Engine> engine_ = std::make_shared<Engine>();
  NoLimits limits_;
  Store store_;
  std::vector<CompiledModule> modules_;
  std::size_t current_ = 0;
  std::map<std::string, std::size_t> named_;
  std::map<std::string, std::size_t> registered_;
};

TEST(WasmEngine, HandWrittenScriptsPassUnderTheRewrite) {
  const auto scripts = morvik::testing::source_dir() / "extensions-host/wasm/testdata";
  int ran = 0;
  for (const auto& entry : std::filesystem::directory_iterator(scripts)) {
    if (entry.path().extension() != ".wast") continue;
    SCOPED_TRACE(entry.path().filename().string());
    morvik::testing::TempDir out;
    morvik::testing::sh_ok("wast2json '" + entry.path().string() + "' -o script.json", out.path());
    // The interpreter's own runner, on the modules as written, checks the script itself.
    morvik::testing::sh_ok("spectest-interp script.json", out.path());
    const auto json = nlohmann::json::parse(morvik::testing::read_file(out / "script.json"));
    // A new Script per file, so names and instances do not carry over from one to the next.
    Script script(out.path());
    for (const auto& command : json.at("commands")) script.run(command);
    ++ran;
  }
  // Without this the test would pass on a folder with no scripts in it.
  EXPECT_GE(ran, 1) << "no scripts in " << scripts;
}

}  // namespace
}  // namespace morvik::wasm
