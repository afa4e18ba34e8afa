#pragma once
// A throw-away git index beside the person's: git reads and writes it through GIT_INDEX_FILE, so a
// whole working tree can be staged and written as a tree while the repository's own index stays
// exactly as it was.
//
// The files live in a folder of the system's temporary folder that only this user may enter
// (0700, owned by us, not a link); each file is created new there (O_EXCL, O_NOFOLLOW), so nobody
// else can read it, swap it for a link or have git write through one.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace morvik::ide {

class TemporaryIndex {
 public:
  // A fresh index named "{prefix}-{process id}-{nanoseconds since 1970}" in the private folder.
  // When `seed` names a readable file its bytes are copied in (git then reuses the file times it
  // knows); otherwise, or when the copy fails, no file stands at the name and git starts the index
  // afresh. Fails with a sentence when the private folder cannot be made or trusted.
  static std::expected<TemporaryIndex, std::string> make(std::string_view prefix,
                                                         const std::optional<std::filesystem::path>& seed);

  TemporaryIndex(TemporaryIndex&& other) noexcept;
  TemporaryIndex& operator=(TemporaryIndex&&) = delete;
  TemporaryIndex(const TemporaryIndex&) = delete;
  ~TemporaryIndex();  // removes the file (and git's lock file beside it); failures are ignored

  const std::filesystem::path& path() const { return path_; }
  bool seeded() const { return seeded_; }

 private:
  TemporaryIndex(std::filesystem::path path, bool seeded) : path_(std::move(path)), seeded_(seeded) {}
  std::filesystem::path path_;
  bool seeded_ = false;
};

// The private folder the temporary indexes live in: "morvik-checkpoints-{user id}" in the system's
// temporary folder. Made when missing; refused when it is not a folder of ours that only we enter.
std::expected<std::filesystem::path, std::string> private_index_folder();

}  // namespace morvik::ide
