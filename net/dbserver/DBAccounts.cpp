/*
 * Turns a password into a salted hash record and checks a password against a stored one. Both
 * directions go through Derive, so they agree only while the stored salt and round count are fed
 * back exactly as they were written. The hex helpers carry the bytes to and from text.
 */
#include "net/dbserver/DBAccounts.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <vector>

namespace VokDBServer {

namespace {

std::string Hex(const unsigned char* b, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[b[i] >> 4];
        s += digits[b[i] & 15];
    }
    return s;
}

// Takes lowercase digits only: "0a" gives 10, while "0A" or an odd length is refused. An empty
// text succeeds with no bytes, so the caller checks the sizes itself.
bool Unhex(const std::string& s, std::vector<unsigned char>& out) {
    if (s.size() % 2) return false;
    out.clear();
    for (size_t i = 0; i < s.size(); i += 2) {
        int v = 0;
        for (size_t k = i; k < i + 2; ++k) {
            char c = s[k];
            int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (d < 0) return false;
            v = v * 16 + d;
        }
        out.push_back(static_cast<unsigned char>(v));
    }
    return true;
}

bool Derive(const std::string& password, const unsigned char* salt, size_t saltBytes, int rounds,
            unsigned char (&hash)[kHashBytes]) {
    return PKCS5_PBKDF2_HMAC(password.data(), int(password.size()), salt, int(saltBytes), rounds, EVP_sha256(),
                             int(kHashBytes), hash) == 1;
}

}  // namespace

bool HashPassword(const std::string& password, int rounds, SAccountHash& out) {
    unsigned char salt[kSaltBytes], hash[kHashBytes];
    // The record is filled only after every step has worked, so on false the caller's out is
    // untouched.
    if (rounds < kHashRoundsMin || RAND_bytes(salt, int(kSaltBytes)) != 1) return false;
    if (!Derive(password, salt, kSaltBytes, rounds, hash)) return false;
    out.saltHex = Hex(salt, kSaltBytes);
    out.hashHex = Hex(hash, kHashBytes);
    out.rounds = rounds;
    OPENSSL_cleanse(hash, sizeof hash);
    return true;
}

bool VerifyPassword(const std::string& password, const SAccountHash& stored) {
    std::vector<unsigned char> salt, want;
    // The length test must come before CRYPTO_memcmp, which reads kHashBytes from both buffers
    // whatever want holds.
    if (stored.rounds < kHashRoundsMin || !Unhex(stored.saltHex, salt) || !Unhex(stored.hashHex, want) ||
        want.size() != kHashBytes || salt.empty())
        return false;
    unsigned char hash[kHashBytes];
    if (!Derive(password, salt.data(), salt.size(), stored.rounds, hash)) return false;
    bool same = CRYPTO_memcmp(hash, want.data(), kHashBytes) == 0;
    OPENSSL_cleanse(hash, sizeof hash);
    return same;
}

}  // namespace VokDBServer
