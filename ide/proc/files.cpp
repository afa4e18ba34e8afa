/*
 * Leaves the writing to fs::write_file_atomic and turns the step at which it failed into a
 * sentence for a person.
 */
#include "ide/proc/files.hpp"

#include "common/fs/write_atomic.hpp"
#include "common/text/os_error.hpp"

namespace morvik::ide {

std::expected<void, std::string> write_file_atomic(const std::filesystem::path& target, std::string_view bytes) {
  auto written = fs::write_file_atomic(target, bytes);
  if (written) return {};
  const auto& failure = written.error();
  using Step = fs::AtomicWriteError::Step;
  switch (failure.step) {
    case Step::no_folder:
      return std::unexpected("a file needs a folder");
    case Step::make_folder:
      return std::unexpected(failure.path.string() + " could not be made (" + text::os_error_text(failure.error) +
                             ").");
    // Both steps share the sentence below; failure.path already names the right file, the
    // temporary sibling or the target.
    case Step::write_temporary:
    case Step::replace:
      break;
  }
  return std::unexpected(failure.path.string() + " could not be written (" + text::os_error_text(failure.error) + ").");
}

}  // namespace morvik::ide
