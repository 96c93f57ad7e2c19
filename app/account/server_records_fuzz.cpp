// The account server's answers as the application reads them: one JSON text decoded as every record the sign-in,
// registration, error and device calls answer with, and as the device list the presence updates carry.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/account/server_records.hpp"
#include "app/bridge/remote_device_model.hpp"
#include "app/support/json.hpp"

namespace {

using namespace zv::app;

template <class... Records>
void decode_as(QByteArrayView text) {
  ((void)support::json::decode<Records>(text), ...);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  decode_as<account::ServerAuthResponseDTO, account::ServerSendRegisterCodeDTO, account::ServerAppleWebInitDTO,
            account::ServerAppleWebPollDTO, account::ServerErrorDTO, bridge::RemoteDeviceModel,
            std::vector<bridge::RemoteDeviceModel>>(QByteArrayView(data, static_cast<qsizetype>(size)));
  return 0;
}
