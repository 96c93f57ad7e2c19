#pragma once
// The small records the service keeps for the views: debug-log lines, notifications, transfers, the client
// session's telemetry, and the saved presence registration.
#include <cstdint>
#include <expected>

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUuid>

namespace zv::app::bridge {

struct ZVDebugLogEntry {
  enum class Level { info, network, media, rpc, warn, error };
  QUuid id;
  QDateTime timestamp;
  Level level = Level::info;
  QString message;
  friend bool operator==(const ZVDebugLogEntry&, const ZVDebugLogEntry&) = default;
};

struct ZVNotificationItem {
  QUuid id;
  QDateTime timestamp;
  QString title;
  QString detail;
  bool isRead = false;
  friend bool operator==(const ZVNotificationItem&, const ZVNotificationItem&) = default;
};

// A remote file fetched whole: the name the host reported and its bytes.
struct ZVDownloadedFile {
  QString fileName;
  QByteArray data;
};

// Where an upload's bytes come from: a size known before anything is read, then pieces read one at a time, so
// that a large file never sits in memory whole. A piece shorter than asked, or a read error, ends the upload
// with the error's text.
class UploadSource {
 public:
  virtual ~UploadSource() = default;
  virtual std::int64_t size() const = 0;
  virtual std::expected<QByteArray, QString> read(std::int64_t offset, std::int64_t length) = 0;
};

struct ZVTransferRecord {
  QUuid id;
  QDateTime timestamp;
  QString fileName;
  QString peerName;
  bool isUpload = false;
  std::int64_t sizeBytes = 0;
  QString localOrRemotePath;
  friend bool operator==(const ZVTransferRecord&, const ZVTransferRecord&) = default;
};

struct ClientTelemetry {
  double rttMs = 0;
  std::uint16_t width = 1920;
  std::uint16_t height = 1080;
  std::uint16_t fps = 60;
  std::uint32_t kbps = 0;
  bool isRelay = false;
  bool privacyEnabled = false;
  friend bool operator==(const ClientTelemetry&, const ClientTelemetry&) = default;
};

struct SavedPresenceSpec {
  QString deviceName;
  std::uint8_t platformCode = 4;
  std::uint8_t roleCode = 2;
  QString osVersion;
  std::uint16_t screenWidth = 0;
  std::uint16_t screenHeight = 0;
};

}  // namespace zv::app::bridge
