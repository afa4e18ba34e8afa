#pragma once
// A file system mounted for the length of a test, taken down again when it ends: a bind mount of
// `source`, or a tmpfs. `ok` is false where this process may not mount.

#include <sys/mount.h>

#include <filesystem>

namespace morvik::testing {

class Mounted {
 public:
  Mounted(const std::filesystem::path& source, const std::filesystem::path& at, bool bind) : at_(at) {
    ok_ =
        ::mount(bind ? source.c_str() : "none", at.c_str(), bind ? nullptr : "tmpfs", bind ? MS_BIND : 0, nullptr) == 0;
  }
  ~Mounted() {
    if (ok_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  Mounted(const Mounted&) = delete;
  Mounted& operator=(const Mounted&) = delete;
  bool ok() const { return ok_; }
  void read_only() { ok_ = ok_ && ::mount(nullptr, at_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0; }

 private:
  std::filesystem::path at_;
  bool ok_ = false;
};

}  // namespace morvik::testing
