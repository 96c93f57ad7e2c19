#pragma once
// Standard base64 (the alphabet with "+" and "/", "=" padding) for keys, signatures and sealed payloads.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/runtime/error.hpp"

namespace zv::base64 {

// The padded standard encoding of `data`.
std::string encode(std::span<const std::uint8_t> data);
// The number of characters of the encoding of `size` bytes.
constexpr std::size_t encoded_size(std::size_t size) { return (size + 2) / 3 * 4; }
// Writes the encoded_size(data.size()) characters of data's encoding to `out`, for a caller that puts them
// straight into a text of its own.
void encode_into(std::span<const std::uint8_t> data, char* out);

// Decodes the canonical padded standard encoding only: the length must be a multiple of 4, "=" may only
// end the text (one or two of them), unused bits of the last character must be zero, and nothing else
// (white space included) may appear. Errors start with "invalid base64: " and say what is wrong and where
// (character positions count from 0).
Result<std::vector<std::uint8_t>> decode(std::string_view text);
// The same bytes in a string, for a caller that goes on with them as one (a sealed payload opened in place).
Result<std::string> decode_to_string(std::string_view text);

}  // namespace zv::base64
