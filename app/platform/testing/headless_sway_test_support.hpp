#pragma once
// A wlroots compositor for tests: sway with its headless backend and software renderer, one output of the given
// size, its socket in a private runtime folder. Run as root, it runs as the unprivileged user nobody (sway
// refuses root); the socket is reached by its path.
#include <memory>
#include <string>

#include "app/platform/testing/child_process_test_support.hpp"

namespace zv::app::platform::testing {

class HeadlessSway {
 public:
  HeadlessSway(int width, int height);
  ~HeadlessSway();
  HeadlessSway(const HeadlessSway&) = delete;
  HeadlessSway& operator=(const HeadlessSway&) = delete;

  // Empty when sway did not come up.
  const std::string& socket() const { return socket_; }
  // Why it did not, for the test's message.
  const std::string& problem() const { return problem_; }

 private:
  std::string folder_;
  std::string socket_;
  std::string problem_;
  std::unique_ptr<ChildProcess> process_;
};

}  // namespace zv::app::platform::testing
