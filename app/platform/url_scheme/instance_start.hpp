#pragma once
// How a start of the program goes on: the first instance of the user runs and listens for the addresses of later
// starts; a later start hands its addresses (its "zvremote://" arguments) to the running instance and ends.
#include <expected>

#include <QList>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include "app/platform/url_scheme/url_relay.hpp"

namespace zv::app::platform {

enum class InstanceStart {
  run,         // the first instance: it listens now and takes its own addresses itself
  handedOver,  // another instance runs and took every address: this start ends
};

// An error text when the relay can neither listen nor reach a running instance, or when that instance did not
// take an address. The addresses go over one after another, in order; a relay that goes away meanwhile ends the
// start with an error.
QCoro::Task<std::expected<InstanceStart, QString>> startInstance(UrlRelay& relay, QList<QUrl> addresses);

}  // namespace zv::app::platform
