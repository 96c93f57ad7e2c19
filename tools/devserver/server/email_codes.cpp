#include "tools/devserver/server/email_codes.hpp"

#include <openssl/crypto.h>

#include <algorithm>

#include "core/runtime/random.hpp"

namespace zv::devserver {

std::variant<EmailCodes::Issued, EmailCodes::CoolingDown> EmailCodes::issue(std::string_view email_key,
                                                                              std::int64_t now) {
  auto it = entries_.find(std::string(email_key));
  if (it != entries_.end() && now - it->second.issued_at < kCooldownSecs) {
    return CoolingDown{kCooldownSecs - (now - it->second.issued_at)};
  }
  if (it == entries_.end()) {
    if (entries_.size() >= kMaxAddresses) return CoolingDown{kCooldownSecs};
    it = entries_.emplace(std::string(email_key), Entry{}).first;
  }
  std::string code = std::to_string(random::below(1'000'000));
  code.insert(0, 6 - code.size(), '0');
  it->second = Entry{code, now, 0};
  return Issued{std::move(code)};
}

bool EmailCodes::consume(std::string_view email_key, std::string_view code, std::int64_t now) {
  const auto it = entries_.find(std::string(email_key));
  if (it == entries_.end() || it->second.code.empty() || now - it->second.issued_at >= kValidSecs) return false;
  Entry& e = it->second;
  if (code.size() == e.code.size() && CRYPTO_memcmp(code.data(), e.code.data(), e.code.size()) == 0) {
    entries_.erase(it);
    return true;
  }
  if (++e.wrong_tries >= kMaxWrongTries) e.code.clear();
  return false;
}

std::string EmailCodes::peek(std::string_view email_key, std::int64_t now) const {
  const auto it = entries_.find(std::string(email_key));
  if (it == entries_.end() || now - it->second.issued_at >= kValidSecs) return {};
  return it->second.code;
}

void EmailCodes::sweep(std::int64_t now) {
  std::erase_if(entries_, [&](const auto& kv) {
    return now - kv.second.issued_at >= std::max(kValidSecs, kCooldownSecs);
  });
}

}  // namespace zv::devserver
