#pragma once
// The server's lasting state in one SQLite file: accounts, access tokens (as digests), devices, voice
// settings and analytics events. Every statement is prepared with bound parameters. All calls run on the
// server's one thread; the store is not shared between threads.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/messages/device_records.hpp"
#include "core/runtime/error.hpp"
#include "core/runtime/uuid.hpp"

namespace zv::devserver {

// The form in which an e-mail address is matched: ASCII lower case, without surrounding white space.
std::string email_key(std::string_view email);

struct Account {
  Uuid user_id;
  std::string email;
  std::string display_name;
};

struct TokenOwner {
  Uuid user_id;
  std::optional<Uuid> device_id;  // the device the sign-in was recorded for, when there was one
  std::string digest;             // of the token itself
};

// A device row: the record the clients see (its `online` is always false here; presence is not stored)
// and the owner.
struct StoredDevice {
  Uuid user_id;
  messages::DeviceInfo info;
};

// The voice settings kept for an account. The speech API key itself is not kept: only whether one is set.
struct VoiceSettings {
  bool has_key = false;
  std::optional<std::string> endpoint;
  std::optional<std::string> model;
};

class Store {
 public:
  // Opens (creating when needed) the database at `path`; ":memory:" gives a private in-memory database.
  static Result<Store> open(const std::string& path);

  Store(Store&&) noexcept;
  Store& operator=(Store&&) noexcept;
  ~Store();

  // ---- Accounts. E-mail addresses are matched without regard to ASCII case and surrounding white space.
  // None when the address is already registered.
  Result<std::optional<Account>> create_account(std::string_view email, std::string_view display_name,
                                                std::string_view password_hash);
  // The account and its password hash; none when the address is unknown.
  Result<std::optional<std::pair<Account, std::string>>> find_account(std::string_view email);
  Result<std::optional<Account>> account(const Uuid& user_id);
  // The account signed in through the web flow under `subject`, created on first use; an account
  // registered under `email` before is linked to it. Only for an address whose control was proven.
  Result<Account> account_for_web_subject(std::string_view subject, std::string_view email,
                                          std::string_view display_name);

  // ---- Tokens, kept as digests.
  Status add_token(std::string_view digest, const Uuid& user_id, const std::optional<Uuid>& device_id,
                   std::int64_t expires_at_unix);
  // The owner of a token that has not expired at `now_unix`.
  Result<std::optional<TokenOwner>> token_owner(std::string_view digest, std::int64_t now_unix);
  Status remove_token(std::string_view digest);
  // Records `device_id` for a token that has none yet: the device it first opened a socket for. From then
  // on the token speaks for that device only, and removing the device revokes it.
  Status bind_token(std::string_view digest, const Uuid& device_id);

  // ---- Devices. A device identifier belongs to at most one account.
  Result<std::optional<StoredDevice>> device(const Uuid& device_id);
  // Every device of the account, in the order they were first seen.
  Result<std::vector<messages::DeviceInfo>> devices_of(const Uuid& user_id);
  // Records the device for the account with an empty record unless it is already there.
  Status claim_device(const Uuid& user_id, const Uuid& device_id);
  // Replaces the stored record of a device of the account (inserting it when new).
  Status save_device(const Uuid& user_id, const messages::DeviceInfo& info);
  // False when the account has no such device.
  Result<bool> rename_device(const Uuid& user_id, const Uuid& device_id, std::string_view name);
  // Removes the device and every token recorded for it; false when the account has no such device.
  Result<bool> delete_device(const Uuid& user_id, const Uuid& device_id);

  // ---- Voice settings and analytics.
  Status save_voice_settings(const Uuid& user_id, const VoiceSettings& settings, std::int64_t now_unix);
  Result<VoiceSettings> voice_settings(const Uuid& user_id);
  Status add_analytics_event(const Uuid& user_id, const Uuid& device_id, std::string_view kind,
                             std::string_view body, std::int64_t now_unix);
  Result<std::int64_t> analytics_event_count(const Uuid& user_id, std::string_view kind);
  // The bodies of the events of one kind that one device posted, oldest first (for tests).
  Result<std::vector<std::string>> analytics_bodies(const Uuid& device_id, std::string_view kind);

 private:
  struct Impl;
  explicit Store(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace zv::devserver
