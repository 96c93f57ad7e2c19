#pragma once
// The e-mail verification codes of registration: one six-digit code an address, valid kValidSecs, and
// a cooldown of kCooldownSecs between two sends. Kept in memory: a restart only makes users ask again.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

namespace zv::devserver {

class RegistrationCodes {
 public:
  static constexpr std::int64_t kValidSecs = 600;
  static constexpr std::int64_t kCooldownSecs = 60;

  struct Issued {
    std::string code;
  };
  struct CoolingDown {
    std::int64_t retry_after_secs;
  };

  // A fresh code for `email_key`, or how long to wait before the next one.
  std::variant<Issued, CoolingDown> issue(std::string_view email_key, std::int64_t now);
  // True when `code` is the live code of `email_key`; a matching code is used up.
  bool consume(std::string_view email_key, std::string_view code, std::int64_t now);
  // The live code of `email_key`, for the test endpoint; empty when there is none.
  std::string peek(std::string_view email_key, std::int64_t now) const;

 private:
  struct Entry {
    std::string code;
    std::int64_t issued_at = 0;
  };
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace zv::devserver
