#pragma once
// Session signaling that arrives before its session is built: the remote candidates and the SDP of each sender,
// kept until the session is built and takes them. The store is bounded, since any device of the account can send
// signaling for any session id: entries expire, each sender holds only a few entries (its own oldest gives way),
// an entry holds a limited number of candidates, and a full store refuses newcomers rather than drop what other
// senders are waiting with. Not thread-safe: the node guards it with its device-table lock.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/node/media_sessions.hpp"
#include "core/runtime/clock.hpp"
#include "core/runtime/uuid.hpp"

namespace zv::node {

// What one sender sent early for one session.
struct EarlySignal {
  std::vector<IceCandidateRecord> candidates;  // in arrival order
  std::optional<std::string> offer;            // the latest early offer
  std::optional<std::string> answer;           // the latest early answer
};

class EarlySignalStore {
 public:
  using TimePoint = runtime::Clock::TimePoint;

  static constexpr std::size_t kMaxEntries = 16;
  static constexpr std::size_t kMaxEntriesPerSender = 4;
  static constexpr std::size_t kMaxCandidatesPerEntry = 64;
  static constexpr auto kMaxAge = std::chrono::seconds(30);

  // Each keeps one signal; false when it was refused (store full, or the entry's candidates full).
  bool add_candidate(const Uuid& session_id, const Uuid& sender, IceCandidateRecord candidate, TimePoint now);
  bool set_offer(const Uuid& session_id, const Uuid& sender, std::string sdp, TimePoint now);
  bool set_answer(const Uuid& session_id, const Uuid& sender, std::string sdp, TimePoint now);

  // Removes every entry of the session and returns what peer sent for it; what others sent is dropped.
  std::optional<EarlySignal> take(const Uuid& session_id, const Uuid& peer);

  std::size_t size() const { return entries_.size(); }

 private:
  struct Key {
    Uuid session_id;
    Uuid sender;
    friend auto operator<=>(const Key&, const Key&) = default;
  };
  struct Entry {
    EarlySignal signal;
    TimePoint created;
  };

  // The sender's entry for the session, made when there is room; null when the store refuses it.
  Entry* entry_for(const Key& key, TimePoint now);

  std::map<Key, Entry> entries_;
};

}  // namespace zv::node
