#pragma once
// Session events for tests: the test says when the session came back.
#include "app/platform/session_events/session_events.hpp"

namespace zv::app::platform {

class FakeSessionEvents final : public SessionEvents {
  Q_OBJECT

 public:
  using SessionEvents::SessionEvents;
  void comeBack(Reason reason) { emit cameBack(reason); }
};

}  // namespace zv::app::platform
