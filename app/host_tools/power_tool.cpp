#include "app/host_tools/power_tool.hpp"

#include <condition_variable>
#include <mutex>

#include <boost/json/object.hpp>

#include "app/host_tools/host_tool_texts.hpp"
#include "app/peer_rpc/method_table.hpp"
#include "app/support/json.hpp"

namespace zv::app::host_tools {
namespace {

using Outcome = std::expected<void, std::string>;

HostToolReply messageReply(const QString& message) {
  return jsonReply(support::json::toJson(peer_rpc::RemotePowerResponse{message}));
}

const char* const kNoPowerService = "no power service";

}  // namespace

void PowerTool::later(std::chrono::milliseconds delay, std::function<void()> action) {
  work_.detach([delay, action = std::move(action)](std::stop_token stop) {
    std::mutex m;
    std::condition_variable_any wake;
    std::unique_lock lock(m);
    // Nothing wakes it but a stop (the tool ends), which drops the action.
    wake.wait_for(lock, stop, delay, [] { return false; });
    if (stop.stop_requested()) return;
    lock.unlock();
    action();
  });
}

QCoro::Task<HostToolReply> PowerTool::handle(HostToolRequest request) {
  if (!peer_rpc::methods::powerAction.is(request.method)) co_return unknownMethodReply(request.method);
  const auto decoded = support::json::decode<peer_rpc::RemotePowerRequest>(request.params);
  if (!decoded) co_return errorReply(texts::badPowerRequest());
  const QString& action = decoded->action;
  const auto power = settings_.power;

  // The system's answer to one blocking step, awaited without touching the tool afterwards.
  auto blocking = [&](Outcome (platform::PowerActions::*step)()) {
    return work_.run(std::function<Outcome(std::stop_token)>([power, step](std::stop_token) -> Outcome {
      if (!power) return std::unexpected(std::string(kNoPowerService));
      return (power.get()->*step)();
    }));
  };
  auto failed = [](const QString& label, const std::optional<Outcome>& outcome) {
    const std::string reason = !outcome ? std::string("stopped") : outcome->error();
    return errorReply(texts::powerActionFailed(label, QString::fromStdString(reason)));
  };

  if (action == u"lock_screen") {
    if (!settings_.lockScreen) co_return failed(texts::lockScreenLabel(), Outcome(std::unexpected(std::string("no screen lock"))));
    later(settings_.lockDelay, settings_.lockScreen);
    co_return messageReply(texts::screenLocked());
  }
  if (action == u"sleep") {
    auto check = blocking(&platform::PowerActions::canSleep);
    const auto can = co_await std::move(check);
    if (!can || !*can) co_return failed(texts::sleepLabel(), can);
    // The reply leaves before the machine sleeps; a late failure can only be logged by the system.
    later(settings_.sleepDelay, [power] { (void)power->sleep(); });
    co_return messageReply(texts::goingToSleep());
  }
  if (action == u"restart" || action == u"shutdown") {
    const bool restart = action == u"restart";
    auto step = blocking(restart ? &platform::PowerActions::restart : &platform::PowerActions::shutDown);
    const auto done = co_await std::move(step);
    if (!done || !*done) co_return failed(restart ? texts::restartLabel() : texts::shutdownLabel(), done);
    co_return messageReply(restart ? texts::restartSent() : texts::shutdownSent());
  }
  co_return errorReply(texts::unsupportedPowerAction() + action);
}

}  // namespace zv::app::host_tools
