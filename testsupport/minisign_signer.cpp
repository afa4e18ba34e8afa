#include "testsupport/minisign_signer.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>
#include <vector>

namespace morvik::testing {
namespace {

std::string base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

}  // namespace

struct MinisignTestKey::Impl {
  EVP_PKEY* key = nullptr;
  std::string key_id = std::string(8, '\0');
  std::string public_key = std::string(32, '\0');

  std::string sign_raw(std::string_view message) const {
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::string signature(64, '\0');
    std::size_t size = signature.size();
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key) != 1 ||
        EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1)
      throw std::runtime_error("signing failed");
    return signature;
  }
};

MinisignTestKey::MinisignTestKey() : impl_(std::make_unique<Impl>()) {
  impl_->key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  std::size_t size = 32;
  if (!impl_->key ||
      EVP_PKEY_get_raw_public_key(impl_->key, reinterpret_cast<unsigned char*>(impl_->public_key.data()), &size) != 1 ||
      RAND_bytes(reinterpret_cast<unsigned char*>(impl_->key_id.data()), 8) != 1)
    throw std::runtime_error("no test key");
}

MinisignTestKey::~MinisignTestKey() { EVP_PKEY_free(impl_->key); }

std::string MinisignTestKey::public_key_line() const { return base64("Ed" + impl_->key_id + impl_->public_key); }

std::string MinisignTestKey::public_key_file() const {
  return "untrusted comment: minisign public key\n" + public_key_line() + "\n";
}

std::string MinisignTestKey::sign(std::string_view message, bool prehashed, std::string_view trusted_comment) const {
  std::string signed_part(message);
  if (prehashed) {
    std::string digest(64, '\0');
    unsigned int size = 0;
    EVP_Digest(message.data(), message.size(), reinterpret_cast<unsigned char*>(digest.data()), &size, EVP_blake2b512(),
               nullptr);
    signed_part = digest;
  }
  const std::string signature = impl_->sign_raw(signed_part);
  const std::string global = impl_->sign_raw(signature + std::string(trusted_comment));
  return "untrusted comment: signature from a test key\n" +
         base64(std::string(prehashed ? "ED" : "Ed") + impl_->key_id + signature) +
         "\ntrusted comment: " + std::string(trusted_comment) + "\n" + base64(global) + "\n";
}

}  // namespace morvik::testing
