#pragma once
// Which router method last made a mapping for a local address, or that none did, remembered for a while so that
// the next gathering asks the same router the same way (or leaves a router-less network alone).
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <variant>

#include "core/ice/agent/portmap.hpp"
#include "core/runtime/clock.hpp"

namespace zv::ice::portmap {

inline constexpr auto CACHED_METHOD_LIFETIME = std::chrono::seconds(600);
inline constexpr auto CACHED_UNSUPPORTED_LIFETIME = std::chrono::seconds(180);
// A store into a table of more live entries than this empties it first.
inline constexpr std::size_t MAPPING_CACHE_LIMIT = 15;

// Discovery found no method for the address.
struct UnsupportedMark {
  friend bool operator==(const UnsupportedMark&, const UnsupportedMark&) = default;
};
using CachedState = std::variant<UnsupportedMark, PortMapProtocol>;

struct CachedRouterEntry {
  CachedState state;
  runtime::Clock::TimePoint expiry;
};

// The table, keyed by the local address whose port was mapped. Thread-safe; the lock is held only inside each call.
class MappingCache {
 public:
  // The state while its entry lives; an expired lookup drops every expired entry.
  std::optional<CachedState> get(const Ipv4& local_addr, runtime::Clock::TimePoint now);
  // Stores `state` for CACHED_METHOD_LIFETIME, or CACHED_UNSUPPORTED_LIFETIME for the mark, replacing any earlier
  // entry; expired entries go first, and all of them when more than MAPPING_CACHE_LIMIT remain.
  void set(const Ipv4& local_addr, CachedState state, runtime::Clock::TimePoint now);
  bool is_unsupported(const Ipv4& local_addr, runtime::Clock::TimePoint now);
  std::size_t size() const;

 private:
  void drop_expired_locked(runtime::Clock::TimePoint now);

  mutable std::mutex mutex_;
  std::map<Ipv4, CachedRouterEntry> entries_;
};

// The one table of the process, shared by every agent.
MappingCache& process_mapping_cache();

}  // namespace zv::ice::portmap
