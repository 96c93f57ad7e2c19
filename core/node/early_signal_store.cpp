#include "core/node/early_signal_store.hpp"

#include <iterator>
#include <utility>

namespace zv::node {

EarlySignalStore::Entry* EarlySignalStore::entry_for(const Key& key, TimePoint now) {
  std::erase_if(entries_, [&](const auto& item) { return now - item.second.created >= kMaxAge; });
  if (auto found = entries_.find(key); found != entries_.end()) return &found->second;

  auto oldest_of_sender = entries_.end();
  std::size_t of_sender = 0;
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->first.sender != key.sender) continue;
    ++of_sender;
    if (oldest_of_sender == entries_.end() || it->second.created < oldest_of_sender->second.created) {
      oldest_of_sender = it;
    }
  }
  if (of_sender >= kMaxEntriesPerSender) {
    entries_.erase(oldest_of_sender);
  } else if (entries_.size() >= kMaxEntries) {
    return nullptr;
  }
  return &entries_.emplace(key, Entry{{}, now}).first->second;
}

bool EarlySignalStore::add_candidate(const Uuid& session_id, const Uuid& sender, IceCandidateRecord candidate,
                                     TimePoint now) {
  Entry* entry = entry_for({session_id, sender}, now);
  if (!entry || entry->signal.candidates.size() >= kMaxCandidatesPerEntry) return false;
  entry->signal.candidates.push_back(std::move(candidate));
  return true;
}

bool EarlySignalStore::set_offer(const Uuid& session_id, const Uuid& sender, std::string sdp, TimePoint now) {
  Entry* entry = entry_for({session_id, sender}, now);
  if (!entry) return false;
  entry->signal.offer = std::move(sdp);
  return true;
}

bool EarlySignalStore::set_answer(const Uuid& session_id, const Uuid& sender, std::string sdp, TimePoint now) {
  Entry* entry = entry_for({session_id, sender}, now);
  if (!entry) return false;
  entry->signal.answer = std::move(sdp);
  return true;
}

std::optional<EarlySignal> EarlySignalStore::take(const Uuid& session_id, const Uuid& peer) {
  std::optional<EarlySignal> taken;
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->first.session_id != session_id) {
      ++it;
      continue;
    }
    if (it->first.sender == peer) taken = std::move(it->second.signal);
    it = entries_.erase(it);
  }
  return taken;
}

}  // namespace zv::node
