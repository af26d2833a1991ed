/*
 * Wraps an OpenSSL digest context for incremental hashing and adds one-shot and hexadecimal
 * helpers on top. Construction starts a hash, update() feeds it and finish() takes the result;
 * reset() then begins again in the same context. The helpers run that same sequence on a temporary
 * object. A moved-from object has no state, which the member functions that hash check before
 * touching the context.
 */
#include "platform/Sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace platform {

struct Sha256::State {
    EVP_MD_CTX* context = nullptr;
    // Freeing a null context does nothing, so this also holds when allocation failed.
    ~State() { EVP_MD_CTX_free(context); }
};

namespace {

// Fetched once: looking the algorithm up again for every hash costs more
// than hashing a small file.
const EVP_MD* algorithm() {
    static EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA2-256", nullptr);
    // When the fetch gives nothing, OpenSSL's built-in SHA-256 method is used instead.
    return fetched != nullptr ? fetched : EVP_sha256();
}

}  // namespace

Sha256::Sha256() : state_(std::make_unique<State>()) {
    state_->context = EVP_MD_CTX_new();
    // state_ is already constructed here, so a throw still frees the context.
    if (state_->context == nullptr || EVP_DigestInit_ex(state_->context, algorithm(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available");
}

void Sha256::reset() {
    if (!state_) throw std::logic_error("SHA-256 used after it was moved from");
    if (EVP_DigestInit_ex(state_->context, algorithm(), nullptr) != 1) throw std::runtime_error("SHA-256 reset failed");
}

// Defaulted here rather than in the header because unique_ptr needs the complete State to delete
// it.
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::span<const std::uint8_t> bytes) {
    if (!state_) throw std::logic_error("SHA-256 used after it was moved from");
    // An empty span may have a null pointer, so it never reaches OpenSSL.
    if (!bytes.empty() && EVP_DigestUpdate(state_->context, bytes.data(), bytes.size()) != 1)
        throw std::runtime_error("SHA-256 update failed");
}

void Sha256::update(std::string_view text) {
    update(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

Digest Sha256::finish() {
    if (!state_) throw std::logic_error("SHA-256 used after it was moved from");
    Digest out{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(state_->context, out.data(), &length) != 1 || length != out.size())
        throw std::runtime_error("SHA-256 final failed");
    return out;
}

Digest Sha256::digest(std::span<const std::uint8_t> bytes) {
    Sha256 hash;
    hash.update(bytes);
    return hash.finish();
}

Digest Sha256::digest(std::string_view text) {
    Sha256 hash;
    hash.update(text);
    return hash.finish();
}

std::string hex(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t byte : bytes) {
        // High half first: 0xa7 becomes "a7".
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 0x0f]);
    }
    return out;
}

std::string sha256Hex(std::span<const std::uint8_t> bytes) { return hex(Sha256::digest(bytes)); }
std::string sha256Hex(std::string_view text) { return hex(Sha256::digest(text)); }

}  // namespace platform
