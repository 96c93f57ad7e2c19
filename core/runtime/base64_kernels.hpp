#pragma once
// The block loops that base64 runs the bulk of a text through where the processor has a vector path; the
// table-driven code in base64.cpp does the rest (and everything on other processors). Internal to base64.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/runtime/error.hpp"

namespace zv::base64::detail {

struct Kernel {
  const char* name;
  // Encodes whole blocks from the front of the n bytes at src (reading no further), four characters to dst for
  // every three bytes. The bytes consumed, a multiple of 3.
  std::size_t (*encode)(const std::uint8_t* src, std::size_t n, char* dst);
  // Decodes whole blocks from the front of the n characters at src, three bytes to dst (room bytes long) for
  // every four characters, and stops before the first block that holds anything outside the alphabet ("="
  // included), so that the table code names it. The characters consumed, a multiple of 4.
  std::size_t (*decode)(const char* src, std::size_t n, std::uint8_t* dst, std::size_t room);
};

// The kernels this processor runs, fastest first; empty where it runs none.
std::span<const Kernel> vector_kernels();
// Each kernel, or nullptr where this processor does not run it.
const Kernel* avx512_kernel();
const Kernel* avx2_kernel();

// encode and decode through one kernel, or through the table code alone (nullptr): what tests compare.
std::string encode_with(const Kernel* kernel, std::span<const std::uint8_t> data);
void encode_into(const Kernel* kernel, std::span<const std::uint8_t> data, char* dst);
Result<std::vector<std::uint8_t>> decode_with(const Kernel* kernel, std::string_view text);
Result<std::string> decode_text_with(const Kernel* kernel, std::string_view text);

}  // namespace zv::base64::detail
