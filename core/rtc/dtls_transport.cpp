#include "core/rtc/dtls_transport.hpp"

#include <openssl/bio.h>
#include <openssl/srtp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <array>

#include "core/runtime/task.hpp"

namespace zv::rtc {

struct DtlsTransport::Impl : std::enable_shared_from_this<Impl> {
  Impl(boost::asio::any_io_executor e, std::shared_ptr<runtime::Clock> c, Role r, sdp::Fingerprint fp, Callbacks cb)
      : ex(std::move(e)), clock(std::move(c)), role(r), remote_fingerprint(std::move(fp)), callbacks(std::move(cb)) {}
  ~Impl() {
    timer.abort();
    if (ssl) SSL_free(ssl);  // also frees both BIOs
    if (ctx) SSL_CTX_free(ctx);
  }

  const boost::asio::any_io_executor ex;
  const std::shared_ptr<runtime::Clock> clock;
  // The retransmission timer while the handshake runs; each arming replaces the task and bumps the generation, so
  // a replaced task that wakes anyway does nothing.
  runtime::TaskHandle timer;
  std::uint64_t timer_generation = 0;
  Role role;
  sdp::Fingerprint remote_fingerprint;
  Callbacks callbacks;
  SSL_CTX* ctx = nullptr;
  SSL* ssl = nullptr;
  BIO* rbio = nullptr;
  State state = State::New;
  bool fingerprint_mismatch = false;

  void emit(const void* data, int len) {
    if (callbacks.send_datagram) callbacks.send_datagram({static_cast<const std::uint8_t*>(data), std::size_t(len)});
  }

  void fail_with(std::string reason) {
    if (state == State::Failed || state == State::Closed) return;
    state = State::Failed;
    stop_timer();
    if (callbacks.on_failed) callbacks.on_failed(std::move(reason));
  }

  void stop_timer() {
    ++timer_generation;
    timer.abort();
  }

  std::string ssl_error_text(const char* what) {
    if (fingerprint_mismatch) return "DTLS: remote certificate does not match the fingerprint";
    unsigned long e = ERR_get_error();
    ERR_clear_error();
    std::array<char, 256> buf{};
    if (e) ERR_error_string_n(e, buf.data(), buf.size());
    return std::string("DTLS: ") + what + (e ? std::string(": ") + buf.data() : std::string());
  }

  void arm_timer() {
    stop_timer();
    timeval tv{};
    if (state != State::Connecting || DTLSv1_get_timeout(ssl, &tv) != 1) return;
    auto deadline = clock->monotonic() + std::chrono::seconds(tv.tv_sec) + std::chrono::microseconds(tv.tv_usec);
    timer = runtime::spawn(ex, retransmit_at(weak_from_this(), clock, deadline, timer_generation), "rtc dtls timer");
  }

  static boost::asio::awaitable<void> retransmit_at(std::weak_ptr<Impl> weak, std::shared_ptr<runtime::Clock> clock,
                                                    runtime::Clock::TimePoint deadline, std::uint64_t generation) {
    co_await clock->sleep_until(deadline);
    auto self = weak.lock();
    if (!self || self->timer_generation != generation || self->state != State::Connecting) co_return;
    if (DTLSv1_handle_timeout(self->ssl) < 0) {
      self->fail_with(self->ssl_error_text("handshake timed out"));
      co_return;
    }
    self->arm_timer();
  }

  void advance_handshake() {
    int rc = SSL_do_handshake(ssl);
    if (rc == 1) {
      state = State::Connected;
      stop_timer();
      if (callbacks.on_connected) callbacks.on_connected();
      return;
    }
    int err = SSL_get_error(ssl, rc);
    if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
      arm_timer();
      return;
    }
    fail_with(ssl_error_text("handshake failed"));
  }

  void read_records() {
    std::array<std::uint8_t, 16384 + 256> buf;
    while (state == State::Connected) {
      int n = SSL_read(ssl, buf.data(), int(buf.size()));
      if (n > 0) {
        if (callbacks.on_data) callbacks.on_data({buf.data(), std::size_t(n)});
        continue;
      }
      int err = SSL_get_error(ssl, n);
      if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) return;
      if (err == SSL_ERROR_ZERO_RETURN) {
        state = State::Closed;
        if (callbacks.on_closed) callbacks.on_closed();
        return;
      }
      fail_with(ssl_error_text("read failed"));
      return;
    }
  }
};

namespace {

// A protected record too short for an AEAD tag is a forgery that OpenSSL treats as fatal rather
// than discarding it; such datagrams are dropped here, as RFC 6347 asks for invalid records.
bool has_runt_protected_record(std::span<const std::uint8_t> d) {
  constexpr std::size_t kHeader = 13;
  constexpr std::size_t kMinProtected = 16;
  while (d.size() >= kHeader) {
    std::size_t epoch = std::size_t(d[3]) << 8 | d[4];
    std::size_t length = std::size_t(d[11]) << 8 | d[12];
    if (epoch != 0 && length < kMinProtected) return true;
    if (kHeader + length > d.size()) return false;
    d = d.subspan(kHeader + length);
  }
  return false;
}

int out_write(BIO* b, const char* data, int len) {
  static_cast<DtlsTransport::Impl*>(BIO_get_data(b))->emit(data, len);
  return len;
}

long out_ctrl(BIO*, int cmd, long, void*) {
  switch (cmd) {
    case BIO_CTRL_FLUSH:
      return 1;
    default:
      return 0;
  }
}

int out_create(BIO* b) {
  BIO_set_init(b, 1);
  return 1;
}

// One datagram per write, so that OpenSSL's flights keep their boundaries.
const BIO_METHOD* datagram_out_method() {
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "zv-dtls-out");
    BIO_meth_set_write(m, out_write);
    BIO_meth_set_ctrl(m, out_ctrl);
    BIO_meth_set_create(m, out_create);
    return m;
  }();
  return method;
}

int verify_peer(int, X509_STORE_CTX* store) {
  if (X509_STORE_CTX_get_error_depth(store) != 0) return 1;
  auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  auto* impl = static_cast<DtlsTransport::Impl*>(SSL_get_app_data(ssl));
  X509* cert = X509_STORE_CTX_get_current_cert(store);
  auto fp = certificate_fingerprint(cert, impl->remote_fingerprint.algorithm);
  if (!fp || fp->value != impl->remote_fingerprint.value) {
    impl->fingerprint_mismatch = true;
    return 0;
  }
  return 1;
}

}  // namespace

DtlsTransport::DtlsTransport(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

DtlsTransport::~DtlsTransport() {
  if (impl_) impl_->stop_timer();
}

Result<std::unique_ptr<DtlsTransport>> DtlsTransport::create(boost::asio::any_io_executor ex,
                                                             std::shared_ptr<runtime::Clock> clock,
                                                             const Certificate& local, Role role,
                                                             sdp::Fingerprint remote, Callbacks callbacks) {
  auto impl = std::make_shared<Impl>(std::move(ex), std::move(clock), role, std::move(remote), std::move(callbacks));
  impl->ctx = SSL_CTX_new(DTLS_method());
  if (!impl->ctx) return fail("DTLS: context creation failed");
  SSL_CTX* ctx = impl->ctx;
  bool ok = SSL_CTX_set_min_proto_version(ctx, DTLS1_2_VERSION) == 1 &&
            SSL_CTX_set_max_proto_version(ctx, DTLS1_2_VERSION) == 1 &&
            SSL_CTX_use_certificate(ctx, local.x509()) == 1 && SSL_CTX_use_PrivateKey(ctx, local.key()) == 1 &&
            SSL_CTX_set_cipher_list(ctx,
                                    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:"
                                    "ECDHE-ECDSA-CHACHA20-POLY1305") == 1 &&
            SSL_CTX_set1_groups_list(ctx, "X25519:P-256") == 1 &&
            // SSL_CTX_set_tlsext_use_srtp returns 0 on success.
            SSL_CTX_set_tlsext_use_srtp(ctx, "SRTP_AEAD_AES_128_GCM:SRTP_AES128_CM_SHA1_80") == 0;
  if (!ok) return fail(impl->ssl_error_text("context setup failed"));
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, verify_peer);
  SSL_CTX_set_read_ahead(ctx, 1);

  impl->ssl = SSL_new(ctx);
  if (!impl->ssl) return fail("DTLS: session creation failed");
  SSL_set_app_data(impl->ssl, impl.get());
  impl->rbio = BIO_new(BIO_s_mem());
  BIO* wbio = BIO_new(datagram_out_method());
  if (!impl->rbio || !wbio) {
    BIO_free(impl->rbio);
    BIO_free(wbio);
    impl->rbio = nullptr;
    return fail("DTLS: BIO creation failed");
  }
  BIO_set_mem_eof_return(impl->rbio, -1);
  BIO_set_data(wbio, impl.get());
  SSL_set_bio(impl->ssl, impl->rbio, wbio);
  SSL_set_options(impl->ssl, SSL_OP_NO_QUERY_MTU);
  SSL_set_mtu(impl->ssl, kDtlsMtu);
  if (role == Role::Client) {
    SSL_set_connect_state(impl->ssl);
  } else {
    SSL_set_accept_state(impl->ssl);
  }
  return std::unique_ptr<DtlsTransport>(new DtlsTransport(std::move(impl)));
}

void DtlsTransport::start() {
  if (impl_->state != State::New) return;
  impl_->state = State::Connecting;
  if (impl_->role == Role::Client) impl_->advance_handshake();
}

void DtlsTransport::receive(std::span<const std::uint8_t> record) {
  Impl& s = *impl_;
  if (s.state != State::Connecting && s.state != State::Connected) return;
  if (record.empty() || record.size() > 65536 || has_runt_protected_record(record)) return;
  (void)BIO_reset(s.rbio);
  BIO_write(s.rbio, record.data(), int(record.size()));
  if (s.state == State::Connecting) s.advance_handshake();
  if (s.state == State::Connected) s.read_records();
}

Status DtlsTransport::send(std::span<const std::uint8_t> data) {
  Impl& s = *impl_;
  if (s.state != State::Connected) return fail("DTLS: not connected");
  int n = SSL_write(s.ssl, data.data(), int(data.size()));
  if (n <= 0) return fail(s.ssl_error_text("write failed"));
  return {};
}

void DtlsTransport::close() {
  Impl& s = *impl_;
  if (s.state == State::Connected) SSL_shutdown(s.ssl);
  s.stop_timer();
  s.state = State::Closed;
}

DtlsTransport::State DtlsTransport::state() const { return impl_->state; }

std::optional<SrtpKeys> DtlsTransport::srtp_keys() const {
  const Impl& s = *impl_;
  if (s.state != State::Connected) return std::nullopt;
  const SRTP_PROTECTION_PROFILE* chosen = SSL_get_selected_srtp_profile(s.ssl);
  if (!chosen) return std::nullopt;
  SrtpKeys keys;
  switch (chosen->id) {
    case SRTP_AEAD_AES_128_GCM: keys.profile = SrtpProfile::AeadAes128Gcm; break;
    case SRTP_AES128_CM_SHA1_80: keys.profile = SrtpProfile::Aes128CmHmacSha1_80; break;
    default: return std::nullopt;
  }
  // client key, server key, client salt, server salt (RFC 5764 4.2)
  const std::size_t key = srtp_key_length(keys.profile);
  const std::size_t salt = srtp_salt_length(keys.profile);
  std::vector<std::uint8_t> material(2 * (key + salt));
  static constexpr std::string_view kLabel = "EXTRACTOR-dtls_srtp";
  if (SSL_export_keying_material(s.ssl, material.data(), material.size(), kLabel.data(), kLabel.size(), nullptr, 0,
                                 0) != 1) {
    return std::nullopt;
  }
  auto part = [&](std::size_t at, std::size_t n) { return std::span<const std::uint8_t>(material).subspan(at, n); };
  auto client = part(0, key), server = part(key, key), client_salt = part(2 * key, salt),
       server_salt = part(2 * key + salt, salt);
  bool we_are_client = s.role == Role::Client;
  auto local_key = we_are_client ? client : server, remote_key = we_are_client ? server : client;
  auto local_salt = we_are_client ? client_salt : server_salt, remote_salt = we_are_client ? server_salt : client_salt;
  keys.local.assign(local_key.begin(), local_key.end());
  keys.local.insert(keys.local.end(), local_salt.begin(), local_salt.end());
  keys.remote.assign(remote_key.begin(), remote_key.end());
  keys.remote.insert(keys.remote.end(), remote_salt.begin(), remote_salt.end());
  std::fill(material.begin(), material.end(), 0);
  return keys;
}

}  // namespace zv::rtc
