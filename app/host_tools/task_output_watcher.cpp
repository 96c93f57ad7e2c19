#include "app/host_tools/task_output_watcher.hpp"

#include "app/peer_rpc/method_table.hpp"

namespace zv::app::host_tools {

QCoro::Task<HostToolReply> TaskOutputWatcher::handle(HostToolRequest request) {
  if (!peer_rpc::methods::taskWatchStart.is(request.method)) co_return unknownMethodReply(request.method);
  co_return HostToolReply{true, QByteArrayLiteral("{\"status\":\"disabled\"}")};
}

void TaskOutputWatcher::stop() {
  std::lock_guard lock(lock_);
  activeWatch_.reset();
}

bool TaskOutputWatcher::isWatching() const {
  std::lock_guard lock(lock_);
  return activeWatch_.has_value();
}

}  // namespace zv::app::host_tools
