/*
 * Reads a grant scope, "project" or "project/repository", with the shared JavaScript text helpers
 * doing the trimming and the white space search.
 */
#include "engine/core/grants/grant_scope.hpp"

#include "engine/core/js/js_text.hpp"

namespace morvik::engine {
namespace {

bool holds_js_whitespace(std::string_view s) {
  // Resumes at the end of the last step until the scan is done; one match settles the answer.
  for (ScanStep step = split_js_whitespace_step(s, 0); step.kind != ScanStepKind::done;
       step = split_js_whitespace_step(s, step.end)) {
    if (step.kind == ScanStepKind::match) return true;
  }
  return false;
}

}  // namespace

std::optional<GrantScope> parse_grant_scope(std::string_view text) {
  const std::string_view scope = js_trim(text);
  // After the trim, white space found here lies inside the scope.
  if (scope.empty() || holds_js_whitespace(scope)) return std::nullopt;
  const std::size_t slash = scope.find('/');
  if (slash == std::string_view::npos) return GrantScope{.project = std::string(scope)};
  const std::string_view project = scope.substr(0, slash);
  const std::string_view repository = scope.substr(slash + 1);
  if (project.empty() || repository.empty()) return std::nullopt;
  return GrantScope{.project = std::string(project), .repository = std::string(repository)};
}

}  // namespace morvik::engine
