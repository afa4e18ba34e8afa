/*
 * Looks the requested path up in the embedded asset table, decompresses what it finds and builds a
 * complete response in memory. An unknown path gives 404, and a failed decompression gives 500
 * with its error text. The handler calls `respond` before it returns.
 */
#include "ide/shell/app_pages.hpp"

namespace morvik::ide::shell {

SchemeResponse serve_app_page(const context::AppContext& context, std::string_view path) {
  if (path.empty() || path == "/") path = "/index.html";
  const auto* asset = context::find_asset(context.assets, path);
  if (!asset) {
    return {404, {{"Content-Type", "text/plain; charset=utf-8"}}, "Morvik has no page at " + std::string(path) + "."};
  }
  auto bytes = context::decompress(*asset);
  if (!bytes) return {500, {{"Content-Type", "text/plain; charset=utf-8"}}, bytes.error()};
  SchemeResponse response{200, {{"Content-Type", std::string(context::media_type(path))}}, std::move(*bytes)};
  if (path.ends_with(".html")) {
    // The hashes belong to this one page, so the policy is put together anew for each HTML answer.
    const auto hashes = context::csp_hashes(context.assets, path);
    response.headers.emplace_back("Content-Security-Policy",
                                  context::policy_with_script_hashes(context.config.content_security_policy, hashes));
  }
  response.headers.emplace_back("Cache-Control", "no-store");
  return response;
}

SchemeHandler app_page_handler(const context::AppContext& context) {
  return [&context](const SchemeRequest& request, std::function<void(SchemeResponse)> respond) {
    respond(serve_app_page(context, request.path));
  };
}

}  // namespace morvik::ide::shell
