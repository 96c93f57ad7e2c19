#pragma once
// For tests that run the development server in process: a scratch directory, a test CA with a server certificate
// for 127.0.0.1 (made with the openssl tool), and the server running on its own thread.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "tools/devserver/server/server.hpp"

namespace zv::devserver::testing {

// A fresh, empty directory under the system's temporary directory, named for name and this process.
inline std::filesystem::path scratch_dir(const std::string& name) {
  auto dir = std::filesystem::temp_directory_path() / ("zv_devserver_" + name + "_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// A CA and a server certificate for 127.0.0.1, made with the openssl tool; ok tells whether it worked.
struct TestPki {
  explicit TestPki(const std::filesystem::path& dir)
      : ca(dir / "ca.pem"), cert(dir / "server.pem"), key(dir / "server.key") {
    const auto d = dir.string();
    std::ofstream(dir / "ext.cnf") << "subjectAltName=IP:127.0.0.1\n";
    const std::string script =
        "cd '" + d + "' && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ca.key "
        "-out ca.pem -days 1 -subj /CN=zv-test-ca && openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 "
        "-nodes -keyout server.key -out server.csr -subj /CN=127.0.0.1 && openssl x509 -req -in server.csr -CA "
        "ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 1 -extfile ext.cnf";
    ok = std::system(("(" + script + ") >/dev/null 2>&1").c_str()) == 0;
  }
  std::filesystem::path ca, cert, key;
  bool ok = false;
};

// What a server on loopback for a test starts from: a port the system picks, its database in dir, the test
// endpoints, and with tls a test PKI (made only then: certificates cost an openssl run) whose server certificate
// the options name. The caller checks pki->ok, with its own test framework.
struct LoopbackServerSetup {
  Options options;
  std::optional<TestPki> pki;

  // "http://127.0.0.1:<port>", or https when the server has a certificate.
  std::string base_url(std::uint16_t port) const {
    return std::string(pki ? "https" : "http") + "://127.0.0.1:" + std::to_string(port);
  }
};

inline LoopbackServerSetup loopback_server_setup(const std::filesystem::path& dir, bool tls) {
  LoopbackServerSetup setup;
  setup.options.port = 0;
  setup.options.db_path = (dir / "state.sqlite3").string();
  setup.options.test_endpoints = true;
  if (tls) {
    setup.pki.emplace(dir);
    setup.options.tls_cert = setup.pki->cert.string();
    setup.options.tls_key = setup.pki->key.string();
  }
  return setup;
}

// Runs the server on its own thread for the life of the object.
class RunningServer {
 public:
  explicit RunningServer(const Options& o) : server_(Server::create(o).value()), thread_([this] { server_->run(); }) {}
  ~RunningServer() {
    server_->stop();
    thread_.join();
  }
  std::uint16_t port() const { return server_->port(); }
  Server& server() { return *server_; }

 private:
  std::unique_ptr<Server> server_;
  std::thread thread_;
};

}  // namespace zv::devserver::testing
