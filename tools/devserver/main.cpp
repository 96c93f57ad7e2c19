// zv-devserver: the local account and signaling server. See --help.
#include <spdlog/spdlog.h>

#include <iostream>

#include "tools/devserver/server/options.hpp"
#include "tools/devserver/server/server.hpp"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  auto options = zv::devserver::parse_options(args);
  if (!options) {
    std::cerr << "zv-devserver: " << options.error().message << "\n";
    return 2;
  }
  if (options->help) {
    std::cout << zv::devserver::usage();
    return 0;
  }
  auto server = zv::devserver::Server::create(*options);
  if (!server) {
    std::cerr << "zv-devserver: " << server.error().message << "\n";
    return 1;
  }
  (*server)->stop_on_interrupt();
  const std::string base = (*server)->base_url();
  spdlog::info("serving {} (signaling at {}/ws/device), database {}, TURN {}", base,
               (base.starts_with("https") ? "wss" : "ws") + base.substr(base.find(':')), options->db_path,
               options->turn_secret.empty() ? "without relay credentials" : "with shared-secret credentials");
  (*server)->run();
  spdlog::info("stopped");
  return 0;
}
