#include "app/platform/testing/headless_sway_test_support.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace zv::app::platform::testing {
namespace {

constexpr uid_t kNobody = 65534;

}  // namespace

HeadlessSway::HeadlessSway(int width, int height) {
  char folder[] = "/tmp/zv-sway-XXXXXX";
  if (!mkdtemp(folder)) {
    problem_ = "no scratch folder";
    return;
  }
  folder_ = folder;
  const std::string runtime = folder_ + "/run", home = folder_ + "/home";
  std::filesystem::create_directories(runtime);
  std::filesystem::create_directories(home + "/.config/sway");
  {
    std::ofstream config(home + "/.config/sway/config");
    config << "output HEADLESS-1 resolution " << width << "x" << height << " position 0 0\n"
           << "default_border none\n"
           << "seat * hide_cursor 0\n";
  }
  std::vector<std::string> args{"/usr/bin/sway", "--config", home + "/.config/sway/config"};
  const bool root = geteuid() == 0;
  if (root) {
    for (const auto& p : std::filesystem::recursive_directory_iterator(folder_)) chown(p.path().c_str(), kNobody, kNobody);
    chown(folder_.c_str(), kNobody, kNobody);
    args.insert(args.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  }
  chmod(runtime.c_str(), 0700);
  process_ = std::make_unique<ChildProcess>(
      args,
      std::vector<std::string>{"XDG_RUNTIME_DIR=" + runtime, "HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config",
                               "WLR_BACKENDS=headless", "WLR_RENDERER=pixman", "WLR_LIBINPUT_NO_DEVICES=1",
                               "WAYLAND_DISPLAY=", "DISPLAY=", "XDG_SESSION_TYPE=wayland"},
      -1, std::string(), folder_ + "/sway.log");
  // Generous: a loaded machine may take seconds to start it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline && process_->running()) {
    for (const auto& entry : std::filesystem::directory_iterator(runtime)) {
      const auto name = entry.path().filename().string();
      if (name.rfind("wayland-", 0) == 0 && name.find('.') == std::string::npos && entry.is_socket()) {
        socket_ = entry.path().string();
        return;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  problem_ = "sway did not start (is the sway package installed?); its log: " + folder_ + "/sway.log";
}

HeadlessSway::~HeadlessSway() {
  process_.reset();
  if (!folder_.empty() && socket_.size()) std::filesystem::remove_all(folder_);
}

}  // namespace zv::app::platform::testing
