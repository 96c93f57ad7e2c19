#include "app/platform/url_scheme/fake_url_relay.hpp"

namespace zv::app::platform {

QCoro::Task<bool> FakeUrlRelay::handOver(QUrl url) {
  handedOver.push_back(std::move(url));
  co_return takes;
}

}  // namespace zv::app::platform
