#include "core/session/rpc_channel.hpp"

namespace zv::rtc_session {
namespace {

p2p_rpc::DataChannelState view_state(rtc::DataChannelState state) {
  switch (state) {
    case rtc::DataChannelState::Connecting: return p2p_rpc::DataChannelState::Connecting;
    case rtc::DataChannelState::Open: return p2p_rpc::DataChannelState::Open;
    case rtc::DataChannelState::Closing: return p2p_rpc::DataChannelState::Closing;
    case rtc::DataChannelState::Closed: return p2p_rpc::DataChannelState::Closed;
  }
  return p2p_rpc::DataChannelState::Closed;
}

class RpcView : public p2p_rpc::DataChannel {
 public:
  explicit RpcView(std::shared_ptr<rtc::DataChannel> channel) : channel_(std::move(channel)) {}

  std::string label() const override { return channel_->label(); }
  p2p_rpc::DataChannelState state() const override { return view_state(channel_->ready_state()); }
  std::uint64_t buffered_amount() const override { return channel_->buffered_amount(); }
  Status send(std::span<const std::uint8_t> message) override { return channel_->send(message); }
  void on_message(MessageHandler handler) override {
    channel_->on_message(
        [handler = std::move(handler)](rtc::DataChannelMessage message) { handler(std::move(message.data)); });
  }

 private:
  const std::shared_ptr<rtc::DataChannel> channel_;
};

}  // namespace

std::shared_ptr<p2p_rpc::DataChannel> rpc_view(std::shared_ptr<rtc::DataChannel> channel) {
  return std::make_shared<RpcView>(std::move(channel));
}

}  // namespace zv::rtc_session
