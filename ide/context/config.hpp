#pragma once
// The program's fixed application context: names, version, identifier, the content security
// policy, icons, the updater's settings, the embedded interface and the capability tables. Built
// once at start-up and read-only afterwards; it depends on nothing but constants of the program.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ide/context/assets.hpp"

namespace morvik::ide::context {

inline constexpr std::string_view k_identifier = "com.morvik.ide";
inline constexpr std::string_view k_product_name = "morvik-ide";
inline constexpr std::string_view k_version = "0.2.7";

// The policy of every interface page, before the page's script hashes are added.
inline constexpr std::string_view k_content_security_policy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; font-src 'self' "
    "data:; img-src 'self' data: blob: asset: http://asset.localhost; connect-src ipc: "
    "http://ipc.localhost; frame-src morvik-preview: http://morvik-preview.localhost";

struct SemanticVersion {
  unsigned major = 0, minor = 0, patch = 0;
};

struct PackageInfo {
  std::string name;
  SemanticVersion version;
  std::string description;
  std::string program_name;
  std::string authors;
};

struct UpdaterSettings {
  std::string pubkey;  // a minisign public-key file, base64-encoded
  bool require_signed_version = true;
  std::string windows_install_mode = "passive";
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string development_address;
  std::string interface_folder;
  std::string content_security_policy;
  std::vector<std::string> icons;
  std::vector<std::string> external_programs;
  UpdaterSettings updater;
};

struct AppContext {
  AppConfig config;
  PackageInfo package;
  AssetRecord assets;
  std::span<const std::uint8_t> window_icon_rgba;  // 32 x 32, 8-bit RGBA
};

// Builds the context from the asset record. Throws (a panic) only when a fixed value does not
// parse, which start-up turns into exit status 101.
AppContext generated_context(const AssetRecord& assets);

// "1.2.3" with no pre-release or build part; nothing else.
bool parse_semantic_version(std::string_view text, SemanticVersion& out);

// `policy` with each hash appended to its `script-src` directive, in order.
std::string policy_with_script_hashes(std::string_view policy, std::span<const std::string_view> hashes);

}  // namespace morvik::ide::context
