#pragma once
// An address hand-over for tests: listen() gives the planted claim, handOver() records the address and gives the
// planted answer, deliver() raises urlReceived() as a later start would.
#include <vector>

#include "app/platform/url_scheme/url_relay.hpp"

namespace zv::app::platform {

class FakeUrlRelay : public UrlRelay {
  Q_OBJECT

 public:
  using UrlRelay::UrlRelay;

  std::expected<Claim, QString> listen() override { return claim; }
  QCoro::Task<bool> handOver(QUrl url) override;
  void deliver(const QUrl& url) { emit urlReceived(url); }

  std::expected<Claim, QString> claim = Claim::listening;
  bool takes = true;
  std::vector<QUrl> handedOver;
};

}  // namespace zv::app::platform
