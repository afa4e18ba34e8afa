/*
 * Builds the program's fixed context from constants, a drawn window icon and the caller's asset
 * record. The version constant goes through the strict parser, so a malformed one ends in an
 * exception instead of a wrong number. The script-hash helper stands apart: the context carries
 * the plain policy, and hashes are added by a separate call.
 */
#include "ide/context/config.hpp"

#include <charconv>
#include <stdexcept>

namespace morvik::ide::context {
namespace {

// A minisign public key for update packages (comment line and key line), base64-encoded.
constexpr std::string_view k_updater_pubkey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IDhBODVDNEEyRUI2N0VCRjEKUldUeDYyZnJvc1NG"
    "aXJtUGtWUEFtVGx4dVgrem53dU0xQTh1bmQ2dm5SWENaY1RmbHlLaUZGSUoK";

// The default window icon: a light ring on the window's own dark ground.
const std::array<std::uint8_t, 32 * 32 * 4>& window_icon() {
  static const auto pixels = [] {
    std::array<std::uint8_t, 32 * 32 * 4> p{};
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 32; ++x) {
        // Doubling the coordinates puts the centre between pixels 15 and 16 in whole numbers: x =
        // 0 gives -31 and x = 31 gives 31. `d` is thus the squared distance in half pixels, and
        // the ring runs from radius 9 to 13 pixels.
        const int dx = 2 * x - 31, dy = 2 * y - 31, d = dx * dx + dy * dy;
        const bool ring = d >= 18 * 18 && d <= 26 * 26;
        auto* px = &p[(y * 32 + x) * 4];
        px[0] = ring ? 0xd9 : 0x17;
        px[1] = ring ? 0xb8 : 0x17;
        px[2] = ring ? 0x7a : 0x17;
        // Beyond radius 15.5 a pixel is transparent, which rounds the corners: at (0, 0) `d` is
        // 1922, over 961.
        px[3] = d <= 31 * 31 ? 0xff : 0x00;
      }
    }
    return p;
  }();
  return pixels;
}

}  // namespace

bool parse_semantic_version(std::string_view text, SemanticVersion& out) {
  unsigned parts[3] = {};
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 3; ++i) {
    if (p == end || *p < '0' || *p > '9') return false;
    if (*p == '0' && p + 1 != end && p[1] >= '0' && p[1] <= '9') return false;  // no leading zero
    auto [next, ec] = std::from_chars(p, end, parts[i]);
    if (ec != std::errc{}) return false;
    p = next;
    if (i < 2) {
      if (p == end || *p != '.') return false;
      ++p;
    }
  }
  if (p != end) return false;
  // Written only once the whole text has matched, so a refused text leaves the caller's value as
  // it was.
  out = {parts[0], parts[1], parts[2]};
  return true;
}

std::string policy_with_script_hashes(std::string_view policy, std::span<const std::string_view> hashes) {
  std::string out(policy);
  if (hashes.empty()) return out;
  constexpr std::string_view directive = "script-src";
  auto at = out.find(directive);
  if (at == std::string::npos) return out;
  // The hashes go before the directive's semicolon: `script-src 'self'; style-src` with hash `h`
  // becomes `script-src 'self' h; style-src`. Without a semicolon they go at the end of the text.
  auto end = out.find(';', at);
  if (end == std::string::npos) end = out.size();
  std::string extra;
  for (auto h : hashes) {
    extra += ' ';
    extra += h;
  }
  out.insert(end, extra);
  return out;
}

AppContext generated_context(const AssetRecord& assets) {
  AppContext c;
  c.config.product_name = std::string(k_product_name);
  c.config.version = std::string(k_version);
  c.config.identifier = std::string(k_identifier);
  c.config.development_address = "http://localhost:1420/";
  c.config.interface_folder = "../dist";
  c.config.content_security_policy = std::string(k_content_security_policy);
  c.config.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                    "icons/icon.ico"};
  c.config.external_programs = {"binaries/morvik"};
  c.config.updater = {std::string(k_updater_pubkey), true, "passive"};

  c.package.name = "morvik-ide";
  if (!parse_semantic_version(k_version, c.package.version))
    throw std::runtime_error("the program's version does not parse: " + std::string(k_version));
  c.package.description =
      "The Morvik IDE: one orchestrator over your own agents, one per repository, each governed "
      "by its Morvik brain";
  c.package.program_name = "morvik-ide";
  c.package.authors = "The Morvik developers";
  c.assets = assets;
  // The context holds a view, not a copy; the pixels are a function-local static, so the view
  // stays valid in copies of the context too.
  c.window_icon_rgba = window_icon();
  return c;
}

}  // namespace morvik::ide::context
