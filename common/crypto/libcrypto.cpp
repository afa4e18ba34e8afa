/*
 * Opens libcrypto at run time and fills a table of function pointers that the other crypto code
 * calls through. The first call of libcrypto() does the loading, and later calls return the same
 * table. The choice to start without the system configuration is a flag read during that load, so
 * it has to be set before the first use.
 */
#include "common/crypto/libcrypto.hpp"

#include <atomic>
#include <stdexcept>
#include <string>

#include "common/shared_library.hpp"

namespace morvik::crypto::detail {
namespace {

// Atomic because the thread that sets it need not be the one that triggers the load.
std::atomic<bool> without_configuration{false};

// The library of the OpenSSL 3 ABI the headers describe.
constexpr const char* k_library = "libcrypto.so.3";

LibCrypto load() {
  void* const library = open_shared_library(k_library);
  LibCrypto calls{};
  resolve_library_call(library, k_library, calls.sha256_init, "SHA256_Init");
  resolve_library_call(library, k_library, calls.sha256_update, "SHA256_Update");
  resolve_library_call(library, k_library, calls.sha256_final, "SHA256_Final");
  resolve_library_call(library, k_library, calls.hmac, "HMAC");
  resolve_library_call(library, k_library, calls.evp_sha256, "EVP_sha256");
  resolve_library_call(library, k_library, calls.evp_blake2b512, "EVP_blake2b512");
  resolve_library_call(library, k_library, calls.evp_digest, "EVP_Digest");
  resolve_library_call(library, k_library, calls.evp_encode_block, "EVP_EncodeBlock");
  resolve_library_call(library, k_library, calls.evp_decode_block, "EVP_DecodeBlock");
  resolve_library_call(library, k_library, calls.evp_pkey_new_raw_public_key, "EVP_PKEY_new_raw_public_key");
  resolve_library_call(library, k_library, calls.evp_pkey_free, "EVP_PKEY_free");
  resolve_library_call(library, k_library, calls.evp_md_ctx_new, "EVP_MD_CTX_new");
  resolve_library_call(library, k_library, calls.evp_md_ctx_free, "EVP_MD_CTX_free");
  resolve_library_call(library, k_library, calls.evp_digest_verify_init, "EVP_DigestVerifyInit");
  resolve_library_call(library, k_library, calls.evp_digest_verify, "EVP_DigestVerify");
  resolve_library_call(library, k_library, calls.openssl_init_crypto, "OPENSSL_init_crypto");
  // Runs before the table is handed out, so no other call made through it can start the library
  // with its default settings first.
  if (without_configuration.load()) calls.openssl_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
  return calls;  // the library stays loaded for the life of the process
}

}  // namespace

const LibCrypto& libcrypto() {
  // The language runs this initialiser once even when threads arrive together. If load() throws,
  // nothing is stored and the next call tries again.
  static const LibCrypto calls = load();
  return calls;
}

void start_libcrypto_without_configuration() { without_configuration.store(true); }

}  // namespace morvik::crypto::detail
