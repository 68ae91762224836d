/*
 * Computes SHA-256 digests as lower-case hex, through CNG on Windows and OpenSSL's EVP elsewhere.
 * Constructing the object starts a hash, `update` feeds it bytes in order, and `hex_final` closes
 * it, so that call comes once and last. `sha256_hex` runs this sequence over a pinned file.
 */
#include "core/sha256.h"

#include "core/result.h"
#include "core/text.h"

#ifdef _WIN32
#include <windows.h>

#include <bcrypt.h>
#else
#include <openssl/evp.h>
#endif

namespace vantrel {

#ifdef _WIN32

struct Sha256::State {
    BCRYPT_HASH_HANDLE hash = nullptr;
};

namespace {

// The provider, opened once for the process.
BCRYPT_ALG_HANDLE sha256_provider() {
    // A function-local static is initialised once even when threads race here; the handle then
    // stays open, since each new hash is created from it.
    static const BCRYPT_ALG_HANDLE alg = [] {
        BCRYPT_ALG_HANDLE h = nullptr;
        if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&h, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
            fatal("SHA-256: BCryptOpenAlgorithmProvider failed");
        return h;
    }();
    return alg;
}

}  // namespace

Sha256::Sha256() : s_(std::make_unique<State>()) {
    if (!BCRYPT_SUCCESS(
            BCryptCreateHash(sha256_provider(), &s_->hash, nullptr, 0, nullptr, 0, 0))) {
        fatal("SHA-256: BCryptCreateHash failed");
    }
}

Sha256::~Sha256() {
    if (s_->hash) BCryptDestroyHash(s_->hash);
}

void Sha256::update(std::string_view bytes) {
    while (!bytes.empty()) {
        // CNG takes a 32-bit length, so longer input goes in pieces of at most 1 GiB: 2.5 GiB
        // becomes 1, 1 and 0.5.
        const ULONG n = static_cast<ULONG>(std::min<std::size_t>(bytes.size(), 1u << 30));
        BCryptHashData(s_->hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())), n, 0);
        bytes.remove_prefix(n);
    }
}

std::string Sha256::hex_final() {
    std::string digest(32, '\0');
    BCryptFinishHash(s_->hash, reinterpret_cast<PUCHAR>(digest.data()), 32, 0);
    return text::hex_lower(digest);
}

#else

struct Sha256::State {
    EVP_MD_CTX* ctx = nullptr;
};

Sha256::Sha256() : s_(std::make_unique<State>()) {
    s_->ctx = EVP_MD_CTX_new();
    if (!s_->ctx || EVP_DigestInit_ex(s_->ctx, EVP_sha256(), nullptr) != 1)
        fatal("SHA-256: EVP_DigestInit_ex failed");
}

Sha256::~Sha256() {
    EVP_MD_CTX_free(s_->ctx);
}

void Sha256::update(std::string_view bytes) {
    EVP_DigestUpdate(s_->ctx, bytes.data(), bytes.size());
}

std::string Sha256::hex_final() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_DigestFinal_ex(s_->ctx, digest, &n);
    // The buffer has room for EVP's largest digest; `n` limits the hex to the 32 bytes SHA-256
    // fills.
    return text::hex_lower(std::string_view(reinterpret_cast<const char*>(digest), n));
}

#endif

Result<std::string> sha256_hex(platform::PinnedFile& pin) {
    Sha256 digest;
    std::string block(std::size_t{1} << 20, '\0');
    std::string error;
    for (;;) {
        const auto n = pin.read(block.data(), block.size(), error);
        if (!n) return fail(error);
        // Zero bytes marks the end, so an empty file gives the digest of empty input. A short read
        // is hashed by its own length, without the block's stale tail.
        if (*n == 0) break;
        digest.update(std::string_view(block.data(), *n));
    }
    return digest.hex_final();
}

}  // namespace vantrel
