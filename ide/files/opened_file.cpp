/*
 * Compares the file as it is at a Save with the mark taken when it was opened, and words the
 * refusal when they differ. Nothing is read or written here; the caller passes in the result of
 * its own read.
 */
#include "ide/files/opened_file.hpp"

#include "common/crypto/sha256.hpp"

namespace morvik::ide {
namespace {

// Joins two halves of a sentence, hence the comma at its start and the colon at its end.
constexpr std::string_view k_kept = ", so nothing was saved. Your text is still in the editor: ";

}  // namespace

std::string opened_mark(std::string_view bytes) { return crypto::sha256_hex(bytes); }

std::expected<void, std::string> check_as_opened(const std::expected<std::string, fs::ReadError>& now,
                                                 std::string_view rel, std::string_view opened) {
  const bool missing = !now && now.error().kind == fs::ReadError::Kind::missing;
  const std::string name(rel);
  // Handled first, because for this mark a missing file is the good outcome.
  if (opened == k_opened_no_file) {
    if (missing) return {};
    return std::unexpected(name + " is already there" + std::string(k_kept) +
                           "copy what you need, then open that file to change it.");
  }
  if (missing)
    return std::unexpected(name + " was deleted since you opened it here" + std::string(k_kept) +
                           "copy what you need before you close it.");
  // A read that failed for another reason than a missing file has no bytes to compare and falls
  // through to the refusal below.
  if (now && opened_mark(*now) == opened) return {};
  return std::unexpected(name + " changed on disk since you opened it here" + std::string(k_kept) +
                         "copy what you need, then open the file again to see what changed.");
}

}  // namespace morvik::ide
