#pragma once
// OpenSSL's libcrypto, loaded when a digest, signature or base64 text is first asked for rather
// than when the program starts: loading and relocating it costs a start about 2.5 ms, which most
// engine requests, answered without any of them, would otherwise pay. Only common/crypto calls it.

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

namespace morvik::crypto::detail {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
struct LibCrypto {
  decltype(&::SHA256_Init) sha256_init;
  decltype(&::SHA256_Update) sha256_update;
  decltype(&::SHA256_Final) sha256_final;
  decltype(&::HMAC) hmac;
  decltype(&::EVP_sha256) evp_sha256;
  decltype(&::EVP_blake2b512) evp_blake2b512;
  decltype(&::EVP_Digest) evp_digest;
  decltype(&::EVP_EncodeBlock) evp_encode_block;
  decltype(&::EVP_DecodeBlock) evp_decode_block;
  decltype(&::EVP_PKEY_new_raw_public_key) evp_pkey_new_raw_public_key;
  decltype(&::EVP_PKEY_free) evp_pkey_free;
  decltype(&::EVP_MD_CTX_new) evp_md_ctx_new;
  decltype(&::EVP_MD_CTX_free) evp_md_ctx_free;
  decltype(&::EVP_DigestVerifyInit) evp_digest_verify_init;
  decltype(&::EVP_DigestVerify) evp_digest_verify;
  decltype(&::OPENSSL_init_crypto) openssl_init_crypto;
};
#pragma GCC diagnostic pop

// The library's calls, loaded on the first use from any thread. Throws std::runtime_error naming
// the library when it cannot be loaded or lacks a call, which only a broken installation does.
const LibCrypto& libcrypto();

// Marks that the library, once loaded, is started without the system's OpenSSL configuration file.
void start_libcrypto_without_configuration();

}  // namespace morvik::crypto::detail
