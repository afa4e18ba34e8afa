/*
 * Builds and edits component binaries for tests by working on whole sections and raw bytes. New
 * content goes through leb and section, which keep the size fields right, while the edits either
 * append whole sections, drop them, or overwrite bytes with as many others. Only
 * with_extra_memories parses its input with the real reader, to learn the next free module index.
 */
#include "extensions-host/wasm/component_bytes_test_support.hpp"

#include <stdexcept>

#include "extensions-host/wasm/component_ast.hpp"

namespace morvik::wasm::testing {
namespace {

// Unsigned LEB128: seven bits a byte, low bits first, the top bit set while more follow. 300 gives
// 0xAC 0x02, and the do loop makes 0 one byte, not none.
void leb(std::vector<std::uint8_t>& out, std::uint32_t v) {
  do {
    std::uint8_t b = v & 0x7f;
    v >>= 7;
    if (v) b |= 0x80;
    out.push_back(b);
  } while (v);
}

// Moves at past the number it reads. Running off the end throws std::out_of_range from at().
std::uint32_t read_leb(const std::vector<std::uint8_t>& in, std::size_t& at) {
  std::uint32_t v = 0;
  for (int shift = 0;; shift += 7) {
    const std::uint8_t b = in.at(at++);
    v |= static_cast<std::uint32_t>(b & 0x7f) << shift;
    if (!(b & 0x80)) return v;
  }
}

}  // namespace

std::vector<std::uint8_t> section(std::uint8_t id, const std::vector<std::uint8_t>& content) {
  std::vector<std::uint8_t> out = {id};
  leb(out, static_cast<std::uint32_t>(content.size()));
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

std::vector<std::uint8_t> with_extra_memories(const std::vector<std::uint8_t>& component, int count) {
  const auto read = component::read_component(component);
  if (!read) throw std::runtime_error(read.error());
  std::uint32_t modules = 0;
  // Counts the outermost definitions only, since a nested component numbers its modules in an
  // index space of its own.
  for (const auto& d : read->root->definitions) modules += d.kind == component::Definition::Kind::core_module;
  std::vector<std::uint8_t> out = component;
  const std::vector<std::uint8_t> memory_module = {0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00,
                                                   0x00, 0x05, 0x03, 0x01, 0x00, 0x01};
  for (int i = 0; i < count; ++i) {
    const auto module = section(1, memory_module);
    out.insert(out.end(), module.begin(), module.end());
    std::vector<std::uint8_t> instance = {0x01, 0x00};  // one instance: instantiate
    // Names the module appended just above: if the component had two modules, the first round
    // instantiates module 2 and the next module 3.
    leb(instance, modules++);
    instance.push_back(0x00);  // with no arguments
    const auto instances = section(2, instance);
    out.insert(out.end(), instances.begin(), instances.end());
  }
  return out;
}

std::vector<std::uint8_t> with_name_replaced(const std::vector<std::uint8_t>& component, std::string_view from,
                                             std::string_view to) {
  // A length up to 127 takes a single LEB128 byte, so one byte comparison finds it. Equal lengths
  // leave the size of every enclosing section true.
  if (from.size() != to.size() || from.size() > 127) throw std::invalid_argument("names of one short length only");
  std::vector<std::uint8_t> out = component;
  for (std::size_t i = 0; i + 1 + from.size() <= out.size(); ++i) {
    // The bytes are scanned without regard to structure, so a match inside a nested component or a
    // core module is replaced as well.
    if (out[i] != from.size() || std::string_view(reinterpret_cast<const char*>(&out[i + 1]), from.size()) != from)
      continue;
    std::copy(to.begin(), to.end(), out.begin() + static_cast<std::ptrdiff_t>(i + 1));
  }
  return out;
}

std::vector<std::uint8_t> with_many_parts(std::uint32_t imports, std::uint32_t types) {
  std::vector<std::uint8_t> out = {0x00, 0x61, 0x73, 0x6d, 0x0d, 0x00, 0x01, 0x00};
  std::vector<std::uint8_t> type_section;
  leb(type_section, types);
  for (std::uint32_t i = 0; i < types; ++i) type_section.insert(type_section.end(), {0x40, 0x00, 0x01, 0x00});
  // The types go ahead of the imports because an index can only refer to something already
  // defined, and every import uses type 0.
  const auto typed = section(7, type_section);
  out.insert(out.end(), typed.begin(), typed.end());
  std::vector<std::uint8_t> import_section;
  leb(import_section, imports);
  for (std::uint32_t i = 0; i < imports; ++i) {
    const std::string name = "morvik:extension/f" + std::to_string(i);
    import_section.push_back(0x00);
    leb(import_section, static_cast<std::uint32_t>(name.size()));
    import_section.insert(import_section.end(), name.begin(), name.end());
    import_section.insert(import_section.end(), {0x01, 0x00});  // a function of type 0
  }
  const auto imported = section(10, import_section);
  out.insert(out.end(), imported.begin(), imported.end());
  return out;
}

std::vector<std::uint8_t> without_exports(const std::vector<std::uint8_t>& component) {
  // The first 8 bytes are the preamble, which belongs to no section and is kept as it is.
  std::vector<std::uint8_t> out(component.begin(), component.begin() + 8);
  std::size_t at = 8;
  while (at < component.size()) {
    const std::size_t start = at;
    const std::uint8_t id = component.at(at++);
    const std::uint32_t size = read_leb(component, at);
    // Steps over the content whole, so a nested component is copied as one piece and keeps its own
    // exports.
    at += size;
    // 11 is the id of the export section in a component.
    if (id != 11)
      out.insert(out.end(), component.begin() + static_cast<std::ptrdiff_t>(start),
                 component.begin() + static_cast<std::ptrdiff_t>(at));
  }
  return out;
}

}  // namespace morvik::wasm::testing
