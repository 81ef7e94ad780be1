#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A layer password as the store keeps it: a random salt and a slow salted
// hash (PBKDF2-HMAC-SHA256), never the password itself. The iteration count
// is kept with the hash so that it can be raised for new hashes.
struct PasswordHash {
    static constexpr int kDefaultIterations = 50000;
    // The count is read from the store file: a record asking for more is
    // taken as damaged, so a bad or hostile file cannot hold an open for
    // minutes (the hash grows linearly with it).
    static constexpr int kMaxIterations = 2000000;
    static constexpr size_t kSaltBytes = 16;
    static constexpr size_t kHashBytes = 32;

    std::vector<uint8_t> salt;
    std::vector<uint8_t> hash;
    int iterations = 0;

    // No hash at all: the layer opens without a password.
    bool IsEmpty() const { return hash.empty(); }
    // Empty, or a hash of the right size with a salt and an iteration count
    // within 1 to kMaxIterations: what Make writes.
    bool IsWellFormed() const;

    // A new salt and the hash of the password; an empty password gives an
    // empty record. Throws std::runtime_error when no random salt can be had.
    static PasswordHash Make(const std::wstring &password, int iterations = kDefaultIterations);
    // True when the password matches (compared in constant time), or when
    // the record is empty.
    bool Matches(const std::wstring &password) const;
};
