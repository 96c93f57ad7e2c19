#include "app/account/presence_loop.hpp"

#include "app/account/account_texts.hpp"
#include "app/bridge/server_address.hpp"
#include "app/platform/websocket/qt_web_socket_task.hpp"
#include "app/support/main_thread_object.hpp"
#include "app/support/virtual_clock.hpp"

namespace zv::app::account {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using Guard = support::TaskGuard<bridge::ZVCoreService>;
using Level = bridge::ZVDebugLogEntry::Level;

constexpr auto kInvalidURLPause = 1500ms;
constexpr auto kRequestTimeout = 12s;
constexpr auto kSecureOpenWait = 8s;
constexpr auto kPlainOpenWait = 3500ms;
constexpr auto kUnauthorizedCheckTimeout = 4s;
constexpr auto kPingEvery = 6s;
constexpr auto kPingEveryDuringTransfers = 10s;
constexpr auto kPongWait = 6s;
constexpr auto kPongWaitDuringTransfers = 12s;
constexpr auto kSilenceStrike = 8s;
constexpr auto kSilenceStrikeDuringTransfers = 12s;
constexpr auto kSilenceFatal = 14s;
constexpr quint16 kCloseGoingAway = 1001;

// The monotonic time the silence is measured in: the test clock's while one is installed.
milliseconds monotonicNow() {
  if (const auto* clock = support::VirtualClock::current()) return clock->now();
  return std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

// What one socket's signals told the loop. They arrive queued, so that the loop never resumes on the stack of a
// signal of the socket it may drop.
struct Link {
  bool opened = false;
  bool closed = false;
  bool ponged = false;
  int frames = 0;
  quint16 closeCode = 0;
  QString closeReason;
  milliseconds lastReceived{0};
  support::Sleep* waiting = nullptr;  // the wait that a signal ends early

  void wake() const {
    if (waiting) waiting->wakeNow();
  }
};

// Awaits a sleep that stays where it is, so that a signal can end it early through its address.
struct SleepInPlace {
  support::Sleep& sleep;
  bool await_ready() const noexcept { return sleep.await_ready(); }
  void await_suspend(std::coroutine_handle<> waiter) { sleep.await_suspend(waiter); }
  void await_resume() noexcept { sleep.await_resume(); }
};

// Waits up to limit for done(link) after a signal; returns at once when it holds already or the task ends.
QCoro::Task<> waitUntil(Guard self, std::shared_ptr<Link> link, milliseconds limit, bool (*done)(const Link&)) {
  if (done(*link)) co_return;
  auto sleep = self.sleep(limit);
  link->waiting = &sleep;
  co_await SleepInPlace{sleep};
  link->waiting = nullptr;
}

void connectLink(platform::WebSocketTask& socket, const std::shared_ptr<Link>& link, const Guard& self) {
  QObject::connect(&socket, &platform::WebSocketTask::opened, &socket, [link] {
    link->opened = true;
    link->wake();
  }, Qt::QueuedConnection);
  QObject::connect(&socket, &platform::WebSocketTask::textReceived, &socket, [link, self](const QString& frame) {
    if (!self || link->closed) return;
    link->lastReceived = monotonicNow();
    ++link->frames;
    self->externalWsMessage(frame);
  }, Qt::QueuedConnection);
  QObject::connect(&socket, &platform::WebSocketTask::pong, &socket, [link] {
    link->ponged = true;
    link->lastReceived = monotonicNow();
    link->wake();
  }, Qt::QueuedConnection);
  QObject::connect(&socket, &platform::WebSocketTask::closed, &socket, [link](quint16 code, const QString& reason) {
    link->closed = true;
    link->closeCode = code;
    link->closeReason = reason;
    link->wake();
  }, Qt::QueuedConnection);
}

// A signaling URL the loop may open: ws or wss with a host, and plain ws only to this machine.
bool usableSocketURL(const QUrl& url) {
  if (!url.isValid() || url.host().isEmpty()) return false;
  const QString scheme = url.scheme();
  if (scheme != u"ws" && scheme != u"wss") return false;
  QUrl asHttp(url);
  asHttp.setScheme(scheme == u"wss" ? QStringLiteral("https") : QStringLiteral("http"));
  return isAllowedServerURL(asHttp);
}

// After a refused upgrade: whether the server refuses this token. The same address asked over plain HTTP answers
// 401 for a token it does not know (anything else for one it knows).
QCoro::Task<bool> refusesToken(AccountHttpClient http, QUrl url, QString token, QString deviceId) {
  url.setScheme(url.scheme() == u"wss" ? QStringLiteral("https") : QStringLiteral("http"));
  const HttpHeaders headers{{"Authorization", "Bearer " + token.toUtf8()}, {"X-Device-ID", deviceId.toUtf8()}};
  const QByteArray method("GET");
  const auto answer = co_await http.send(method, url, headers, QByteArray(), kUnauthorizedCheckTimeout);
  co_return answer && answer->status == 401;
}

void handleSignalingUnauthorized(bridge::ZVCoreService& s) {
  s.setJwtToken(QString());
  s.signaling.isSignalingConnected.set(false);
  s.signIn.authError.set(texts::signInExpired());
  s.signaling.statusBanner.set(texts::statusSignInExpired());
  s.inbox.appendLog(Level::warn, texts::logSignalingUnauthorized());
}

// Makes socket the one outgoing frames use; the socket it replaces goes with 1001.
void installActiveWebSocket(bridge::ZVCoreService& s, const std::shared_ptr<platform::WebSocketTask>& socket) {
  auto old = s.activeWsTask();
  s.setActiveWsTask(socket);
  if (old && old != socket) old->cancel(kCloseGoingAway);
}

struct Inputs {
  QStringList bases;
  QString token;
  QString deviceId;
  bridge::SavedPresenceSpec spec;
};

// Pings the open socket and drops it when it stays silent, until it closes or the task ends. Two cycles in a
// row that find it silent for the strike time, or one that finds it silent for the fatal time, drop it.
QCoro::Task<> keepAlive(Guard self, std::shared_ptr<platform::WebSocketTask> socket, std::shared_ptr<Link> link) {
  constexpr auto isClosed = [](const Link& l) { return l.closed; };
  constexpr auto answered = [](const Link& l) { return l.closed || l.ponged; };
  bool strike = false;
  while (self && !link->closed) {
    co_await waitUntil(self, link, self->activeBulkTransferCount() > 0 ? kPingEveryDuringTransfers : kPingEvery,
                       isClosed);
    if (!self || link->closed) co_return;
    const bool transferring = self->activeBulkTransferCount() > 0;
    link->ponged = false;
    socket->ping();
    co_await waitUntil(self, link, transferring ? kPongWaitDuringTransfers : kPongWait, answered);
    if (!self || link->closed) co_return;
    if (link->ponged) {
      strike = false;
      continue;
    }
    const milliseconds silence = monotonicNow() - link->lastReceived;
    if (silence < (transferring ? kSilenceStrikeDuringTransfers : kSilenceStrike)) {
      strike = false;
    } else if (silence < kSilenceFatal && !strike) {
      strike = true;
    } else {
      self->cancelActiveWebSocket(socket);
      break;
    }
  }
  // Dropped, or no longer the active socket: only its close is awaited now.
  while (self && !link->closed) co_await waitUntil(self, link, 1h, isClosed);
}

QCoro::Task<> runPresenceLoop(Guard self, Inputs in, std::shared_ptr<const PresenceEnvironment> env) {
  constexpr auto settled = [](const Link& l) { return l.opened || l.closed; };
  PresenceRetry retry(static_cast<int>(in.bases.size()));
  for (;;) {
    if (!self) co_return;
    const QString& base = in.bases[retry.attemptIndex()];
    const QUrl url(base + QStringLiteral("/ws/device"), QUrl::StrictMode);
    if (!usableSocketURL(url)) {
      co_await self.sleep(kInvalidURLPause);
      if (!self) co_return;
      retry.beforeAttempt();
      continue;
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(static_cast<int>(milliseconds(kRequestTimeout).count()));
    request.setRawHeader("Authorization", "Bearer " + in.token.toUtf8());
    request.setRawHeader("X-Device-ID", in.deviceId.toUtf8());
    const std::shared_ptr<platform::WebSocketTask> socket = env->makeSocket();
    auto link = std::make_shared<Link>();
    connectLink(*socket, link, self);
    socket->open(request);
    co_await waitUntil(self, link, base.startsWith(u"wss://") ? kSecureOpenWait : kPlainOpenWait, settled);
    if (!self) {
      socket->cancel(kCloseGoingAway);
      co_return;
    }

    if (!link->opened) {
      const bool refused = link->closed;
      socket->cancel(platform::WebSocketTask::kCloseAbnormal);
      if (refused) {
        const bool unauthorized = co_await refusesToken(env->http, url, in.token, in.deviceId);
        if (unauthorized) {
          if (self) handleSignalingUnauthorized(*self);
          co_return;
        }
      }
      if (!self) co_return;
      co_await self.sleep(retry.openFailed());
      if (!self) co_return;
      retry.beforeAttempt();
      continue;
    }

    installActiveWebSocket(*self, socket);
    link->lastReceived = monotonicNow();
    self->externalWsConnected(in.spec);
    co_await keepAlive(self, socket, link);
    if (!self) co_return;

    if (auto active = self->activeWsTask()) {
      self->setActiveWsTask(nullptr);
      active->cancel(kCloseGoingAway);
    }
    const QString why = link->closeReason.isEmpty() ? texts::signalingClosed(link->closeCode) : link->closeReason;
    self->externalWsDisconnected(texts::signalingReconnecting(why));
    co_await self.sleep(link->frames > 0 ? retry.droppedAfterFrames() : retry.droppedBeforeFrame());
    if (!self) co_return;
    retry.beforeAttempt();
  }
}

}  // namespace

QStringList signalingBaseList(const QString& serverAddress) {
  QStringList bases;
  for (const QString& candidate : bridge::authBaseURLCandidates(serverAddress)) {
    if (candidate.startsWith(u"https://")) {
      bases << QStringLiteral("wss://") + candidate.mid(8);
    } else if (candidate.startsWith(u"http://")) {
      bases << QStringLiteral("ws://") + candidate.mid(7);
    } else if (candidate.startsWith(u"wss://") || candidate.startsWith(u"ws://")) {
      bases << candidate;
    } else {
      bases << QStringLiteral("wss://") + candidate;
    }
  }
  return bases;
}

std::chrono::milliseconds PresenceRetry::fail(std::chrono::milliseconds first, std::chrono::milliseconds later) {
  if (attemptIndex_ == preferredIndex_) {
    ++failureCount_;
    return failureCount_ < 2 ? first : later;
  }
  failureCount_ = preferredIndex_ = anchorIndex_ = 0;
  return first;
}

std::chrono::milliseconds PresenceRetry::droppedAfterFrames() {
  failureCount_ = 0;
  preferredIndex_ = anchorIndex_ = attemptIndex_;
  return std::chrono::milliseconds(250);
}

void PresenceRetry::beforeAttempt() {
  if (baseCount_ >= 2 && failureCount_ >= 3) {
    attemptIndex_ = (anchorIndex_ + 1) % baseCount_;
    preferredIndex_ = anchorIndex_;
  } else {
    attemptIndex_ = preferredIndex_;
  }
}

std::shared_ptr<const PresenceEnvironment> PresenceEnvironment::standard(AccountHttpClient http) {
  auto env = std::make_shared<PresenceEnvironment>();
  // The sockets trust what the account calls trust.
  env->makeSocket = [tls = http.tlsConfiguration()] {
    return support::shareQObject<platform::WebSocketTask>(new platform::QtWebSocketTask(tls));
  };
  env->http = std::move(http);
  return env;
}

support::TaskHandle startPresenceLoop(bridge::ZVCoreService& service, std::shared_ptr<const PresenceEnvironment> env) {
  const QString token = service.jwtToken().get();
  if (!service.handle() || token.isEmpty() || !service.signaling.lastPresenceSpec) return {};
  Inputs in{signalingBaseList(service.preferences.serverURL.get()), token, service.localDeviceUUID(),
            *service.signaling.lastPresenceSpec};
  if (in.bases.isEmpty()) return {};
  struct Body {
    QCoro::Task<> operator()(Guard self, Inputs in, std::shared_ptr<const PresenceEnvironment> env) const {
      co_await runPresenceLoop(std::move(self), std::move(in), std::move(env));
    }
  };
  return support::spawn(&service, Body{}, std::move(in), std::move(env));
}

void startPresence(bridge::ZVCoreService& service, const bridge::SavedPresenceSpec& spec) {
  if (!service.handle() || service.jwtToken().get().isEmpty()) return;
  service.signaling.lastPresenceSpec = spec;
  service.restartPresence();
}

}  // namespace zv::app::account
