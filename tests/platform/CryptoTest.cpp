/*
 * Checks hashing, P-256 keys and signatures, and the DER form of those signatures. Keys are
 * generated anew in each test that needs one, so the checks rest on relations and not on stored
 * values: what a key signs must verify under its own public point, and must fail once message,
 * signature or key differs. Hand-written byte arrays cover encodings that a random signature
 * cannot be relied on to show.
 */
#include <gtest/gtest.h>

#include "platform/P256.h"
#include "platform/P256Signer.h"
#include "platform/Sha256.h"

namespace {

TEST(Sha256, KnownDigests) {
    EXPECT_EQ(platform::sha256Hex(std::string_view("")),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(platform::sha256Hex(std::string_view("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    platform::Sha256 streamed;
    streamed.update(std::string_view("a"));
    streamed.update(std::string_view("bc"));
    EXPECT_EQ(platform::hex(streamed.finish()), platform::sha256Hex(std::string_view("abc")));
}

TEST(P256, VerifiesRealSignaturesAndRefusesTampering) {
    auto key = platform::P256Signer::generate();
    auto point = key.publicPoint();
    ASSERT_EQ(point.size(), 65u);
    EXPECT_TRUE(platform::P256::validPublicKey(point));
    std::string message = "Orvanta";
    auto signature = key.sign(message);
    std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(message.data()), message.size());
    EXPECT_TRUE(platform::P256::verify(point, bytes, signature));

    std::string other = "orvanta";
    EXPECT_FALSE(platform::P256::verify(
        point, std::span(reinterpret_cast<const std::uint8_t*>(other.data()), other.size()), signature));
    auto broken = signature;
    // Flipping the lowest bit of the last byte changes the value s but none of the DER lengths, so
    // the refusal has to come from the arithmetic and not from parsing.
    broken.back() ^= 1;
    EXPECT_FALSE(platform::P256::verify(point, bytes, broken));
    EXPECT_FALSE(platform::P256::verify(platform::P256Signer::generate().publicPoint(), bytes, signature));
    EXPECT_FALSE(platform::P256::verify(point, bytes, {}));
}

TEST(P256, RefusesPointsThatAreNotOnTheCurve) {
    auto point = platform::P256Signer::generate().publicPoint();
    auto off = point;
    // Byte 64 is the last byte of y in the layout 0x04, x, y (1 + 32 + 32 bytes); x stays, so the
    // pair no longer fits the curve equation.
    off[64] ^= 1;
    EXPECT_FALSE(platform::P256::validPublicKey(off));
    auto compressed = point;
    // 0x02 announces a compressed point, which has 33 bytes, so it contradicts the 65 bytes here.
    compressed[0] = 0x02;
    EXPECT_FALSE(platform::P256::validPublicKey(compressed));
    EXPECT_FALSE(platform::P256::validPublicKey(std::span(point.data(), 64)));
}

TEST(P256Signer, RoundTripsThroughPEM) {
    auto key = platform::P256Signer::generate();
    auto again = platform::P256Signer::fromPEM(key.privatePEM());
    EXPECT_EQ(again.publicPoint(), key.publicPoint());
    EXPECT_THROW(platform::P256Signer::fromPEM("not a key"), std::runtime_error);
}

}  // namespace

namespace {

TEST(P256, AcceptsOnlyTheStrictDEREncodingOfASignature) {
    auto key = platform::P256Signer::generate();
    auto signature = key.sign(std::string("Orvanta"));
    EXPECT_TRUE(platform::P256::validSignatureEncoding(signature));

    auto trailing = signature;
    trailing.push_back(0);
    auto longLength = signature;  // the same length in BER's long form
    longLength.erase(longLength.begin() + 1);
    // The start 30 len becomes 30 81 len. DER demands the short form for lengths below 128.
    longLength.insert(longLength.begin() + 1, {0x81, signature[1]});
    auto truncated = signature;
    truncated.pop_back();
    const std::vector<std::uint8_t> zeroR = {0x30, 0x06, 0x02, 0x01, 0x00, 0x02, 0x01, 0x01};
    const std::vector<std::uint8_t> negativeR = {0x30, 0x06, 0x02, 0x01, 0x80, 0x02, 0x01, 0x01};
    // The leading 00 is allowed only before a byte with its top bit set, such as 80; before 01 it
    // is padding.
    const std::vector<std::uint8_t> paddedR = {0x30, 0x07, 0x02, 0x02, 0x00, 0x01, 0x02, 0x01, 0x01};
    const std::vector<std::uint8_t> small = {0x30, 0x06, 0x02, 0x01, 0x01, 0x02, 0x01, 0x01};
    for (const auto& bad : {trailing, longLength, truncated, negativeR, paddedR, std::vector<std::uint8_t>{}})
        EXPECT_FALSE(platform::P256::validSignatureEncoding(bad));
    // Zero is a well-formed value; the verification refuses it.
    EXPECT_TRUE(platform::P256::validSignatureEncoding(zeroR));
    EXPECT_TRUE(platform::P256::validSignatureEncoding(small));
}

}  // namespace
