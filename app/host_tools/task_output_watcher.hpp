#pragma once
// The task output watcher: at most one watch of a task on this host for a peer. Watching is switched off on
// this host: "task.watch_start" is answered {"status":"disabled"} and the watcher is left as it is, so it never
// holds a watch; the session's end still clears it.
#include <cstdint>
#include <mutex>
#include <optional>

#include <QString>

#include "app/host_tools/host_tool_handler.hpp"

namespace zv::app::host_tools {

class TaskOutputWatcher : public HostToolHandler {
 public:
  struct ActiveWatch {
    QString callerDeviceId;
    QString taskTitle;
    QString appName;
    double startedAt = 0;
    double lastChangeAt = 0;
    std::optional<std::uint64_t> lastSignature;
    bool observedVisualChange = false;
    double lastSampleAt = 0;
  };

  QCoro::Task<HostToolReply> handle(HostToolRequest request) override;
  // Any thread; harmless when idle.
  void stop();
  bool isWatching() const;

 private:
  mutable std::mutex lock_;
  std::optional<ActiveWatch> activeWatch_;
};

}  // namespace zv::app::host_tools
