// Account passwords as salted PBKDF2-HMAC-SHA256 hashes. The salt and the
// hash are kept as lowercase hex texts with the round count, so the Python
// login peer (hashlib.pbkdf2_hmac) checks the same rows.
#pragma once
#include <string>

namespace VokDBServer {

constexpr int kHashRounds = 120000;
constexpr int kHashRoundsMin = 1000;
constexpr size_t kSaltBytes = 16;
constexpr size_t kHashBytes = 32;

struct SAccountHash {
    std::string saltHex, hashHex;
    int rounds = kHashRounds;
};

// A fresh salt and the hash of the password; false when no random salt
// could be had.
bool HashPassword(const std::string& password, int rounds, SAccountHash& out);
// Whether the password gives the stored hash (compared in constant time).
bool VerifyPassword(const std::string& password, const SAccountHash& stored);

}  // namespace VokDBServer
