#pragma once
// The host's file tool: "fs.list", "fs.download", "fs.download_chunk", "fs.upload", "fs.upload_chunk" and
// "fs.mkdir". Each request is decoded into its record, served on the tool's own thread (a slow disk never holds
// the main thread) and answered with its response record or the error reply.
#include <memory>

#include <QObject>

#include "app/host_tools/file_access_rules.hpp"
#include "app/host_tools/host_tool_handler.hpp"
#include "app/host_tools/upload_staging.hpp"
#include "app/support/serial_queue.hpp"

namespace zv::app::host_tools {

class FileTool : public HostToolHandler {
 public:
  // Main thread.
  explicit FileTool(FileAccessSettings settings, StagingLimits limits = {}, UploadStaging::Clock now = {});
  ~FileTool() override;

  QCoro::Task<HostToolReply> handle(HostToolRequest request) override;
  // Unfinished uploads go with the host.
  void close() override;
  // The same, on the calling thread.
  HostToolReply serve(const HostToolRequest& request);
  UploadStaging& staging() { return staging_; }

  // How often abandoned uploads are looked for.
  static constexpr std::chrono::seconds kSweepPeriod{60};

 private:
  void scheduleSweep();

  FileAccessSettings settings_;
  UploadStaging staging_;
  std::unique_ptr<QObject> context_ = std::make_unique<QObject>();
  support::SerialQueue queue_{"zv-host-files"};
};

}  // namespace zv::app::host_tools
