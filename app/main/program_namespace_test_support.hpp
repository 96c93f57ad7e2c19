#pragma once
// A network namespace of a test's own for the programs it starts, with an address besides loopback (a veth pair
// with both ends inside: the one address the programs offer each other; they leave loopback out of their
// candidates) and the development server on its loopback. Included by the namespace tests only.
#include <filesystem>
#include <optional>
#include <string>

#include "core/ice/test_support/netns.hpp"
#include "tools/devserver/server/test_server.hpp"

namespace zv::app::shell::testing {

class ProgramNamespace {
 public:
  // dir: the test's folder, for the server's files; prefix: of the namespace's name.
  ProgramNamespace(const std::filesystem::path& dir, const std::string& prefix) : namespaces_(prefix) {
    const std::string ns = namespaces_.add("n");
    if (ns.empty()) {
      problem_ = "needs root and the ip tool";
      return;
    }
    if (!ice::testing::Namespaces::setup({"ip -n " + ns + " link add zvp0 type veth peer name zvp1",
                                          "ip -n " + ns + " addr add 10.77.90.1/24 dev zvp0",
                                          "ip -n " + ns + " link set zvp0 up", "ip -n " + ns + " link set zvp1 up"})) {
      problem_ = "the namespace's veth pair could not be made";
      return;
    }
    std::filesystem::create_directories(dir / "namespace");
    problem_ = ice::testing::run_in_namespace(ns, [&] {
      server_.emplace(devserver::testing::loopback_server_setup(dir / "namespace", false).options);
    });
    if (problem_.empty()) name_ = ns;
  }

  // Empty when it could not be made; problem() says why.
  const std::string& name() const { return name_; }
  const std::string& problem() const { return problem_; }
  std::string serverUrl() const { return "http://127.0.0.1:" + std::to_string(server_->port()); }

 private:
  ice::testing::Namespaces namespaces_;
  std::string name_;
  std::string problem_;
  std::optional<devserver::testing::RunningServer> server_;  // ends before the namespace goes
};

}  // namespace zv::app::shell::testing
