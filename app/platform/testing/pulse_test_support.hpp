#pragma once
// A sound server for tests: a private PulseAudio daemon whose default sink is a 48 kHz stereo null sink, so that
// what a test plays can be heard again on the sink's monitor. It listens on a socket in a directory of its own.
#include <memory>
#include <string>

#include "app/platform/testing/child_process_test_support.hpp"

namespace zv::app::platform::testing {

class PulseServer {
 public:
  PulseServer();
  ~PulseServer();
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  // Once the server answers on its socket.
  bool ready() const { return ready_; }
  // "unix:/path/native", as PulseAudio clients take it.
  const std::string& address() const { return address_; }
  // Adds a second null sink and makes it the default, as a change of output device does.
  bool switchDefaultSink(const std::string& name);

 private:
  bool pactl(const std::string& args) const;

  std::string directory_;
  std::string address_;
  std::unique_ptr<ChildProcess> process_;
  bool ready_ = false;
};

}  // namespace zv::app::platform::testing
