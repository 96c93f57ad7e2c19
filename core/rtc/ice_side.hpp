#pragma once
// The ICE side of a peer connection: its agent, configured from the setting engine and the ICE
// servers; local candidates out and the peer's in; the checks in the role offer and answer gave;
// and the datagram path over the agent's connection once a pair is selected.
#include <boost/asio/any_io_executor.hpp>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <memory>
#include <string>
#include <string_view>

#include "core/ice/agent/agent.hpp"
#include "core/rtc/api.hpp"
#include "core/rtc/datagram_transport.hpp"
#include "core/runtime/task.hpp"
#include "core/runtime/error.hpp"

namespace zv::rtc {

// The agent's configuration: the setting engine's overrides over the agent's defaults, and the
// STUN and TURN URLs of the servers (malformed ones are left out).
ice::AgentConfig agent_config(const SettingEngine& settings, const Configuration& configuration);

class IceSide {
 public:
  // Called from the agent's tasks, never under a lock of this module.
  struct Events {
    // A local candidate, then nullptr once gathering has ended.
    std::function<void(const ice::CandidatePtr&)> on_candidate;
    std::function<void(ice::ConnectionState)> on_state;
    std::function<void()> on_selected_pair_change;
  };

  // The agent uses the given local credentials, those of our descriptions.
  static Result<std::unique_ptr<IceSide>> create(const SettingEngine& settings, const Configuration& configuration,
                                                 std::string local_ufrag, std::string local_pwd,
                                                 boost::asio::any_io_executor ex, std::shared_ptr<runtime::Clock> clock,
                                                 Events events);
  ~IceSide();  // closes the agent
  IceSide(const IceSide&) = delete;
  IceSide& operator=(const IceSide&) = delete;

  // Starts gathering once, in the role the checks will take (the offerer controls); later calls do nothing.
  Status gather(bool controlling);
  // One of the peer's candidates in its attribute text ("candidate:" and what follows).
  Status add_remote_candidate(std::string_view text);

  // Starts the checks, as the controlling side when controlling. Once a pair is selected,
  // on_connected receives the datagram path over it, whose receiver the caller installs; on_failed
  // receives the reason when the checks cannot start or the agent ends first. Both run on ex.
  void start(bool controlling, std::string remote_ufrag, std::string remote_pwd, boost::asio::any_io_executor ex,
             std::function<void(std::shared_ptr<DatagramTransport>)> on_connected,
             std::function<void(std::string)> on_failed);

  ice::CandidatePairPtr selected_pair() const;
  // Datagrams the agent read and dropped because the connection's reader left no room for them.
  std::uint64_t inbound_datagrams_dropped() const;
  // Ends the checks and the agent; idempotent.
  void close();

 private:
  explicit IceSide(std::shared_ptr<ice::Agent> agent);

  std::shared_ptr<ice::Agent> agent_;
  std::atomic<bool> gathering_{false};
  std::mutex mutex_;
  runtime::TaskHandle connect_;
};

}  // namespace zv::rtc
