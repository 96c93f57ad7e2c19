#include "core/rtc/api.hpp"

#include "core/rtc/peer_connection.hpp"

namespace zv::rtc {

Api::Api(SettingEngine settings, boost::asio::any_io_executor ex, std::shared_ptr<runtime::Clock> clock)
    : settings_(std::make_shared<const SettingEngine>(std::move(settings))),
      ex_(std::move(ex)),
      clock_(std::move(clock)) {}

Result<std::shared_ptr<PeerConnection>> Api::create_peer_connection(Configuration configuration) const {
  return PeerConnection::create(settings_, std::move(configuration), ex_, clock_);
}

}  // namespace zv::rtc
