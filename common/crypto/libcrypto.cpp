#include "common/crypto/libcrypto.hpp"

#include <dlfcn.h>

#include <atomic>
#include <stdexcept>
#include <string>

namespace morvik::crypto::detail {
namespace {

std::atomic<bool> without_configuration{false};

// The library of the OpenSSL 3 ABI the headers describe.
constexpr const char* k_library = "libcrypto.so.3";

template <typename Call>
void resolve(void* library, Call& call, const char* name) {
  call = reinterpret_cast<Call>(::dlsym(library, name));
  if (!call) throw std::runtime_error(std::string(k_library) + " has no " + name);
}

LibCrypto load() {
  void* const library = ::dlopen(k_library, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* why = ::dlerror();
    throw std::runtime_error(std::string(k_library) + " could not be loaded" + (why ? std::string(": ") + why : ""));
  }
  LibCrypto calls{};
  resolve(library, calls.sha256_init, "SHA256_Init");
  resolve(library, calls.sha256_update, "SHA256_Update");
  resolve(library, calls.sha256_final, "SHA256_Final");
  resolve(library, calls.hmac, "HMAC");
  resolve(library, calls.evp_sha256, "EVP_sha256");
  resolve(library, calls.evp_blake2b512, "EVP_blake2b512");
  resolve(library, calls.evp_digest, "EVP_Digest");
  resolve(library, calls.evp_encode_block, "EVP_EncodeBlock");
  resolve(library, calls.evp_decode_block, "EVP_DecodeBlock");
  resolve(library, calls.evp_pkey_new_raw_public_key, "EVP_PKEY_new_raw_public_key");
  resolve(library, calls.evp_pkey_free, "EVP_PKEY_free");
  resolve(library, calls.evp_md_ctx_new, "EVP_MD_CTX_new");
  resolve(library, calls.evp_md_ctx_free, "EVP_MD_CTX_free");
  resolve(library, calls.evp_digest_verify_init, "EVP_DigestVerifyInit");
  resolve(library, calls.evp_digest_verify, "EVP_DigestVerify");
  resolve(library, calls.openssl_init_crypto, "OPENSSL_init_crypto");
  if (without_configuration.load()) calls.openssl_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
  return calls;  // the library stays loaded for the life of the process
}

}  // namespace

const LibCrypto& libcrypto() {
  static const LibCrypto calls = load();
  return calls;
}

void start_libcrypto_without_configuration() { without_configuration.store(true); }

}  // namespace morvik::crypto::detail
