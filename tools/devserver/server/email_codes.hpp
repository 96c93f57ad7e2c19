#pragma once
// The six-digit codes mailed to an address to prove control of it (registration, the browser sign-in):
// one live code an address, valid kValidSecs, used up by a match and dead after kMaxWrongTries wrong
// guesses, with kCooldownSecs between two sends whatever became of the first. Kept in memory: a restart
// only makes users ask again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

namespace zv::devserver {

class EmailCodes {
 public:
  static constexpr std::int64_t kValidSecs = 600;
  static constexpr std::int64_t kCooldownSecs = 60;
  static constexpr int kMaxWrongTries = 5;
  static constexpr std::size_t kMaxAddresses = 100'000;

  struct Issued {
    std::string code;
  };
  struct CoolingDown {
    std::int64_t retry_after_secs;
  };

  // A fresh code for `email_key`, or how long to wait before the next one (also while codes for
  // kMaxAddresses addresses are pending).
  std::variant<Issued, CoolingDown> issue(std::string_view email_key, std::int64_t now);
  // True when `code` is the live code of `email_key`; a match is used up, a miss counts as a wrong try.
  bool consume(std::string_view email_key, std::string_view code, std::int64_t now);
  // The live code of `email_key`, for the test endpoint; empty when there is none.
  std::string peek(std::string_view email_key, std::int64_t now) const;
  // Forgets addresses whose code and cooldown are over.
  void sweep(std::int64_t now);

 private:
  struct Entry {
    std::string code;  // empty once used up by wrong tries; the entry stays for the cooldown
    std::int64_t issued_at = 0;
    int wrong_tries = 0;
  };
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace zv::devserver
