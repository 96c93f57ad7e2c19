#pragma once
// The server's database for the fuzz targets of the REST API and the signaling hub: one store for the whole
// process, over an in-memory database that a connection of the target's own also holds, through which every
// table is emptied before each input (opening a store costs more than most inputs).
#include <sqlite3.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "tools/devserver/server/store.hpp"

namespace zv::devserver::testing {

class FuzzDatabase {
 public:
  explicit FuzzDatabase(const char* name) : uri_(std::string("file:") + name + "?mode=memory&cache=shared") {
    if (sqlite3_open_v2(uri_.c_str(), &raw_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI,
                        nullptr) != SQLITE_OK) {
      std::abort();
    }
    store_.emplace(Store::open(uri_).value());
  }
  FuzzDatabase(const FuzzDatabase&) = delete;
  FuzzDatabase& operator=(const FuzzDatabase&) = delete;

  // The store with no row in any table, as a new one has.
  Store& emptied() {
    constexpr const char* kEmpty =
        "DELETE FROM tokens; DELETE FROM devices; DELETE FROM voice_settings; DELETE FROM analytics_events;"
        "DELETE FROM accounts; DELETE FROM sqlite_sequence;";
    if (sqlite3_exec(raw_, kEmpty, nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
    return *store_;
  }

 private:
  std::string uri_;
  sqlite3* raw_ = nullptr;  // keeps the database while the process runs
  std::optional<Store> store_;
};

}  // namespace zv::devserver::testing
