// The TLS side of TURNS: one client configuration for the process, and the handshake that checks the server's
// certificate against the name in the server's URL.
#include <mutex>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "core/ice/agent/turn_tcp_conn.hpp"

namespace zv::ice::turn_tcp_conn {
namespace {

namespace asio = boost::asio;
namespace ssl = asio::ssl;
using namespace asio::experimental::awaitable_operators;

std::string openssl_error() {
  const unsigned long code = ERR_get_error();
  if (code == 0) return "unknown error";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

struct SharedConfig {
  std::once_flag once;
  std::shared_ptr<ssl::context> context;
  std::string error;
};

SharedConfig& shared() {
  static SharedConfig config;
  return config;
}

void build(SharedConfig& config) {
  auto context = std::make_shared<ssl::context>(ssl::context::tls_client);
  SSL_CTX* native = context->native_handle();
  if (SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION) != 1 ||
      SSL_CTX_set_max_proto_version(native, TLS1_3_VERSION) != 1) {
    config.error = "tls protocol version init failed: " + openssl_error();
    return;
  }
  boost::system::error_code ec;
  context->set_default_verify_paths(ec);
  if (ec) {
    config.error = "tls trust store init failed: " + ec.message();
    return;
  }
  context->set_verify_mode(ssl::verify_peer, ec);
  config.context = std::move(context);
}

// A DNS name as a certificate can carry it: dot-separated labels of letters, digits and inner hyphens, 1 to 63
// characters each, 253 in all.
bool is_dns_name(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  if (host.back() == '.') host.remove_suffix(1);
  std::size_t start = 0;
  for (;;) {
    const auto dot = host.find('.', start);
    const std::string_view label = host.substr(start, dot == std::string_view::npos ? std::string_view::npos
                                                                                    : dot - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (const char c : label) {
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

}  // namespace

net::IoResult<std::shared_ptr<ssl::context>> shared_tls_client_config() {
  SharedConfig& config = shared();
  std::call_once(config.once, [&] { build(config); });
  if (!config.context) return std::unexpected(net::IoError{net::IoErrorKind::Other, config.error});
  return config.context;
}

net::IoResult<void> trust_extra_ca_for_tests(const std::string& pem_file) {
  auto context = shared_tls_client_config();
  if (!context) return std::unexpected(context.error());
  boost::system::error_code ec;
  (*context)->load_verify_file(pem_file, ec);
  if (ec) return std::unexpected(net::IoError{net::IoErrorKind::Other, ec.message()});
  return {};
}

asio::awaitable<net::IoResult<std::unique_ptr<TlsStream>>> tls_handshake(asio::ip::tcp::socket socket,
                                                                         std::string host, std::uint16_t port,
                                                                         std::shared_ptr<runtime::Clock> clock) {
  auto context = shared_tls_client_config();
  if (!context) co_return std::unexpected(context.error());
  boost::system::error_code ip_ec;
  asio::ip::make_address(host, ip_ec);
  const bool is_ip = !ip_ec;
  if (!is_ip && !is_dns_name(host)) {
    co_return std::unexpected(
        net::IoError{net::IoErrorKind::InvalidInput, fmt::format("invalid TURNS TLS SNI host: {}", host)});
  }
  auto stream = std::make_unique<TlsStream>(std::move(socket), **context);
  SSL* native = stream->native_handle();
  X509_VERIFY_PARAM* param = SSL_get0_param(native);
  // Server names are DNS names only; an address literal is checked against the certificate's IP entries.
  const bool named = is_ip ? X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1
                           : SSL_set_tlsext_host_name(native, host.c_str()) == 1 && SSL_set1_host(native, host.c_str()) == 1;
  if (!named) co_return std::unexpected(net::IoError{net::IoErrorKind::Other, openssl_error()});
  auto outcome = co_await (stream->async_handshake(ssl::stream_base::client, asio::as_tuple(asio::use_awaitable)) ||
                           clock->sleep_for(kTlsHandshakeTimeout));
  if (outcome.index() == 1) {
    co_return std::unexpected(
        net::IoError{net::IoErrorKind::TimedOut, fmt::format("TURNS TLS handshake timeout to {}:{}", host, port)});
  }
  if (const auto [ec] = std::get<0>(outcome); ec) {
    std::string text = ec.message();
    if (const long verdict = SSL_get_verify_result(native); verdict != X509_V_OK) {
      text += std::string(" (") + X509_verify_cert_error_string(verdict) + ")";
    }
    co_return std::unexpected(net::IoError{net::IoErrorKind::Other, std::move(text)});
  }
  co_return std::move(stream);
}

}  // namespace zv::ice::turn_tcp_conn
