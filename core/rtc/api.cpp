#include "core/rtc/api.hpp"

#include "core/rtc/peer_connection.hpp"

namespace zv::rtc {

Api::Api(SettingEngine settings, boost::asio::any_io_executor ex, std::shared_ptr<runtime::Clock> clock)
    : Api(std::move(settings), MediaEngine{}, InterceptorRegistry{}, std::move(ex), std::move(clock)) {}

Api::Api(SettingEngine settings, MediaEngine media, InterceptorRegistry interceptors, boost::asio::any_io_executor ex,
         std::shared_ptr<runtime::Clock> clock)
    : settings_(std::make_shared<const SettingEngine>(std::move(settings))),
      media_(std::make_shared<const MediaEngine>(std::move(media))),
      interceptors_(std::move(interceptors)),
      ex_(std::move(ex)),
      clock_(std::move(clock)) {}

Result<std::shared_ptr<PeerConnection>> Api::create_peer_connection(Configuration configuration) const {
  return PeerConnection::create(settings_, media_, interceptors_, std::move(configuration), ex_, clock_);
}

}  // namespace zv::rtc
