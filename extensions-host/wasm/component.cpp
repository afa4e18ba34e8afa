/*
 * Turns component bytes into a checked, compiled Component, and carries one through a byte form
 * and back. Both compile and load end in finish, which runs the type check and builds the shared
 * data, so a loaded component passes the same check as a fresh one. serialize and load must agree
 * on one sequence: magic, fingerprint, module count, modules, layout, digest. Cursor is the
 * reading side of put_u32 and put_bytes.
 */
#include "extensions-host/wasm/component.hpp"

#include <cstring>

#include "common/crypto/sha256.hpp"

namespace morvik::wasm::component {
namespace {

constexpr std::string_view k_magic = "morvik compiled component\n";

// Writes the low byte first whatever the byte order of the host, so 0x01020304 becomes 04 03 02
// 01, which Cursor::u32 puts together again.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void put_bytes(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
  put_u32(out, static_cast<std::uint32_t>(bytes.size()));
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// The digest is hexadecimal text, 64 characters for SHA-256, which is why load cuts exactly 64
// bytes off the end.
std::string digest(std::span<const std::uint8_t> bytes) {
  return crypto::sha256_hex(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Keeps at_ at or below the size of the input, so the subtractions that work out what is left
// cannot wrap. The spans it hands out point into the input and copy nothing.
class Cursor {
 public:
  explicit Cursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::optional<std::uint32_t> u32() {
    if (bytes_.size() - at_ < 4) return std::nullopt;
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(bytes_[at_ + i]) << (8 * i);
    at_ += 4;
    return v;
  }
  std::optional<std::span<const std::uint8_t>> bytes() {
    const auto n = u32();
    // Compares against what is left after the length itself: with 10 bytes left and a length of 7,
    // only 6 remain and the read fails.
    if (!n || bytes_.size() - at_ < *n) return std::nullopt;
    auto out = bytes_.subspan(at_, *n);
    at_ += *n;
    return out;
  }
  bool done() const { return at_ == bytes_.size(); }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

}  // namespace

std::expected<Component, std::string> Component::compile(std::span<const std::uint8_t> bytes) {
  auto read = read_component(bytes);
  if (!read) return std::unexpected(read.error());
  std::vector<CompiledModule> modules;
  for (std::size_t i = 0; i < read->modules.size(); ++i) {
    const auto& m = read->modules[i];
    auto compiled = CompiledModule::compile(m.data(), m.size());
    if (!compiled) return std::unexpected("core module " + std::to_string(i) + ": " + compiled.error());
    modules.push_back(std::move(*compiled));
  }
  auto layout = component_layout(bytes);
  if (!layout) return std::unexpected(layout.error());
  // The layout is what stays: read the definitions from it, so that a component loaded from its
  // compiled form is the very same as the one compiled now.
  auto from_layout = read_component(*layout, true);
  if (!from_layout) return std::unexpected(from_layout.error());
  return finish(std::move(*from_layout), std::move(*layout), std::move(modules));
}

std::expected<Component, std::string> Component::finish(ReadComponent read, std::vector<std::uint8_t> layout,
                                                        std::vector<CompiledModule> modules) {
  // Must run before read is moved away and becomes const inside Data, because the check also
  // writes the signature into each canonical definition.
  auto type = check_component(*read.root, modules);
  if (!type) return std::unexpected(type.error());
  auto data = std::make_shared<Data>();
  data->read = std::move(read);
  data->layout = std::move(layout);
  data->modules = std::move(modules);
  data->type = std::move(*type);
  return Component(std::move(data));
}

std::vector<std::uint8_t> Component::serialize() const {
  std::vector<std::uint8_t> out(k_magic.begin(), k_magic.end());
  const std::string fingerprint = engine_fingerprint();
  put_bytes(out, std::span(reinterpret_cast<const std::uint8_t*>(fingerprint.data()), fingerprint.size()));
  put_u32(out, static_cast<std::uint32_t>(data_->modules.size()));
  for (const auto& m : data_->modules) put_bytes(out, m.compiled_bytes());
  put_bytes(out, data_->layout);
  // Taken before the digest is appended, so it covers everything ahead of it, the magic included.
  const std::string sum = digest(out);
  out.insert(out.end(), sum.begin(), sum.end());
  return out;
}

std::expected<Component, std::string> Component::load(std::span<const std::uint8_t> bytes) {
  // The size is tested first, so that memcmp, first and last stay within the input. With a magic
  // of 26 bytes, anything under 90 is refused.
  if (bytes.size() < k_magic.size() + 64 || std::memcmp(bytes.data(), k_magic.data(), k_magic.size()) != 0)
    return std::unexpected("it is not a compiled component");
  const auto body = bytes.first(bytes.size() - 64);
  const auto sum = bytes.last(64);
  if (digest(body) != std::string_view(reinterpret_cast<const char*>(sum.data()), sum.size()))
    return std::unexpected("its digest does not agree with its content");
  Cursor c(body.subspan(k_magic.size()));
  const auto fingerprint = c.bytes();
  const std::string ours = engine_fingerprint();
  // Compared before any module is loaded, so compiled code from a different engine is never handed
  // to CompiledModule::load.
  if (!fingerprint || std::string_view(reinterpret_cast<const char*>(fingerprint->data()), fingerprint->size()) != ours)
    return std::unexpected("it was compiled by another engine");
  const auto count = c.u32();
  if (!count) return std::unexpected("it ends too early");
  std::vector<CompiledModule> modules;
  // The count reserves no memory. Each round has to read at least a four-byte length, so an
  // overlarge count stops when the input runs out.
  for (std::uint32_t i = 0; i < *count; ++i) {
    const auto m = c.bytes();
    if (!m) return std::unexpected("it ends too early");
    auto module = CompiledModule::load(m->data(), m->size());
    if (!module) return std::unexpected("core module " + std::to_string(i) + ": " + module.error());
    modules.push_back(std::move(*module));
  }
  const auto layout = c.bytes();
  // Bytes left over after the layout are refused too, even when the digest agrees.
  if (!layout || !c.done()) return std::unexpected("its layout is damaged");
  auto read = read_component(*layout, true);
  if (!read) return std::unexpected(read.error());
  return finish(std::move(*read), std::vector<std::uint8_t>(layout->begin(), layout->end()), std::move(modules));
}

}  // namespace morvik::wasm::component
