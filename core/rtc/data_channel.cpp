#include "core/rtc/data_channel.hpp"

namespace zv::rtc {

DataChannel::DataChannel(std::string label, dcep::Reliability reliability, std::string protocol,
                         std::weak_ptr<detail::ChannelOwner> owner)
    : label_(std::move(label)),
      reliability_(reliability),
      protocol_(std::move(protocol)),
      owner_(std::move(owner)) {}

std::optional<std::uint16_t> DataChannel::id() const {
  auto id = id_.load();
  if (id < 0) return std::nullopt;
  return std::uint16_t(id);
}

Status DataChannel::submit(DataChannelMessage message) {
  if (state_.load() != DataChannelState::Open) return fail("data channel not open");
  if (message.data.size() > max_message_size_.load()) {
    return fail("data channel message of " + std::to_string(message.data.size()) + " bytes exceeds the peer's limit");
  }
  auto owner = owner_.lock();
  if (!owner) return fail("data channel not open");
  buffered_.fetch_add(message.data.size());
  owner->submit(shared_from_this(), std::move(message));
  return {};
}

Status DataChannel::send(std::span<const std::uint8_t> bytes) {
  return submit({std::vector<std::uint8_t>(bytes.begin(), bytes.end()), true});
}

Status DataChannel::send_text(std::string_view text) {
  return submit({std::vector<std::uint8_t>(text.begin(), text.end()), false});
}

void DataChannel::close() {
  auto state = state_.load();
  while (state == DataChannelState::Connecting || state == DataChannelState::Open) {
    if (state_.compare_exchange_weak(state, DataChannelState::Closing)) {
      if (auto owner = owner_.lock()) owner->request_close(shared_from_this());
      return;
    }
  }
}

bool DataChannel::release_buffered(std::uint64_t bytes) {
  auto before = buffered_.fetch_sub(bytes);
  auto threshold = low_threshold_.load();
  return before > threshold && before - bytes <= threshold;
}

void DataChannel::on_open(std::function<void()> handler) {
  std::lock_guard lock(handlers_mutex_);
  on_open_ = std::move(handler);
}
void DataChannel::on_message(std::function<void(DataChannelMessage)> handler) {
  std::lock_guard lock(handlers_mutex_);
  on_message_ = std::move(handler);
}
void DataChannel::on_buffered_amount_low(std::function<void()> handler) {
  std::lock_guard lock(handlers_mutex_);
  on_low_ = std::move(handler);
}
void DataChannel::on_close(std::function<void()> handler) {
  std::lock_guard lock(handlers_mutex_);
  on_close_ = std::move(handler);
}

namespace {
template <class F>
F copy_handler(std::mutex& m, const F& f) {
  std::lock_guard lock(m);
  return f;
}
}  // namespace

void DataChannel::fire_open() {
  if (auto h = copy_handler(handlers_mutex_, on_open_)) h();
}
void DataChannel::fire_message(DataChannelMessage message) {
  if (auto h = copy_handler(handlers_mutex_, on_message_)) h(std::move(message));
}
void DataChannel::fire_buffered_amount_low() {
  if (auto h = copy_handler(handlers_mutex_, on_low_)) h();
}
void DataChannel::fire_close() {
  if (auto h = copy_handler(handlers_mutex_, on_close_)) h();
}

}  // namespace zv::rtc
