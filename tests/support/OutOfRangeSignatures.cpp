/*
 * Takes a valid ECDSA signature apart and builds five new ones from it, with r, s or both set to a
 * value just outside the allowed range. Each is still well-formed DER, so a verifier has to refuse
 * it for its numbers and not for its encoding.
 */
#include "support/OutOfRangeSignatures.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/ecdsa.h>

#include <memory>
#include <stdexcept>

namespace test_support {
namespace {

constexpr char groupOrder[] = "FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551";

using Signature = std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)>;

// The caller owns the result: BN_hex2bn allocates the number because `value` starts as null.
BIGNUM* number(const char* hex) {
    BIGNUM* value = nullptr;
    if (BN_hex2bn(&value, hex) == 0) throw std::runtime_error("BN_hex2bn");
    return value;
}

std::vector<std::uint8_t> encoded(const BIGNUM* r, const BIGNUM* s) {
    Signature signature(ECDSA_SIG_new(), ECDSA_SIG_free);
    // ECDSA_SIG_set0 takes ownership of both numbers, so it gets copies; without them `r` and `s`
    // would be freed twice.
    if (!signature || ECDSA_SIG_set0(signature.get(), BN_dup(r), BN_dup(s)) != 1)
        throw std::runtime_error("ECDSA_SIG_set0");
    // Starting from null makes the encoder allocate the buffer, which is freed below once copied.
    unsigned char* bytes = nullptr;
    int length = i2d_ECDSA_SIG(signature.get(), &bytes);
    if (length <= 0) throw std::runtime_error("i2d_ECDSA_SIG");
    std::vector<std::uint8_t> der(bytes, bytes + length);
    OPENSSL_free(bytes);
    return der;
}

}  // namespace

std::vector<OutOfRangeSignature> outOfRangeSignatures(const std::vector<std::uint8_t>& valid) {
    const unsigned char* cursor = valid.data();
    Signature original(d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(valid.size())), ECDSA_SIG_free);
    if (!original) throw std::runtime_error("d2i_ECDSA_SIG");
    // Both numbers still belong to `original`, which must outlive the calls that use them.
    const BIGNUM* r = ECDSA_SIG_get0_r(original.get());
    const BIGNUM* s = ECDSA_SIG_get0_s(original.get());
    std::unique_ptr<BIGNUM, decltype(&BN_free)> zero(number("0"), BN_free);
    std::unique_ptr<BIGNUM, decltype(&BN_free)> order(number(groupOrder), BN_free);
    return {
        {"r = 0", encoded(zero.get(), s)},
        {"s = 0", encoded(r, zero.get())},
        {"r = s = 0", encoded(zero.get(), zero.get())},
        {"r = n", encoded(order.get(), s)},
        {"s = n", encoded(r, order.get())},
    };
}

}  // namespace test_support
