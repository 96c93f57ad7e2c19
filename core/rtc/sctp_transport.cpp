#include "core/rtc/sctp_transport.hpp"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <usrsctp.h>

#include <boost/asio/post.hpp>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "core/rtc/datagram_queue.hpp"
#include "core/rtc/sctp_checksum.hpp"
#include "core/runtime/task.hpp"

namespace zv::rtc {
namespace {

constexpr int kSocketBuffer = 4 * 1024 * 1024;
constexpr auto kTimerTick = std::chrono::milliseconds(10);
constexpr std::uint8_t kAbortChunk = 6;
constexpr std::uint16_t kUserInitiatedAbort = 12;

// Whether a lost association was ended by the peer on purpose: an ABORT came, carrying no cause or only the cause
// that a closing user gives (RFC 4960 3.3.10.12). An association that timed out carries no ABORT.
bool aborted_by_peer_user(std::span<const std::uint8_t> notification) {
  if (notification.size() < sizeof(sctp_assoc_change) + 4) return false;
  auto chunk = notification.subspan(sizeof(sctp_assoc_change));
  if (chunk[0] != kAbortChunk) return false;
  std::size_t length = std::min<std::size_t>(std::size_t(chunk[2]) << 8 | chunk[3], chunk.size());
  if (length <= 4) return true;
  return length >= 8 && (std::uint16_t(chunk[4] << 8 | chunk[5])) == kUserInitiatedAbort;
}

}  // namespace

struct SctpTransport::Impl : std::enable_shared_from_this<Impl> {
  Impl(boost::asio::any_io_executor e, std::uintptr_t i, std::size_t max, Callbacks cb)
      : ex(std::move(e)), id(i), max_message_size(max), callbacks(std::move(cb)) {}

  boost::asio::any_io_executor ex;
  std::uintptr_t id;
  std::size_t max_message_size;
  Callbacks callbacks;
  struct socket* sock = nullptr;
  std::uint16_t remote_port = 0;
  bool failed = false;  // or ended: no callback follows
  std::unordered_map<std::uint16_t, std::vector<std::uint8_t>> partial;
  std::vector<std::uint8_t> partial_notification;
  // Packets usrsctp hands out for the peer, on their way to send_packet.
  std::shared_ptr<DatagramQueue> outbound;
  // What usrsctp received inside one of our calls into it, handed on when that call returns.
  struct Arrived {
    std::uint16_t stream;
    std::uint32_t ppid;
    int flags;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Arrived> arrived;

  void deliver_arrived() {
    if (arrived.empty()) return;
    auto self = shared_from_this();  // a handler may let the transport go
    auto batch = std::exchange(arrived, {});
    for (auto& a : batch) on_receive(a.stream, a.ppid, a.flags, std::move(a.bytes));
  }

  void fail_with(std::string reason) {
    if (failed) return;
    failed = true;
    if (callbacks.on_failed) callbacks.on_failed(std::move(reason));
  }

  void ended_by_peer() {
    if (failed) return;
    failed = true;
    if (callbacks.on_closed) callbacks.on_closed();
  }

  void on_notification(std::span<const std::uint8_t> bytes) {
    decltype(sctp_notification::sn_header) header;
    if (bytes.size() < sizeof header) return;
    std::memcpy(&header, bytes.data(), sizeof header);
    if (header.sn_type == SCTP_ASSOC_CHANGE && bytes.size() >= sizeof(sctp_assoc_change)) {
      sctp_assoc_change change;
      std::memcpy(&change, bytes.data(), sizeof change);
      switch (change.sac_state) {
        case SCTP_COMM_UP:
          if (callbacks.on_connected) callbacks.on_connected();
          break;
        case SCTP_COMM_LOST:
          if (aborted_by_peer_user(bytes)) {
            ended_by_peer();
          } else {
            fail_with("SCTP association lost");
          }
          break;
        case SCTP_SHUTDOWN_COMP:
          ended_by_peer();
          break;
        case SCTP_CANT_STR_ASSOC:
          fail_with("SCTP association lost");
          break;
        default:
          break;
      }
    } else if (header.sn_type == SCTP_STREAM_RESET_EVENT && bytes.size() >= sizeof(sctp_stream_reset_event)) {
      sctp_stream_reset_event event;
      std::memcpy(&event, bytes.data(), sizeof event);
      if (!(event.strreset_flags & SCTP_STREAM_RESET_INCOMING_SSN)) return;
      if (event.strreset_flags & (SCTP_STREAM_RESET_DENIED | SCTP_STREAM_RESET_FAILED)) return;
      std::size_t count = (std::min<std::size_t>(event.strreset_length, bytes.size()) - sizeof event) / 2;
      for (std::size_t i = 0; i < count; ++i) {
        std::uint16_t stream;
        std::memcpy(&stream, bytes.data() + sizeof event + 2 * i, 2);
        partial.erase(stream);
        if (callbacks.on_incoming_reset) callbacks.on_incoming_reset(stream);
      }
    }
  }

  void on_receive(std::uint16_t stream, std::uint32_t ppid, int flags, std::vector<std::uint8_t> bytes) {
    if (failed) return;
    if (flags & MSG_NOTIFICATION) {
      partial_notification.insert(partial_notification.end(), bytes.begin(), bytes.end());
      if (partial_notification.size() > 64 * 1024) partial_notification.clear();
      if (flags & MSG_EOR) {
        on_notification(partial_notification);
        partial_notification.clear();
      }
      return;
    }
    auto it = partial.find(stream);
    if (it != partial.end() || !(flags & MSG_EOR)) {
      auto& buf = partial[stream];
      if (buf.size() + bytes.size() > max_message_size) {
        fail_with("SCTP message larger than " + std::to_string(max_message_size) + " bytes");
        return;
      }
      buf.insert(buf.end(), bytes.begin(), bytes.end());
      if (!(flags & MSG_EOR)) return;
      bytes = std::move(buf);
      partial.erase(stream);
    } else if (bytes.size() > max_message_size) {
      fail_with("SCTP message larger than " + std::to_string(max_message_size) + " bytes");
      return;
    }
    if (callbacks.on_message) callbacks.on_message(stream, ppid, std::move(bytes));
  }
};

namespace {

// The one place that knows usrsctp is process-global: it starts the library once, maps the
// connection id that usrsctp hands back in its callbacks to the transport, weakly, and drives
// usrsctp's timers while an association exists.
class UsrsctpRegistry {
 public:
  struct Entry {
    boost::asio::any_io_executor ex;
    std::shared_ptr<runtime::Clock> clock;
    std::weak_ptr<SctpTransport::Impl> impl;
    std::shared_ptr<std::atomic<bool>> writable_pending;
    std::shared_ptr<DatagramQueue> outbound;
  };

  // Marks the calls into usrsctp that a transport makes on its executor: packets usrsctp produces inside them
  // are queued without a post and sent when the call returns; so are the messages it receives, which
  // receive_packet hands on itself once usrsctp has returned. Any other call (a send from inside the channel
  // table, say) leaves them to a post, so that no handler runs inside its caller.
  class Driving {
   public:
    explicit Driving(SctpTransport::Impl& impl) : impl_(impl), outer_(driving_) { driving_ = impl.id; }
    ~Driving() {
      driving_ = outer_;
      impl_.outbound->flush();
      if (!impl_.arrived.empty()) {
        boost::asio::post(impl_.ex, [weak = impl_.weak_from_this()] {
          if (auto impl = weak.lock()) impl->deliver_arrived();
        });
      }
    }
    Driving(const Driving&) = delete;
    Driving& operator=(const Driving&) = delete;

   private:
    SctpTransport::Impl& impl_;
    std::uintptr_t outer_;
  };

  static UsrsctpRegistry& instance() {
    static UsrsctpRegistry* registry = new UsrsctpRegistry;  // lives as long as usrsctp's threads
    return *registry;
  }

  // Ids are never reused, so a late callback for a closed connection finds nothing.
  std::uintptr_t next_id() { return next_id_.fetch_add(1); }
  void add(std::uintptr_t id, Entry entry) {
    std::lock_guard lock(mutex_);
    auto it = entries_.emplace(id, std::move(entry)).first;
    if (!timers_) start_timers(it->first, it->second);
  }
  // The timers run on the executor and clock of one association; when it goes, another live one takes over.
  void remove(std::uintptr_t id) {
    std::lock_guard lock(mutex_);
    entries_.erase(id);
    if (timers_ != id) return;
    timers_ = 0;
    ++timers_generation_;
    timers_task_.abort();
    // The handle must not outlive the executor it refers to.
    timers_task_ = {};
    if (!entries_.empty()) start_timers(entries_.begin()->first, entries_.begin()->second);
  }
  std::optional<Entry> find(std::uintptr_t id) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(id);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
  }

 private:
  // Without usrsctp's own threads: they would open raw SCTP sockets on the machine's interfaces, which a
  // stack that only speaks over DTLS must not do. Its timers are driven by a task of ours instead.
  UsrsctpRegistry() {
    usrsctp_init_nothreads(0, &UsrsctpRegistry::conn_output, nullptr);
    if (sctp_checksum::available()) usrsctp_enable_crc32c_offload();
    usrsctp_sysctl_set_sctp_ecn_enable(0);
    usrsctp_sysctl_set_sctp_pr_enable(1);
    usrsctp_sysctl_set_sctp_reconfig_enable(1);
  }

  // Called with mutex_ held.
  void start_timers(std::uintptr_t id, const Entry& entry) {
    timers_ = id;
    timers_task_ = runtime::spawn(entry.ex, drive_timers(entry.clock, ++timers_generation_), "rtc sctp timers");
  }

  // Tells usrsctp how much time has passed, a tick at a time, until another task takes over.
  static boost::asio::awaitable<void> drive_timers(std::shared_ptr<runtime::Clock> clock, std::uint64_t generation) {
    auto last = clock->monotonic();
    for (;;) {
      co_await clock->sleep_for(kTimerTick);
      {
        std::lock_guard lock(instance().mutex_);
        if (instance().timers_generation_ != generation) co_return;
      }
      auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(clock->monotonic() - last);
      last += elapsed;
      // Outside the lock: usrsctp calls conn_output from inside, which looks the connection up.
      usrsctp_handle_timers(std::uint32_t(elapsed.count()));
    }
  }

  static int conn_output(void* addr, void* buffer, std::size_t length, std::uint8_t, std::uint8_t) {
    auto id = reinterpret_cast<std::uintptr_t>(addr);
    auto entry = instance().find(id);
    if (!entry) return 0;
    std::span<std::uint8_t> packet(static_cast<std::uint8_t*>(buffer), length);
    if (sctp_checksum::available()) sctp_checksum::seal(packet);
    if (driving_ == id) {
      entry->outbound->push_deferred(packet);
    } else {
      entry->outbound->push(packet);  // from usrsctp's timers
    }
    return 0;
  }

  static thread_local std::uintptr_t driving_;
  std::mutex mutex_;
  std::atomic<std::uintptr_t> next_id_ = 1;
  std::map<std::uintptr_t, Entry> entries_;
  std::uintptr_t timers_ = 0;  // the association whose executor and clock drive the timers
  std::uint64_t timers_generation_ = 0;
  runtime::TaskHandle timers_task_;

 public:
  static int on_receive(struct socket*, union sctp_sockstore, void* data, std::size_t length, struct sctp_rcvinfo info,
                        int flags, void* ulp_info) {
    auto entry = instance().find(reinterpret_cast<std::uintptr_t>(ulp_info));
    if (!data) {
      // End of the association's data: after the notification that says why, which comes first.
      if (entry) {
        boost::asio::post(entry->ex, [weak = entry->impl] {
          if (auto impl = weak.lock()) impl->ended_by_peer();
        });
      }
      return 1;
    }
    auto* p = static_cast<const std::uint8_t*>(data);
    std::vector<std::uint8_t> bytes(p, p + length);
    std::free(data);
    if (!entry) return 1;
    const std::uint16_t stream = info.rcv_sid;
    const std::uint32_t ppid = ntohl(info.rcv_ppid);
    // Inside the transport's own call on its executor: a post a message would cost more than the message.
    if (driving_ == reinterpret_cast<std::uintptr_t>(ulp_info)) {
      if (auto impl = entry->impl.lock()) impl->arrived.push_back({stream, ppid, flags, std::move(bytes)});
      return 1;
    }
    boost::asio::post(entry->ex, [weak = entry->impl, stream, ppid, flags, bytes = std::move(bytes)]() mutable {
      if (auto impl = weak.lock()) impl->on_receive(stream, ppid, flags, std::move(bytes));
    });
    return 1;
  }

  static int on_send_space(struct socket*, std::uint32_t, void* ulp_info) {
    auto entry = instance().find(reinterpret_cast<std::uintptr_t>(ulp_info));
    if (!entry || entry->writable_pending->exchange(true)) return 0;
    boost::asio::post(entry->ex, [weak = entry->impl, pending = entry->writable_pending] {
      pending->store(false);
      auto impl = weak.lock();
      if (impl && !impl->failed && impl->callbacks.on_writable) impl->callbacks.on_writable();
    });
    return 0;
  }
};

thread_local std::uintptr_t UsrsctpRegistry::driving_ = 0;

sockaddr_conn conn_address(std::uintptr_t id, std::uint16_t port) {
  sockaddr_conn a{};
  a.sconn_family = AF_CONN;
  a.sconn_port = htons(port);
  a.sconn_addr = reinterpret_cast<void*>(id);
  return a;
}

template <class T>
bool set_option(struct socket* sock, int level, int name, const T& value) {
  return usrsctp_setsockopt(sock, level, name, &value, sizeof value) == 0;
}

}  // namespace

SctpTransport::SctpTransport(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

SctpTransport::~SctpTransport() {
  impl_->outbound->close();
  if (impl_->sock) usrsctp_close(impl_->sock);
  impl_->sock = nullptr;
  usrsctp_deregister_address(reinterpret_cast<void*>(impl_->id));
  UsrsctpRegistry::instance().remove(impl_->id);
}

Result<std::unique_ptr<SctpTransport>> SctpTransport::create(boost::asio::any_io_executor ex,
                                                             std::shared_ptr<runtime::Clock> clock,
                                                             std::uint16_t local_port, std::uint16_t remote_port,
                                                             std::size_t max_message_size, Callbacks callbacks) {
  auto& registry = UsrsctpRegistry::instance();
  std::uintptr_t id = registry.next_id();
  auto impl = std::make_shared<Impl>(ex, id, max_message_size, std::move(callbacks));
  impl->remote_port = remote_port;
  auto send_packet = [weak = std::weak_ptr<Impl>(impl)](std::span<const std::uint8_t> packet) {
    auto impl = weak.lock();
    if (impl && impl->callbacks.send_packet) impl->callbacks.send_packet(packet);
  };
  impl->outbound = DatagramQueue::create(ex, std::move(send_packet));
  registry.add(id, {ex, std::move(clock), impl, std::make_shared<std::atomic<bool>>(false), impl->outbound});
  usrsctp_register_address(reinterpret_cast<void*>(id));
  // From here the destructor deregisters and closes whatever was made.
  std::unique_ptr<SctpTransport> transport(new SctpTransport(impl));

  impl->sock = usrsctp_socket(AF_CONN, SOCK_STREAM, IPPROTO_SCTP, &UsrsctpRegistry::on_receive,
                              &UsrsctpRegistry::on_send_space, kSocketBuffer / 2, reinterpret_cast<void*>(id));
  if (!impl->sock) return fail("SCTP: socket creation failed");
  struct socket* sock = impl->sock;
  linger lg{1, 0};
  sctp_assoc_value reset{SCTP_FUTURE_ASSOC, SCTP_ENABLE_RESET_STREAM_REQ};
  // Streams take turns in the send buffer, so a bulk transfer on one channel does not hold back
  // the small messages of another.
  sctp_assoc_value scheduler{SCTP_FUTURE_ASSOC, SCTP_SS_ROUND_ROBIN};
  sctp_initmsg init{};
  init.sinit_num_ostreams = 1024;
  init.sinit_max_instreams = 1024;
  bool ok = usrsctp_set_non_blocking(sock, 1) == 0 && set_option(sock, SOL_SOCKET, SO_LINGER, lg) &&
            set_option(sock, SOL_SOCKET, SO_SNDBUF, kSocketBuffer) &&
            set_option(sock, SOL_SOCKET, SO_RCVBUF, kSocketBuffer) &&
            set_option(sock, IPPROTO_SCTP, SCTP_RECVRCVINFO, 1) && set_option(sock, IPPROTO_SCTP, SCTP_NODELAY, 1) &&
            set_option(sock, IPPROTO_SCTP, SCTP_ENABLE_STREAM_RESET, reset) &&
            set_option(sock, IPPROTO_SCTP, SCTP_INITMSG, init) &&
            set_option(sock, IPPROTO_SCTP, SCTP_PLUGGABLE_SS, scheduler);
  for (std::uint16_t type : {SCTP_ASSOC_CHANGE, SCTP_STREAM_RESET_EVENT}) {
    sctp_event event{SCTP_FUTURE_ASSOC, type, 1};
    ok = ok && set_option(sock, IPPROTO_SCTP, SCTP_EVENT, event);
  }
  if (!ok) return fail(std::string("SCTP: socket setup failed: ") + std::strerror(errno));
  auto local = conn_address(id, local_port);
  if (usrsctp_bind(sock, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    return fail(std::string("SCTP: bind failed: ") + std::strerror(errno));
  }
  return transport;
}

Status SctpTransport::start() {
  UsrsctpRegistry::Driving driving(*impl_);
  auto remote = conn_address(impl_->id, impl_->remote_port);
  int rc = usrsctp_connect(impl_->sock, reinterpret_cast<sockaddr*>(&remote), sizeof remote);
  if (rc != 0 && errno != EINPROGRESS) return fail(std::string("SCTP: connect failed: ") + std::strerror(errno));
  sctp_paddrparams params{};
  std::memcpy(&params.spp_address, &remote, sizeof remote);
  params.spp_flags = SPP_PMTUD_DISABLE;
  params.spp_pathmtu = kSctpMtu;
  // Without this the association probes path MTU over a path whose MTU DTLS already fixed.
  (void)set_option(impl_->sock, IPPROTO_SCTP, SCTP_PEER_ADDR_PARAMS, params);
  return {};
}

void SctpTransport::receive_packet(std::span<const std::uint8_t> packet) {
  if (impl_->failed || packet.empty()) return;
  // usrsctp leaves the check to us where we compute the checksum; a packet that fails it is dropped, as usrsctp
  // would drop it.
  if (sctp_checksum::available() && !sctp_checksum::verify(packet)) return;
  UsrsctpRegistry::Driving driving(*impl_);
  usrsctp_conninput(reinterpret_cast<void*>(impl_->id), packet.data(), packet.size(), 0);
  impl_->deliver_arrived();
}

SctpTransport::SendOutcome SctpTransport::send(const SendParams& p, std::span<const std::uint8_t> message) {
  if (impl_->failed) return SendOutcome::Failed;
  sctp_sendv_spa spa{};
  spa.sendv_flags = SCTP_SEND_SNDINFO_VALID;
  spa.sendv_sndinfo.snd_sid = p.stream;
  spa.sendv_sndinfo.snd_ppid = htonl(p.ppid);
  spa.sendv_sndinfo.snd_flags = SCTP_EOR | (p.unordered ? SCTP_UNORDERED : 0);
  if (p.max_retransmits) {
    spa.sendv_flags |= SCTP_SEND_PRINFO_VALID;
    spa.sendv_prinfo.pr_policy = SCTP_PR_SCTP_RTX;
    spa.sendv_prinfo.pr_value = *p.max_retransmits;
  } else if (p.max_packet_life_time_ms) {
    spa.sendv_flags |= SCTP_SEND_PRINFO_VALID;
    spa.sendv_prinfo.pr_policy = SCTP_PR_SCTP_TTL;
    spa.sendv_prinfo.pr_value = *p.max_packet_life_time_ms;
  }
  UsrsctpRegistry::Driving driving(*impl_);
  ssize_t n = usrsctp_sendv(impl_->sock, message.data(), message.size(), nullptr, 0, &spa, sizeof spa,
                            SCTP_SENDV_SPA, 0);
  if (n >= 0) return SendOutcome::Sent;
  if (errno == EWOULDBLOCK || errno == EAGAIN) return SendOutcome::WouldBlock;
  return SendOutcome::Failed;
}

void SctpTransport::reset_stream(std::uint16_t stream) {
  if (impl_->failed || !impl_->sock) return;
  std::array<std::uint8_t, sizeof(sctp_reset_streams) + sizeof(std::uint16_t)> buf{};
  sctp_reset_streams head{};
  head.srs_assoc_id = SCTP_ALL_ASSOC;
  head.srs_flags = SCTP_STREAM_RESET_OUTGOING;
  head.srs_number_streams = 1;
  std::memcpy(buf.data(), &head, sizeof head);
  std::memcpy(buf.data() + sizeof head, &stream, sizeof stream);
  UsrsctpRegistry::Driving driving(*impl_);
  usrsctp_setsockopt(impl_->sock, IPPROTO_SCTP, SCTP_RESET_STREAMS, buf.data(), socklen_t(buf.size()));
}

}  // namespace zv::rtc

namespace zv::rtc {

void SctpTransport::close() {
  if (!impl_->sock) return;
  impl_->failed = true;
  UsrsctpRegistry::Driving driving(*impl_);
  // With a zero linger, closing aborts the association at once; the ABORT leaves when driving ends.
  usrsctp_close(impl_->sock);
  impl_->sock = nullptr;
}

}  // namespace zv::rtc
