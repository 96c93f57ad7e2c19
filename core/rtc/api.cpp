#include "core/rtc/api.hpp"

#include "core/rtc/peer_connection.hpp"

namespace zv::rtc {

Api::Api(SettingEngine settings, boost::asio::any_io_executor ex)
    : settings_(std::make_shared<const SettingEngine>(std::move(settings))), ex_(std::move(ex)) {}

Result<std::shared_ptr<PeerConnection>> Api::create_peer_connection(Configuration configuration) const {
  return PeerConnection::create(settings_, std::move(configuration), ex_);
}

}  // namespace zv::rtc
