#pragma once
// The browser sign-in flow: a flow is started with a poll token (kept by the app) and a flow id (carried
// by the authorize page's address); the page completes or fails it; the app learns the outcome by polling
// or by trading the one-time code that the page hands to its callback address. In memory only, at most
// kMaxFlows flows at a time; sweep() forgets what can no longer be used.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/runtime/uuid.hpp"

namespace zv::devserver {

class WebSignIn {
 public:
  static constexpr std::int64_t kFlowSecs = 600;
  static constexpr std::int64_t kCodeSecs = 300;
  static constexpr std::size_t kMaxFlows = 10'000;

  enum class Status { pending, completed, failed, expired };

  struct Started {
    std::string poll_token;
    std::string flow_id;
  };
  struct PollView {
    Status status = Status::pending;
    std::string auth_json;   // the sign-in answer, when completed
    std::string error_code;  // when failed
  };
  struct Grant {
    Uuid user_id;
    std::optional<Uuid> device_id;
  };

  // None while kMaxFlows flows are live. state: the app's value that the callback address carries back (empty:
  // none).
  std::optional<Started> start(std::optional<Uuid> device_id, std::int64_t now, std::string state = {});
  // The state value of a known flow (empty for an unknown one).
  std::string state_of(std::string_view flow_id) const;
  // The device of a flow that still waits for the page; none for an unknown, finished or expired flow.
  std::optional<std::optional<Uuid>> pending_device(std::string_view flow_id, std::int64_t now) const;
  // Completes a pending flow with the sign-in answer for the poll and returns the callback's one-time code.
  std::optional<std::string> complete(std::string_view flow_id, std::string auth_json, const Grant& grant,
                                      std::int64_t now);
  bool fail(std::string_view flow_id, std::string error_code);
  // None for an unknown poll token.
  std::optional<PollView> poll(std::string_view poll_token, std::int64_t now) const;
  // Uses up a one-time code; none when unknown or expired.
  std::optional<Grant> exchange(std::string_view code, std::int64_t now);
  // Forgets expired flows and codes.
  void sweep(std::int64_t now);

 private:
  struct Flow {
    std::string poll_token;
    std::optional<Uuid> device_id;
    std::int64_t created = 0;
    PollView view;
    std::string state;
  };
  struct Code {
    Grant grant;
    std::int64_t created = 0;
  };
  Flow* live_pending(std::string_view flow_id, std::int64_t now);

  std::unordered_map<std::string, Flow> flows_;              // by flow id
  std::unordered_map<std::string, std::string> by_poll_;     // poll token -> flow id
  std::unordered_map<std::string, Code> codes_;
};

}  // namespace zv::devserver
