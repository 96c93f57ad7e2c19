// The remote tools' records as they come from a peer: one JSON text decoded as every request record (the host's
// side) and every reply and notice record (the client's side). A record that decodes must encode and decode
// again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "app/peer_rpc/peer_rpc_records.hpp"
#include "app/support/json.hpp"

namespace {

using namespace zv::app::peer_rpc;
namespace json = zv::app::support::json;

template <class... Records>
void decode_as(QByteArrayView text) {
  (
      [&] {
        const auto record = json::decode<Records>(text);
        if (record && !json::decodeValue<Records>(boost::json::value(json::toJson(*record)))) std::abort();
      }(),
      ...);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArrayView text(data, static_cast<qsizetype>(size));
  decode_as<RemoteFSListRequest, RemoteFSDownloadRequest, RemoteFSMkdirRequest, RemoteTerminalRequest,
            RemotePowerRequest, RemoteDisplaySelectRequest, RemoteWindowListRequest, RemoteWindowAdaptPortraitRequest,
            RemoteWindowFocusRequest, RemoteTaskWatchRequest, RemoteFSChunkDownloadRequest, RemoteFSUploadRequest,
            RemoteFSChunkUploadRequest>(text);
  decode_as<DesktopSnapshotResponse, RemoteFSListResponse, RemoteFSDownloadResponse, RemoteTerminalResponse,
            RemotePowerResponse, RemoteDiagInfoResponse, RemoteDisplayListResponse, RemoteWindowListResponse,
            RemoteWindowStateResponse, RemoteLiveActivityUpdatePayload, RemoteScreenLockStatePayload,
            RemoteFSChunkDownloadResponse, RemoteFSUploadResponse>(text);
  return 0;
}
