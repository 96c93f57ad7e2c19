#pragma once
// The server's handling of secrets: salted password hashes, access tokens and the relay credentials that a
// TURN server configured with a shared secret accepts. Nothing here logs or keeps a secret.
#include <cstdint>
#include <string>
#include <string_view>

namespace zv::devserver {

// A salted PBKDF2-HMAC-SHA256 hash of `password`: "pbkdf2-sha256$<iterations>$<salt b64>$<hash b64>".
std::string hash_password(std::string_view password);

// True when `password` matches `stored` (a text of hash_password); false for any malformed `stored`.
// Compares in constant time.
bool verify_password(std::string_view password, std::string_view stored);

// A well-formed hash with the iterations of hash_password that no known password matches: checked in
// place of a missing account's hash, so that a login for an unknown address takes as long as any other.
std::string decoy_password_hash();

// A fresh access token: 256 random bits as 64 lower-case hex digits.
std::string new_access_token();

// A fresh one-time code for the web sign-in and similar hand-overs: 128 random bits, 32 hex digits.
std::string new_opaque_code();

// The hex SHA-256 of a token: what the store keeps in its place, so that a copy of the database grants nothing.
std::string token_digest(std::string_view token);

struct TurnLogin {
  std::string username;    // "<expiry unix seconds>:<user>"
  std::string credential;  // base64 of HMAC-SHA1(secret, username)
};

// Relay credentials valid until `now_unix + ttl_seconds` under the shared-secret scheme.
TurnLogin make_turn_login(std::string_view secret, std::string_view user, std::int64_t now_unix,
                          std::uint32_t ttl_seconds);

}  // namespace zv::devserver
