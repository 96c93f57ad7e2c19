#include "tools/devserver/server/store.hpp"

#include <sqlite3.h>

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>

#include "core/runtime/clock.hpp"
#include "core/runtime/text.hpp"

namespace zv::devserver {
namespace {

constexpr std::string_view kSchema = R"sql(
PRAGMA journal_mode = WAL;
PRAGMA foreign_keys = ON;
CREATE TABLE IF NOT EXISTS accounts (
  user_id TEXT PRIMARY KEY,
  email_key TEXT NOT NULL UNIQUE,
  email TEXT NOT NULL,
  display_name TEXT NOT NULL,
  password_hash TEXT,
  web_subject TEXT UNIQUE,
  created_unix INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS tokens (
  digest TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES accounts(user_id),
  device_id TEXT,
  expires_unix INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS devices (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  device_id TEXT NOT NULL UNIQUE,
  user_id TEXT NOT NULL REFERENCES accounts(user_id),
  device_name TEXT NOT NULL, platform INTEGER NOT NULL, role INTEGER NOT NULL, os_version TEXT NOT NULL,
  busy INTEGER NOT NULL, privacy_mode_active INTEGER NOT NULL,
  screen_width INTEGER NOT NULL, screen_height INTEGER NOT NULL, max_fps INTEGER NOT NULL,
  last_seen_unix INTEGER NOT NULL,
  identity_pubkey TEXT NOT NULL, app_version TEXT NOT NULL, hardware_model TEXT NOT NULL,
  hardware_identifier TEXT NOT NULL, chip_name TEXT NOT NULL, os_build TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS voice_settings (
  user_id TEXT PRIMARY KEY REFERENCES accounts(user_id),
  has_key INTEGER NOT NULL, endpoint TEXT, model TEXT, updated_unix INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS analytics_events (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id TEXT NOT NULL, device_id TEXT NOT NULL, kind TEXT NOT NULL, body TEXT NOT NULL,
  received_unix INTEGER NOT NULL
);
)sql";

constexpr std::string_view kDeviceColumns =
    "device_id, device_name, platform, role, os_version, busy, privacy_mode_active, screen_width, screen_height, "
    "max_fps, last_seen_unix, identity_pubkey, app_version, hardware_model, hardware_identifier, chip_name, "
    "os_build";

std::int64_t unix_now() { return runtime::now_millis() / 1000; }

using Param = std::variant<std::nullptr_t, std::int64_t, std::string>;

// Statements prepared before and idle now, by their text: preparing the same text again for every call was
// most of what a call cost. Every text is this file's own, so it holds at most one statement for each.
class StatementCache {
 public:
  StatementCache() = default;
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;
  ~StatementCache() { clear(); }

  // The idle statement of `sql`, else a new one (null when it does not prepare); the caller gives it back.
  sqlite3_stmt* take(sqlite3* db, std::string_view sql) {
    if (const auto it = idle_.find(sql); it != idle_.end()) {
      sqlite3_stmt* stmt = it->second;
      idle_.erase(it);
      return stmt;
    }
    sqlite3_stmt* stmt = nullptr;
    const int rc =
        sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    return rc == SQLITE_OK ? stmt : nullptr;
  }
  // Resets the statement and keeps it, unless one of its text is kept already (it was in use twice at once).
  void give_back(sqlite3_stmt* stmt) {
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    if (!idle_.try_emplace(sqlite3_sql(stmt), stmt).second) sqlite3_finalize(stmt);
  }
  void clear() {
    for (const auto& [sql, stmt] : idle_) sqlite3_finalize(stmt);
    idle_.clear();
  }

 private:
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  std::unordered_map<std::string, sqlite3_stmt*, TextHash, std::equal_to<>> idle_;
};

// One prepared statement with its parameters bound, stepped row by row, and given back to the cache at the end.
class Statement {
 public:
  Statement(sqlite3* db, StatementCache& cache, std::string_view sql, std::initializer_list<Param> params)
      : db_(db), cache_(cache), stmt_(cache.take(db, sql)) {
    if (!stmt_) {
      failed_ = true;
      return;
    }
    int index = 1;
    for (const Param& p : params) {
      int rc = SQLITE_OK;
      if (std::holds_alternative<std::nullptr_t>(p)) {
        rc = sqlite3_bind_null(stmt_, index);
      } else if (const auto* i = std::get_if<std::int64_t>(&p)) {
        rc = sqlite3_bind_int64(stmt_, index, *i);
      } else {
        const auto& s = std::get<std::string>(p);
        rc = sqlite3_bind_text(stmt_, index, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
      }
      if (rc != SQLITE_OK) failed_ = true;
      ++index;
    }
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() {
    if (stmt_) cache_.give_back(stmt_);
  }

  // True while a row is available; false at the end or on a fault (see error()).
  bool step() {
    if (failed_) return false;
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) failed_ = true;
    return false;
  }
  Status run() {
    while (step()) {
    }
    return error();
  }
  Status error() const {
    if (!failed_) return {};
    return fail(std::string("database: ") + sqlite3_errmsg(db_));
  }

  std::int64_t integer(int col) const { return sqlite3_column_int64(stmt_, col); }
  bool is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
  std::string text(int col) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col))) : std::string();
  }
  std::optional<std::string> optional_text(int col) const {
    if (is_null(col)) return std::nullopt;
    return text(col);
  }
  Uuid uuid(int col) const { return Uuid::parse(text(col)).value_or(Uuid{}); }

 private:
  sqlite3* db_;
  StatementCache& cache_;
  sqlite3_stmt* stmt_;
  bool failed_ = false;
};

Param uuid_param(const Uuid& id) { return id.to_string(); }
Param optional_uuid_param(const std::optional<Uuid>& id) { return id ? Param(id->to_string()) : Param(nullptr); }
Param optional_text_param(const std::optional<std::string>& s) { return s ? Param(*s) : Param(nullptr); }

messages::DeviceInfo read_device(const Statement& s, int first) {
  messages::DeviceInfo d;
  int c = first;
  d.device_id = s.uuid(c++);
  d.device_name = s.text(c++);
  d.platform = static_cast<messages::DevicePlatform>(s.integer(c++));
  d.role = static_cast<messages::DeviceRole>(s.integer(c++));
  d.os_version = s.text(c++);
  d.busy = s.integer(c++) != 0;
  d.privacy_mode_active = s.integer(c++) != 0;
  d.screen_width = static_cast<std::uint16_t>(s.integer(c++));
  d.screen_height = static_cast<std::uint16_t>(s.integer(c++));
  d.max_fps = static_cast<std::uint16_t>(s.integer(c++));
  d.last_seen_unix = s.integer(c++);
  d.identity_pubkey = s.text(c++);
  d.app_version = s.text(c++);
  d.hardware_model = s.text(c++);
  d.hardware_identifier = s.text(c++);
  d.chip_name = s.text(c++);
  d.os_build = s.text(c++);
  return d;
}

Account read_account(const Statement& s) { return Account{s.uuid(0), s.text(1), s.text(2)}; }

}  // namespace

std::string email_key(std::string_view email) { return text::ascii_lower(text::trim(email)); }

struct Store::Impl {
  sqlite3* db = nullptr;
  StatementCache cache;
  ~Impl() {
    cache.clear();  // a connection with statements left does not close
    sqlite3_close(db);
  }

  Statement statement(std::string_view sql, std::initializer_list<Param> params) {
    return Statement(db, cache, sql, params);
  }
  Status exec(std::string_view sql, std::initializer_list<Param> params) { return statement(sql, params).run(); }
};

Store::Store(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Store::Store(Store&&) noexcept = default;
Store& Store::operator=(Store&&) noexcept = default;
Store::~Store() = default;

Result<Store> Store::open(const std::string& path) {
  auto impl = std::make_unique<Impl>();
  if (sqlite3_open_v2(path.c_str(), &impl->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    return fail("cannot open database " + path + ": " + (impl->db ? sqlite3_errmsg(impl->db) : "out of memory"));
  }
  sqlite3_busy_timeout(impl->db, 2000);
  // The schema is a fixed text of this file, not outside input.
  char* message = nullptr;
  if (sqlite3_exec(impl->db, std::string(kSchema).c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message ? message : "unknown error";
    sqlite3_free(message);
    return fail("cannot set up database " + path + ": " + text);
  }
  return Store(std::move(impl));
}

Result<std::optional<Account>> Store::create_account(std::string_view email, std::string_view display_name,
                                                     std::string_view password_hash) {
  const Account account{Uuid::new_v4(), std::string(text::trim(email)), std::string(display_name)};
  auto s = impl_->statement(
      "INSERT INTO accounts (user_id, email_key, email, display_name, password_hash, created_unix) "
      "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (email_key) DO NOTHING",
      {uuid_param(account.user_id), email_key(email), account.email, account.display_name,
       std::string(password_hash), unix_now()});
  if (auto st = s.run(); !st) return std::unexpected(st.error());
  if (sqlite3_changes(impl_->db) == 0) return std::optional<Account>();
  return std::optional<Account>(account);
}

Result<std::optional<std::pair<Account, std::string>>> Store::find_account(std::string_view email) {
  auto s = impl_->statement(
      "SELECT user_id, email, display_name, password_hash FROM accounts WHERE email_key = ?", {email_key(email)});
  using Found = std::optional<std::pair<Account, std::string>>;
  if (s.step()) return Found(std::pair(read_account(s), s.text(3)));
  if (auto st = s.error(); !st) return std::unexpected(st.error());
  return Found();
}

Result<std::optional<Account>> Store::account(const Uuid& user_id) {
  auto s = impl_->statement("SELECT user_id, email, display_name FROM accounts WHERE user_id = ?",
                            {uuid_param(user_id)});
  if (s.step()) return std::optional<Account>(read_account(s));
  if (auto st = s.error(); !st) return std::unexpected(st.error());
  return std::optional<Account>();
}

Result<Account> Store::account_for_web_subject(std::string_view subject, std::string_view email,
                                               std::string_view display_name) {
  {
    auto s = impl_->statement("SELECT user_id, email, display_name FROM accounts WHERE web_subject = ?",
                              {std::string(subject)});
    if (s.step()) return read_account(s);
    if (auto st = s.error(); !st) return std::unexpected(st.error());
  }
  // The caller has seen proof that the person controls the address (a code mailed to it), so an account
  // registered under it before is theirs: link it.
  auto linked = impl_->exec("UPDATE accounts SET web_subject = ? WHERE email_key = ? AND web_subject IS NULL",
                            {std::string(subject), email_key(email)});
  if (!linked) return std::unexpected(linked.error());
  if (sqlite3_changes(impl_->db) > 0) return account_for_web_subject(subject, email, display_name);
  const Account account{Uuid::new_v4(), std::string(text::trim(email)), std::string(display_name)};
  auto st = impl_->exec(
      "INSERT INTO accounts (user_id, email_key, email, display_name, password_hash, web_subject, created_unix) "
      "VALUES (?, ?, ?, ?, NULL, ?, ?)",
      {uuid_param(account.user_id), email_key(email), account.email, account.display_name, std::string(subject),
       unix_now()});
  if (!st) return std::unexpected(st.error());
  return account;
}

Status Store::add_token(std::string_view digest, const Uuid& user_id, const std::optional<Uuid>& device_id,
                        std::int64_t expires_at_unix) {
  return impl_->exec("INSERT INTO tokens (digest, user_id, device_id, expires_unix) VALUES (?, ?, ?, ?)",
                     {std::string(digest), uuid_param(user_id), optional_uuid_param(device_id), expires_at_unix});
}

Result<std::optional<TokenOwner>> Store::token_owner(std::string_view digest, std::int64_t now_unix) {
  auto s = impl_->statement("SELECT user_id, device_id FROM tokens WHERE digest = ? AND expires_unix > ?",
                            {std::string(digest), now_unix});
  if (s.step()) {
    TokenOwner owner{s.uuid(0), std::nullopt, std::string(digest)};
    if (!s.is_null(1)) owner.device_id = s.uuid(1);
    return std::optional<TokenOwner>(owner);
  }
  if (auto st = s.error(); !st) return std::unexpected(st.error());
  return std::optional<TokenOwner>();
}

Status Store::remove_token(std::string_view digest) {
  return impl_->exec("DELETE FROM tokens WHERE digest = ?", {std::string(digest)});
}

Status Store::bind_token(std::string_view digest, const Uuid& device_id) {
  return impl_->exec("UPDATE tokens SET device_id = ? WHERE digest = ? AND device_id IS NULL",
                     {uuid_param(device_id), std::string(digest)});
}

Result<std::optional<StoredDevice>> Store::device(const Uuid& device_id) {
  auto s = impl_->statement("SELECT user_id, " + std::string(kDeviceColumns) + " FROM devices WHERE device_id = ?",
                            {uuid_param(device_id)});
  if (s.step()) return std::optional<StoredDevice>(StoredDevice{s.uuid(0), read_device(s, 1)});
  if (auto st = s.error(); !st) return std::unexpected(st.error());
  return std::optional<StoredDevice>();
}

Result<std::vector<messages::DeviceInfo>> Store::devices_of(const Uuid& user_id) {
  auto s = impl_->statement("SELECT " + std::string(kDeviceColumns) + " FROM devices WHERE user_id = ? ORDER BY seq",
                            {uuid_param(user_id)});
  std::vector<messages::DeviceInfo> out;
  while (s.step()) out.push_back(read_device(s, 0));
  if (auto st = s.error(); !st) return std::unexpected(st.error());
  return out;
}

Status Store::claim_device(const Uuid& user_id, const Uuid& device_id) {
  messages::DeviceInfo info;
  info.device_id = device_id;
  info.last_seen_unix = unix_now();
  auto existing = device(device_id);
  if (!existing) return std::unexpected(existing.error());
  if (*existing) return {};
  return save_device(user_id, info);
}

Status Store::save_device(const Uuid& user_id, const messages::DeviceInfo& d) {
  return impl_->exec(
      "INSERT INTO devices (user_id, " + std::string(kDeviceColumns) +
          ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
          "ON CONFLICT (device_id) DO UPDATE SET device_name = excluded.device_name, platform = excluded.platform, "
          "role = excluded.role, os_version = excluded.os_version, busy = excluded.busy, "
          "privacy_mode_active = excluded.privacy_mode_active, screen_width = excluded.screen_width, "
          "screen_height = excluded.screen_height, max_fps = excluded.max_fps, "
          "last_seen_unix = excluded.last_seen_unix, identity_pubkey = excluded.identity_pubkey, "
          "app_version = excluded.app_version, hardware_model = excluded.hardware_model, "
          "hardware_identifier = excluded.hardware_identifier, chip_name = excluded.chip_name, "
          "os_build = excluded.os_build WHERE devices.user_id = excluded.user_id",
      {uuid_param(user_id), uuid_param(d.device_id), d.device_name, static_cast<std::int64_t>(d.platform),
       static_cast<std::int64_t>(d.role), d.os_version, std::int64_t{d.busy}, std::int64_t{d.privacy_mode_active},
       std::int64_t{d.screen_width}, std::int64_t{d.screen_height}, std::int64_t{d.max_fps}, d.last_seen_unix,
       d.identity_pubkey, d.app_version, d.hardware_model, d.hardware_identifier, d.chip_name, d.os_build});
}

Result<bool> Store::rename_device(const Uuid& user_id, const Uuid& device_id, std::string_view name) {
  auto st = impl_->exec("UPDATE devices SET device_name = ? WHERE device_id = ? AND user_id = ?",
                        {std::string(name), uuid_param(device_id), uuid_param(user_id)});
  if (!st) return std::unexpected(st.error());
  return sqlite3_changes(impl_->db) > 0;
}

Result<bool> Store::delete_device(const Uuid& user_id, const Uuid& device_id) {
  auto st = impl_->exec("DELETE FROM devices WHERE device_id = ? AND user_id = ?",
                        {uuid_param(device_id), uuid_param(user_id)});
  if (!st) return std::unexpected(st.error());
  if (sqlite3_changes(impl_->db) == 0) return false;
  auto tokens = impl_->exec("DELETE FROM tokens WHERE device_id = ?", {uuid_param(device_id)});
  if (!tokens) return std::unexpected(tokens.error());
  return true;
}

Status Store::save_voice_settings(const Uuid& user_id, const VoiceSettings& v, std::int64_t now_unix) {
  return impl_->exec(
      "INSERT INTO voice_settings (user_id, has_key, endpoint, model, updated_unix) VALUES (?, ?, ?, ?, ?) "
      "ON CONFLICT (user_id) DO UPDATE SET has_key = excluded.has_key, endpoint = excluded.endpoint, "
      "model = excluded.model, updated_unix = excluded.updated_unix",
      {uuid_param(user_id), std::int64_t{v.has_key}, optional_text_param(v.endpoint), optional_text_param(v.model),
       now_unix});
}

Result<VoiceSettings> Store::voice_settings(const Uuid& user_id) {
  auto s = impl_->statement("SELECT has_key, endpoint, model FROM voice_settings WHERE user_id = ?",
                            {uuid_param(user_id)});
  if (s.step()) return VoiceSettings{s.integer(0) != 0, s.optional_text(1), s.optional_text(2)};
  if (auto st = s.error(); !st) return std::unexpected(st.error());
  return VoiceSettings{};
}

Status Store::add_analytics_event(const Uuid& user_id, const Uuid& device_id, std::string_view kind,
                                  std::string_view body, std::int64_t now_unix) {
  return impl_->exec(
      "INSERT INTO analytics_events (user_id, device_id, kind, body, received_unix) VALUES (?, ?, ?, ?, ?)",
      {uuid_param(user_id), uuid_param(device_id), std::string(kind), std::string(body), now_unix});
}

Result<std::int64_t> Store::analytics_event_count(const Uuid& user_id, std::string_view kind) {
  auto s = impl_->statement("SELECT COUNT(*) FROM analytics_events WHERE user_id = ? AND kind = ?",
                            {uuid_param(user_id), std::string(kind)});
  if (s.step()) return s.integer(0);
  if (auto st = s.error(); !st) return std::unexpected(st.error());
  return std::int64_t{0};
}

Result<std::vector<std::string>> Store::analytics_bodies(const Uuid& device_id, std::string_view kind) {
  auto s = impl_->statement("SELECT body FROM analytics_events WHERE device_id = ? AND kind = ? ORDER BY rowid",
                            {uuid_param(device_id), std::string(kind)});
  std::vector<std::string> bodies;
  while (s.step()) bodies.push_back(s.text(0));
  if (auto st = s.error(); !st) return std::unexpected(st.error());
  return bodies;
}

}  // namespace zv::devserver
