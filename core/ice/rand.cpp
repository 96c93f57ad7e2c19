#include "core/ice/rand.hpp"

#include "core/runtime/random.hpp"

namespace zv::ice {

std::string generate_crypto_random_string(std::size_t length, std::string_view alphabet) {
  std::string out;
  out.reserve(length);
  for (std::size_t i = 0; i < length; ++i) out += alphabet[random::below(alphabet.size())];
  return out;
}

std::string generate_ufrag() { return generate_crypto_random_string(16, kRunesAlpha); }
std::string generate_pwd() { return generate_crypto_random_string(32, kRunesAlpha); }
std::string generate_cand_id() { return "candidate:" + generate_crypto_random_string(32, kRunesCandidateId); }

}  // namespace zv::ice
