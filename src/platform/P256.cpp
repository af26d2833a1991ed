/*
 * Checks P-256 public keys and DER signatures, and verifies ECDSA over SHA-256 through OpenSSL. A
 * key comes from one helper, which returns null unless the point is proven; the class turns that
 * null into InvalidKey, the free functions into false. The encoding check stands apart: no verify
 * here calls it, so a caller who wants a garbled signature told from a mismatch runs it
 * separately.
 */
#include "platform/P256.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <algorithm>
#include <memory>

namespace platform::P256 {
namespace {

struct KeyFree { void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); } };
struct ContextFree { void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); } };
struct DigestFree { void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); } };
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

Key publicKey(std::span<const std::uint8_t> point) {
    // One prefix byte, 0x04 for uncompressed, and two coordinates of 32 bytes make 65; the 33-byte
    // compressed form is refused here.
    if (point.size() != 65 || point[0] != 0x04) return nullptr;
    std::unique_ptr<EVP_PKEY_CTX, ContextFree> context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    if (!context || EVP_PKEY_fromdata_init(context.get()) != 1) return nullptr;
    // The parameters only point at this array and at the caller's bytes, so both must live until
    // fromdata has read them.
    char group[] = "prime256v1";
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, const_cast<std::uint8_t*>(point.data()),
                                          point.size()),
        OSSL_PARAM_construct_end(),
    };
    EVP_PKEY* raw = nullptr;
    if (EVP_PKEY_fromdata(context.get(), &raw, EVP_PKEY_PUBLIC_KEY, params) != 1) return nullptr;
    // Owned from here on, so a failed curve check below frees it.
    Key key(raw);
    // fromdata checks the encoding; the explicit check also proves the point
    // lies on the curve.
    std::unique_ptr<EVP_PKEY_CTX, ContextFree> check(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    if (!check || EVP_PKEY_public_check(check.get()) != 1) return nullptr;
    return key;
}

}  // namespace

bool validSignatureEncoding(std::span<const std::uint8_t> derSignature) {
    // Two 256-bit integers need at most 72 bytes: 35 each with tag, length and a leading zero,
    // plus 2 for the sequence. The limit only keeps absurd input from the parser.
    if (derSignature.empty() || derSignature.size() > 1024) return false;
    const unsigned char* cursor = derSignature.data();
    ECDSA_SIG* raw = d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(derSignature.size()));
    if (raw == nullptr) return false;
    std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> signature(raw, ECDSA_SIG_free);
    // d2i leaves the cursor just past what it parsed, so any other position means trailing bytes.
    if (cursor != derSignature.data() + derSignature.size()) return false;
    const BIGNUM* r = ECDSA_SIG_get0_r(signature.get());
    const BIGNUM* s = ECDSA_SIG_get0_s(signature.get());
    // A zero, like a value at or above the group order, is well-formed: it is
    // refused by the verification, as any signature that does not verify.
    if (BN_is_negative(r) || BN_num_bits(r) > 256) return false;
    if (BN_is_negative(s) || BN_num_bits(s) > 256) return false;
    // Re-encoding must give the same bytes, so only the one DER form passes.
    unsigned char* encoded = nullptr;
    // Given a null pointer, i2d allocates the buffer itself, and it has to go back through
    // OPENSSL_free.
    int length = i2d_ECDSA_SIG(signature.get(), &encoded);
    if (length <= 0) return false;
    bool same = static_cast<std::size_t>(length) == derSignature.size() &&
                std::equal(derSignature.begin(), derSignature.end(), encoded);
    OPENSSL_free(encoded);
    return same;
}

PublicKey::PublicKey(std::span<const std::uint8_t> point) {
    Key key = publicKey(point);
    if (!key) throw InvalidKey();
    point_.assign(point.begin(), point.end());
    // Copies of a PublicKey share this one key, and the last of them frees it. The cast is there
    // because EVP_PKEY_free takes a non-const pointer.
    key_ = std::shared_ptr<const EVP_PKEY>(key.release(), [](const EVP_PKEY* owned) {
        EVP_PKEY_free(const_cast<EVP_PKEY*>(owned));
    });
}

bool PublicKey::verify(std::span<const std::uint8_t> message, std::span<const std::uint8_t> derSignature) const {
    // The braces select the overload that takes a list of parts; without them this would call
    // itself forever.
    return verify({message}, derSignature);
}

bool PublicKey::verify(std::initializer_list<std::span<const std::uint8_t>> parts,
                       std::span<const std::uint8_t> derSignature) const {
    if (derSignature.empty()) return false;
    // Each call has its own digest context, so concurrent calls share nothing but the key.
    std::unique_ptr<EVP_MD_CTX, DigestFree> context(EVP_MD_CTX_new());
    if (!context) return false;
    // Verification only reads the key.
    if (EVP_DigestVerifyInit_ex(context.get(), nullptr, "SHA256", nullptr, nullptr,
                                const_cast<EVP_PKEY*>(key_.get()), nullptr) != 1)
        return false;
    // Empty parts add nothing to the hash and may have a null data pointer, so they are skipped.
    // Where the parts are split does not matter: "ab", "c" hashes as "a", "bc".
    for (auto part : parts)
        if (!part.empty() && EVP_DigestVerifyUpdate(context.get(), part.data(), part.size()) != 1) return false;
    // OpenSSL returns 0 for a mismatch and may return a negative value for other failures; only 1
    // counts as verified.
    return EVP_DigestVerifyFinal(context.get(), derSignature.data(), derSignature.size()) == 1;
}

bool validPublicKey(std::span<const std::uint8_t> point) { return publicKey(point) != nullptr; }

bool verify(std::span<const std::uint8_t> point, std::span<const std::uint8_t> message,
            std::span<const std::uint8_t> derSignature) {
    // The point is decoded and checked anew on every call, a cost that a PublicKey pays once.
    Key key = publicKey(point);
    if (!key || derSignature.empty()) return false;
    std::unique_ptr<EVP_MD_CTX, DigestFree> context(EVP_MD_CTX_new());
    if (!context) return false;
    if (EVP_DigestVerifyInit_ex(context.get(), nullptr, "SHA256", nullptr, nullptr, key.get(), nullptr) != 1)
        return false;
    return EVP_DigestVerify(context.get(), derSignature.data(), derSignature.size(), message.data(),
                            message.size()) == 1;
}

}  // namespace platform::P256
