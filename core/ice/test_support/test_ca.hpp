#pragma once
// A certificate authority made for one test or benchmark with the openssl tool, and server certificates it
// signs (header only, no test framework). Everything lives in a directory removed on destruction.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace zv::ice::testing {

class TestCa {
 public:
  struct Issued {
    std::string cert;
    std::string key;
  };

  // Creates the CA; error() tells when that failed.
  explicit TestCa(const std::string& name = "zv test CA") {
    char dir_template[] = "/tmp/zv-ca-XXXXXX";
    if (mkdtemp(dir_template) == nullptr) {
      error_ = "cannot create a directory for the test CA";
      return;
    }
    dir_ = dir_template;
    if (!run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj '/CN=" + name +
             "' -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign -keyout " +
             path("ca.key") + " -out " + ca_file())) {
      error_ = "openssl could not create the test CA";
    }
  }
  ~TestCa() {
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  TestCa(const TestCa&) = delete;
  TestCa& operator=(const TestCa&) = delete;

  const std::string& error() const { return error_; }
  std::string ca_file() const { return path("ca.pem"); }

  // A server certificate for the DNS names and IP addresses given, with its key; empty texts when openssl failed.
  Issued issue(const std::string& stem, const std::vector<std::string>& dns, const std::vector<std::string>& ips) {
    std::string names;
    for (const auto& d : dns) names += (names.empty() ? "" : ",") + std::string("DNS:") + d;
    for (const auto& i : ips) names += (names.empty() ? "" : ",") + std::string("IP:") + i;
    std::ofstream(path(stem + ".ext")) << "subjectAltName=" << names
                                       << "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n";
    Issued out{path(stem + ".pem"), path(stem + ".key")};
    const bool made =
        run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj '/CN=" + stem + "' -keyout " +
            out.key + " -out " + path(stem + ".csr")) &&
        run("openssl x509 -req -days 2 -in " + path(stem + ".csr") + " -CA " + ca_file() + " -CAkey " +
            path("ca.key") + " -CAcreateserial -extfile " + path(stem + ".ext") + " -out " + out.cert);
    return made ? out : Issued{};
  }

 private:
  std::string path(const std::string& file) const { return dir_ + "/" + file; }
  static bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

  std::string dir_;
  std::string error_;
};

}  // namespace zv::ice::testing
