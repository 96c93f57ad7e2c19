#include "app/platform/testing/pulse_test_support.hpp"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/platform/testing/xvfb_test_support.hpp"

namespace zv::app::platform::testing {

PulseServer::PulseServer() {
  char pattern[] = "/tmp/zv-pulse-XXXXXX";
  if (!mkdtemp(pattern)) return;
  directory_ = pattern;
  address_ = "unix:" + directory_ + "/native";
  {
    std::ofstream script(directory_ + "/default.pa");
    script << "load-module module-null-sink sink_name=zvnull rate=48000 channels=2\n"
           << "set-default-sink zvnull\n"
           << "load-module module-native-protocol-unix socket=" << directory_ << "/native auth-anonymous=1\n";
  }
  // HOME and the runtime directory point into the scratch directory, so that nothing of the user's own sound
  // server (its cookie, its socket, its state) is touched.
  process_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"/usr/bin/pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                               "--use-pid-file=false", "--log-target=stderr", "--log-level=error", "-F",
                               directory_ + "/default.pa"},
      std::vector<std::string>{"HOME=" + directory_, "XDG_RUNTIME_DIR=" + directory_,
                               "XDG_CONFIG_HOME=" + directory_});
  if (!process_->started()) return;
  ready_ = waitFor([&] { return process_->running() && pactl("info"); });
}

PulseServer::~PulseServer() {
  process_.reset();
  if (!directory_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }
}

bool PulseServer::switchDefaultSink(const std::string& name) {
  return pactl("load-module module-null-sink sink_name=" + name + " rate=48000 channels=2") &&
         pactl("set-default-sink " + name);
}

bool PulseServer::pactl(const std::string& args) const {
  const std::string command = "PULSE_SERVER=" + address_ + " HOME=" + directory_ + " /usr/bin/pactl " + args +
                              " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

}  // namespace zv::app::platform::testing
