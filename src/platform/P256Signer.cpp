/*
 * Generates or loads a P-256 private key, signs SHA-256 digests with it and writes it out as PEM.
 * Both factories fill a Key and hand it over only once it has passed their checks, so the other
 * methods use it without looking again. A moved-from signer has no key and must be assigned a new
 * one before it is used.
 */
#include "platform/P256Signer.h"

#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <stdexcept>

namespace platform {

// Owns the OpenSSL handle. It may be destroyed while still null, as when a factory throws, since
// EVP_PKEY_free ignores null.
struct P256Signer::Key {
    EVP_PKEY* pkey = nullptr;
    ~Key() { EVP_PKEY_free(pkey); }
};

P256Signer::P256Signer(std::unique_ptr<Key> key) : key_(std::move(key)) {}
// Defaulted here rather than where Key is only declared, because destroying the key needs its full
// definition.
P256Signer::~P256Signer() = default;
P256Signer::P256Signer(P256Signer&&) noexcept = default;
P256Signer& P256Signer::operator=(P256Signer&&) noexcept = default;

P256Signer P256Signer::generate() {
    auto key = std::make_unique<Key>();
    key->pkey = EVP_EC_gen("P-256");
    if (key->pkey == nullptr) throw std::runtime_error("could not generate a P-256 key");
    return P256Signer(std::move(key));
}

P256Signer P256Signer::fromPEM(const std::string& pem) {
    // The BIO reads straight from the string's memory without copying it, so `pem` must outlive
    // it.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                   &BIO_free);
    if (!bio) throw std::runtime_error("out of memory");
    auto key = std::make_unique<Key>();
    key->pkey = PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr);
    if (key->pkey == nullptr) throw std::runtime_error("not a PEM private key");
    // PEM can hold other kinds of key: one without a group, such as RSA, fails the read, and one
    // on another curve fails the comparison. OpenSSL reports this curve as prime256v1, although
    // generate asks for it as P-256.
    char group[32] = {};
    size_t length = 0;
    if (EVP_PKEY_get_utf8_string_param(key->pkey, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, &length) != 1 ||
        std::string(group) != "prime256v1")
        throw std::runtime_error("not a P-256 key");
    return P256Signer(std::move(key));
}

std::vector<std::uint8_t> P256Signer::publicPoint() const {
    std::vector<std::uint8_t> point(65);
    size_t length = 0;
    // The length check insists on the uncompressed form; a compressed point would come back as 33
    // bytes.
    if (EVP_PKEY_get_octet_string_param(key_->pkey, OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size(), &length) !=
            1 ||
        length != 65)
        throw std::runtime_error("could not read the public point");
    return point;
}

std::vector<std::uint8_t> P256Signer::sign(std::span<const std::uint8_t> message) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context ||
        EVP_DigestSignInit_ex(context.get(), nullptr, "SHA256", nullptr, nullptr, key_->pkey, nullptr) != 1)
        throw std::runtime_error("could not start signing");
    size_t length = 0;
    // Without a buffer the call only reports the largest size a signature can take.
    if (EVP_DigestSign(context.get(), nullptr, &length, message.data(), message.size()) != 1)
        throw std::runtime_error("could not size the signature");
    std::vector<std::uint8_t> signature(length);
    if (EVP_DigestSign(context.get(), signature.data(), &length, message.data(), message.size()) != 1)
        throw std::runtime_error("could not sign");
    // DER drops needless leading zeros, so a signature is often shorter than the bound, say 70
    // bytes of 72; the unused tail must go.
    signature.resize(length);
    return signature;
}

std::vector<std::uint8_t> P256Signer::sign(const std::string& message) const {
    return sign(std::span(reinterpret_cast<const std::uint8_t*>(message.data()), message.size()));
}

std::string P256Signer::privatePEM() const {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key_->pkey, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        throw std::runtime_error("could not write the key");
    char* data = nullptr;
    // The pointer leads into the BIO's own buffer, which has no terminator and dies with the BIO,
    // so the text is copied out by length.
    long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(length));
}

}  // namespace platform
