#include "common/crypto/sha256.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>

#include "common/crypto/libcrypto.hpp"
#include "common/text/os_error.hpp"

namespace morvik::crypto {
namespace {

// OpenSSL's SHA-256 is used through its direct digest calls rather than through EVP: EVP's first
// digest looks up and sets up its provider's whole table of algorithms (about 0.8 ms), which every
// engine request would pay for a digest or two, while the direct calls run the same assembly at
// once. OpenSSL 3 marks them deprecated in favour of EVP but still builds and supports them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

struct DigestContext {
  SHA256_CTX state;
};

DigestContext new_sha256_context() {
  DigestContext ctx{};
  // SHA256_Init fails only on a null context.
  if (detail::libcrypto().sha256_init(&ctx.state) != 1)
    throw std::runtime_error("OpenSSL could not start a SHA-256 digest");
  return ctx;
}

void update(DigestContext& ctx, const void* data, std::size_t size) {
  if (detail::libcrypto().sha256_update(&ctx.state, data, size) != 1)
    throw std::runtime_error("OpenSSL SHA-256 update failed");
}

std::string finish_hex(DigestContext& ctx) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  if (detail::libcrypto().sha256_final(digest.data(), &ctx.state) != 1)
    throw std::runtime_error("OpenSSL SHA-256 finish failed");
  static constexpr char k_hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(digest.size() * 2);
  for (const unsigned char byte : digest) {
    out.push_back(k_hex[byte >> 4]);
    out.push_back(k_hex[byte & 0xF]);
  }
  return out;
}

#pragma GCC diagnostic pop

}  // namespace

std::string sha256_hex(std::string_view bytes) {
  DigestContext ctx = new_sha256_context();
  update(ctx, bytes.data(), bytes.size());
  return finish_hex(ctx);
}

std::expected<std::string, std::string> sha256_file_hex(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(text::os_error_text(errno));
  DigestContext ctx = new_sha256_context();
  std::array<char, 1 << 16> buffer;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      ::close(fd);
      return std::unexpected(text::os_error_text(code));
    }
    update(ctx, buffer.data(), static_cast<std::size_t>(n));
  }
  ::close(fd);
  return finish_hex(ctx);
}

std::expected<std::string, std::string> sha256_fixed_file_hex(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(text::os_error_text(errno));
  auto digest = sha256_fixed_fd_hex(fd);
  ::close(fd);
  return digest;
}

std::expected<std::string, std::string> sha256_fixed_fd_hex(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::unexpected(text::os_error_text(errno));
  const auto size = static_cast<std::size_t>(info.st_size);
  DigestContext ctx = new_sha256_context();
  if (size > 0) {
    void* const bytes = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (bytes == MAP_FAILED) return std::unexpected(text::os_error_text(errno));
    ::madvise(bytes, size, MADV_SEQUENTIAL);
    update(ctx, bytes, size);
    ::munmap(bytes, size);
  }
  return finish_hex(ctx);
}

void start_without_system_configuration() { detail::start_libcrypto_without_configuration(); }

}  // namespace morvik::crypto
