/*
 * Vets a person's consent before an act goes ahead, finds npm's cache folder and recognises batch
 * scripts by name. The consent check reads a card through the caller's lookup and then records its
 * id in a set shared by the whole process, so one answer allows one act. The npm answer is also
 * kept for the process, while the name check works on text alone.
 */
#include "ide/machine/care_checks.hpp"

#include <chrono>
#include <mutex>
#include <set>

#include "common/sync/poisonable.hpp"
#include "common/text/ascii.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "platform/child_runner.hpp"
#include "platform/find_program.hpp"

namespace morvik::ide {
namespace {

sync::Poisonable<std::set<std::string, std::less<>>>& used_taps() {
  static sync::Poisonable<std::set<std::string, std::less<>>> taps;
  return taps;
}

}  // namespace

// The id is recorded only after every other check has passed, so a refused attempt does not use up
// the person's answer.
std::expected<void, std::string> check_card_tap(const FindTapCard& find, std::string_view session,
                                                std::string_view card, std::string_view question_start,
                                                std::string_view expected, std::uint64_t now) {
  const std::string id(card);
  const auto found = find(card);
  if (!found) return std::unexpected("There is no card " + id + ".");
  if (found->from_session != session || !found->question.starts_with(question_start))
    return std::unexpected(id + " is not your question \u201c" + std::string(question_start) + "\u2026\u201d.");
  // A missing answer and one of only blanks both end up empty here and count as not answered.
  const std::string answer(found->answer ? text::trim_white_space(*found->answer) : std::string_view());
  if (answer.empty()) return std::unexpected("The person has not answered " + id + " yet; nothing was done.");
  const bool put_off = found->answered_how && (*found->answered_how == "later" || *found->answered_how == "dismiss");
  if (text::ascii_lower(answer) != text::ascii_lower(expected) || put_off)
    return std::unexpected("The person answered " + id + " \u201c" + answer + "\u201d, not \u201c" +
                           std::string(expected) + "\u201d; nothing was done.");
  // Testing `now` first keeps the unsigned subtraction from wrapping when the answer's time is
  // later. Exactly 1800 s still passes; 1801 does not.
  if (found->answered_at && now > *found->answered_at && now - *found->answered_at > 1800)
    return std::unexpected("The person's \u201c" + std::string(expected) + "\u201d on " + id +
                           " was more than 30 minutes ago; ask again.");
  auto taps = used_taps().lock();
  if (!taps) return std::unexpected(std::string("the taps are unavailable"));
  // The insert both tests and marks under the lock, so of two simultaneous calls with one card a
  // single one succeeds.
  if (!(*taps)->insert(id).second)
    return std::unexpected(id + "'s \u201c" + std::string(expected) + "\u201d has been used; ask again.");
  return {};
}

std::optional<std::filesystem::path> ask_npm_cache_folder(const std::optional<std::filesystem::path>& npm) {
  if (!npm) return std::nullopt;
  auto run = platform::spawn_child_captured({.program = npm->string(), .args = {"config", "get", "cache"}},
                                            std::chrono::seconds(10));
  if (!run || run->status != 0) return std::nullopt;
  const std::string out = text::lossy_utf8(run->stdout_bytes);
  const std::string_view folder = text::trim_white_space(out);
  std::error_code ec;
  if (folder.empty() || !std::filesystem::is_directory(folder, ec)) return std::nullopt;
  return std::filesystem::path(folder);
}

std::optional<std::filesystem::path> npm_cache_folder() {
  // A result of none is kept too, so npm installed later is not noticed in this run.
  static const std::optional<std::filesystem::path> answer = ask_npm_cache_folder(platform::find_program("npm"));
  return answer;
}

bool is_batch_script(std::string_view path) {
  while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
  const auto slash = path.find_last_of("/\\");
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "..") return false;
  const auto dot = name.rfind('.');
  // A leading dot starts a name, not an extension: ".bat" gives false, while "dir/run.BAT/" is cut
  // to "run.BAT" and gives true.
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string extension = text::ascii_lower(name.substr(dot + 1));
  return extension == "bat" || extension == "cmd";
}

}  // namespace morvik::ide
