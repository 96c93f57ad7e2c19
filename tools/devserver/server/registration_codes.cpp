#include "tools/devserver/server/registration_codes.hpp"

#include <openssl/crypto.h>

#include "core/runtime/random.hpp"

namespace zv::devserver {

std::variant<RegistrationCodes::Issued, RegistrationCodes::CoolingDown> RegistrationCodes::issue(
    std::string_view email_key, std::int64_t now) {
  Entry& e = entries_[std::string(email_key)];
  if (!e.code.empty() && now - e.issued_at < kCooldownSecs) {
    return CoolingDown{kCooldownSecs - (now - e.issued_at)};
  }
  std::string code = std::to_string(random::below(1'000'000));
  code.insert(0, 6 - code.size(), '0');
  e = Entry{code, now};
  return Issued{std::move(code)};
}

bool RegistrationCodes::consume(std::string_view email_key, std::string_view code, std::int64_t now) {
  const auto it = entries_.find(std::string(email_key));
  if (it == entries_.end() || now - it->second.issued_at >= kValidSecs) return false;
  const std::string& live = it->second.code;
  if (code.size() != live.size() || CRYPTO_memcmp(code.data(), live.data(), live.size()) != 0) return false;
  entries_.erase(it);
  return true;
}

std::string RegistrationCodes::peek(std::string_view email_key, std::int64_t now) const {
  const auto it = entries_.find(std::string(email_key));
  if (it == entries_.end() || now - it->second.issued_at >= kValidSecs) return {};
  return it->second.code;
}

}  // namespace zv::devserver
