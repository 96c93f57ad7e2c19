#include "core/ice/agent/portmap_cache.hpp"

#include <iterator>

namespace zv::ice::portmap {

std::optional<CachedState> MappingCache::get(const Ipv4& local_addr, runtime::Clock::TimePoint now) {
  std::lock_guard lock(mutex_);
  if (const auto it = entries_.find(local_addr); it != entries_.end() && it->second.expiry > now) {
    return it->second.state;
  }
  drop_expired_locked(now);
  return std::nullopt;
}

void MappingCache::set(const Ipv4& local_addr, CachedState state, runtime::Clock::TimePoint now) {
  std::lock_guard lock(mutex_);
  drop_expired_locked(now);
  if (entries_.size() > MAPPING_CACHE_LIMIT) entries_.clear();
  const auto lifetime = std::holds_alternative<UnsupportedMark>(state)
                            ? runtime::Clock::Duration(CACHED_UNSUPPORTED_LIFETIME)
                            : runtime::Clock::Duration(CACHED_METHOD_LIFETIME);
  entries_.insert_or_assign(local_addr, CachedRouterEntry{std::move(state), now + lifetime});
}

bool MappingCache::is_unsupported(const Ipv4& local_addr, runtime::Clock::TimePoint now) {
  const auto state = get(local_addr, now);
  return state && std::holds_alternative<UnsupportedMark>(*state);
}

std::size_t MappingCache::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

void MappingCache::drop_expired_locked(runtime::Clock::TimePoint now) {
  std::erase_if(entries_, [now](const auto& entry) { return entry.second.expiry <= now; });
}

MappingCache& process_mapping_cache() {
  static MappingCache cache;
  return cache;
}

}  // namespace zv::ice::portmap
