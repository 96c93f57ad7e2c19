#pragma once
// Random ICE credentials and candidate identifiers from the secure random source.
#include <cstddef>
#include <string>
#include <string_view>

namespace zv::ice {

inline constexpr std::string_view kRunesAlpha = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
inline constexpr std::string_view kRunesCandidateId =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/+";

// `length` characters drawn independently and uniformly (without bias) from `alphabet`, which must be
// non-empty ASCII.
std::string generate_crypto_random_string(std::size_t length, std::string_view alphabet);

// 16 letters.
std::string generate_ufrag();
// 32 letters.
std::string generate_pwd();
// "candidate:" and 32 characters of kRunesCandidateId.
std::string generate_cand_id();

}  // namespace zv::ice
