/*
 * Makes and checks password records. Make and Matches share Derive, which turns the password into
 * UTF-8 and runs PBKDF2 over it, so the same text, salt and count give the same 32 bytes.
 */
#include "platform/dataengine/PasswordHash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>

#include "platform/text/Utf16.h"

namespace {

// A count outside 1 to kMaxIterations is refused before any hashing. `out` then holds 32 zero
// bytes, so go by the return value.
bool Derive(const std::wstring &password, const std::vector<uint8_t> &salt, int iterations,
            std::vector<uint8_t> &out) {
    const std::string utf8 = platform::WideToUtf8(password);
    out.assign(PasswordHash::kHashBytes, 0);
    return iterations > 0 && iterations <= PasswordHash::kMaxIterations &&
           PKCS5_PBKDF2_HMAC(utf8.data(), int(utf8.size()), salt.data(), int(salt.size()),
                             iterations, EVP_sha256(), int(out.size()), out.data()) == 1;
}

} // namespace

PasswordHash PasswordHash::Make(const std::wstring &password, int iterations) {
    PasswordHash record;
    if (password.empty())
        return record;
    record.salt.assign(kSaltBytes, 0);
    if (RAND_bytes(record.salt.data(), int(record.salt.size())) != 1)
        throw std::runtime_error("no random bytes for a password salt");
    record.iterations = iterations;
    if (!Derive(password, record.salt, iterations, record.hash))
        throw std::runtime_error("password hash failed");
    return record;
}

bool PasswordHash::IsWellFormed() const {
    if (IsEmpty())
        return true;
    return hash.size() == kHashBytes && !salt.empty() && iterations > 0 &&
           iterations <= kMaxIterations;
}

bool PasswordHash::Matches(const std::wstring &password) const {
    if (IsEmpty())
        return true;
    std::vector<uint8_t> candidate;
    // The size is tested first because the compare below reads hash.size() bytes from both
    // buffers, and the candidate has just kHashBytes.
    if (hash.size() != kHashBytes || !Derive(password, salt, iterations, candidate))
        return false;
    return CRYPTO_memcmp(candidate.data(), hash.data(), hash.size()) == 0;
}
