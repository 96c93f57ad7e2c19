#pragma once
// Who may call what on this host, in one place. The engine has already checked that a request comes from an
// authenticated device of the account; this gate decides per method kind:
// - the session's methods (stream, display, window) are served only to the caller of the live session: the
//   device that started it, bound on its first request;
// - the shell, file and power tools to any device the account's device list names (it came end to end from the
//   key pinned for it), while the host's own switches allow them;
// - the rest (diagnostics, snapshot, lock-state query, task watch) to any device that reached the host.
// While a session runs, every request of its caller binds the caller, so that the host's notices reach it.
#include <mutex>
#include <optional>

#include <QString>

#include "app/bridge/core_service.hpp"
#include "app/peer_rpc/method_table.hpp"

namespace zv::app::host {

using peer_rpc::CallerPolicy;

class HostCallerGate {
 public:
  // core must outlive the gate; none: no tool caller is trusted.
  explicit HostCallerGate(bridge::ZVCoreService* core) : core_(core) {}

  // Any thread.
  void sessionStarted(const QString& callerName);
  void sessionEnded();
  // The device bound as the session's caller, if any.
  std::optional<QString> boundCaller() const;

  // Main thread. None when the caller is served; else the refusal's text. sessionActive: a host session runs.
  std::optional<QString> admit(const QString& deviceId, const QString& name, const QString& method, CallerPolicy policy,
                               bool sessionActive);

  // A peer's text as the log shows it: one line, at most 80 characters, invisible ones as \uXXXX.
  static QString loggedText(const QString& received);

 private:
  bool trustedForTools(const QString& deviceId) const;

  bridge::ZVCoreService* core_;
  mutable std::mutex lock_;
  std::optional<QString> sessionCallerName_;
  std::optional<QString> boundCaller_;
};

}  // namespace zv::app::host
