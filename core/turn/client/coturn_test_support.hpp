#pragma once
// coturn on loopback for integration tests: the server of coturn_support.hpp, failing the test when it does
// not start.
#include <gtest/gtest.h>

#include "core/turn/client/coturn_support.hpp"

namespace zv::turn::testing {

class Coturn : public CoturnServer {
 public:
  explicit Coturn(std::vector<std::string> extra = {}) : CoturnServer(std::move(extra)) {
    if (!started()) {
      ADD_FAILURE() << "cannot start turnserver";
    } else if (!ready()) {
      ADD_FAILURE() << "turnserver did not answer on port " << port();
    }
  }
};

}  // namespace zv::turn::testing
