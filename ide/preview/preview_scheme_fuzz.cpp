// Feeds arbitrary addresses to the preview handler over one served folder that holds a file and a
// link out of it; whatever is served must be a file inside that folder.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "ide/preview/preview_scheme.hpp"

namespace {

namespace stdfs = std::filesystem;
using namespace morvik::ide;

// Serves a single folder as a repository's, so addresses that ask for scripts are accepted too.
struct OneFolder final : PreviewRoots {
  std::string folder;
  bool started() override { return true; }
  std::expected<std::vector<std::string>, std::string> repository_roots(Listing) override {
    return std::vector<std::string>{folder};
  }
  std::optional<std::vector<std::string>> viewer_folders() override { return std::vector<std::string>{}; }
};

OneFolder& roots() {
  // Built on the first call and kept for the whole run, so all inputs meet the same files and no
  // time goes into making them again.
  static OneFolder* made = [] {
    char pattern[] = "/tmp/preview-fuzz-XXXXXX";
    // Made canonical so that the final comparison, which uses the path the system reports, still
    // holds when the temporary folder is reached through a link.
    const stdfs::path base = stdfs::canonical(::mkdtemp(pattern));
    stdfs::create_directories(base / "root" / "sub");
    std::ofstream(base / "root" / "sub" / "a.txt") << "a";
    std::ofstream(base / "secret.txt") << "s";
    stdfs::create_symlink(base / "secret.txt", base / "root" / "out");
    auto* roots = new OneFolder;
    roots->folder = (base / "root").string();
    return roots;
  }();
  return *made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string address(reinterpret_cast<const char*>(data), size);
  auto response = preview_scheme_handler(address, roots());
  // The decoders also get the raw bytes, which the handler would pass them only after splitting.
  // Their results do not matter, only that they return.
  decode_path_segments(address);
  decode_preview_root(address);
  if (response.status == 200) {
    // On Linux this link names the file the descriptor is really open on, so the check does not
    // rest on any path the handler worked out.
    const stdfs::path opened = stdfs::read_symlink("/proc/self/fd/" + std::to_string(response.file->release()));
    // The added "/" keeps a neighbour whose name merely begins like the folder's from passing.
    if (!opened.string().starts_with(roots().folder + "/")) std::abort();
  }
  return 0;
}
