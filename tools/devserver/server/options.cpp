#include "tools/devserver/server/options.hpp"

#include <charconv>
#include <fstream>

namespace zv::devserver {

std::string usage() {
  return R"(zv-devserver: a local account and signaling server for development, demos and tests.

Usage: zv-devserver [flags]

  --listen HOST:PORT       address to serve HTTP and the WebSocket on (default 127.0.0.1:8787;
                           port 0 picks a free one; [::1]:PORT for IPv6)
  --db PATH                SQLite file with accounts and devices (default zv-devserver.sqlite3)
  --tls-cert FILE          PEM certificate chain; with --tls-key every connection is TLS
  --tls-key FILE           PEM private key of that certificate
  --turn-secret S          shared secret of the TURN server (its static-auth-secret); sessions get
                           "expiry:user" names and HMAC-SHA1 passwords under it
  --turn-secret-file FILE  the same secret read from FILE (its first line), which keeps it out of the
                           process list
  --turn-url URL           a TURN URL handed to sessions, e.g. turn:127.0.0.1:3478 (repeatable)
  --release-dir DIR        directory served under /downloads/ (release.json and its files)
  --max-connections N      connections held at a time (default: what the descriptor limit allows)
  --no-email-verification  registration needs no e-mailed code
  --test-endpoints         serve /test/... for automated tests: registration codes, fault hooks,
                           revocation; never on a shared machine
  --help                   this text

Registration and browser sign-in codes are written to the log instead of being mailed.
)";
}

Result<Options> parse_options(const std::vector<std::string>& args) {
  Options o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& flag = args[i];
    const auto value = [&]() -> Result<std::string> {
      if (i + 1 >= args.size()) return fail("flag " + flag + " needs a value");
      return args[++i];
    };
    if (flag == "--help" || flag == "-h") {
      o.help = true;
    } else if (flag == "--no-email-verification") {
      o.email_verification = false;
    } else if (flag == "--test-endpoints") {
      o.test_endpoints = true;
    } else if (flag == "--listen") {
      auto v = value();
      if (!v) return std::unexpected(v.error());
      const auto colon = v->rfind(':');
      if (colon == std::string::npos || colon == 0) return fail("--listen wants HOST:PORT, got " + *v);
      std::string host = v->substr(0, colon);
      if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
      const std::string port = v->substr(colon + 1);
      unsigned n = 0;
      const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), n);
      if (ec != std::errc{} || end != port.data() + port.size() || n > 65535) {
        return fail("--listen: bad port in " + *v);
      }
      o.host = host;
      o.port = static_cast<std::uint16_t>(n);
    } else if (flag == "--max-connections") {
      auto v = value();
      if (!v) return std::unexpected(v.error());
      std::size_t n = 0;
      const auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), n);
      if (ec != std::errc{} || end != v->data() + v->size() || n == 0) {
        return fail("--max-connections wants a positive number, got " + *v);
      }
      o.max_connections = n;
    } else if (flag == "--turn-secret-file") {
      auto v = value();
      if (!v) return std::unexpected(v.error());
      std::ifstream file(*v);
      std::string secret;
      if (!file || !std::getline(file, secret) || secret.empty()) {
        return fail("--turn-secret-file: cannot read a secret from " + *v);
      }
      o.turn_secret = secret;
    } else if (flag == "--db" || flag == "--tls-cert" || flag == "--tls-key" || flag == "--turn-secret" ||
               flag == "--turn-url" || flag == "--release-dir") {
      auto v = value();
      if (!v) return std::unexpected(v.error());
      if (flag == "--db") o.db_path = *v;
      if (flag == "--tls-cert") o.tls_cert = *v;
      if (flag == "--tls-key") o.tls_key = *v;
      if (flag == "--turn-secret") o.turn_secret = *v;
      if (flag == "--turn-url") o.turn_urls.push_back(*v);
      if (flag == "--release-dir") o.release_dir = *v;
    } else {
      return fail("unknown flag " + flag + " (see --help)");
    }
  }
  if (o.tls_cert.empty() != o.tls_key.empty()) return fail("--tls-cert and --tls-key go together");
  return o;
}

}  // namespace zv::devserver
