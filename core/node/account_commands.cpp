// The node's account commands: blocking sign-in calls to the account server, refused on the node's own threads.
#include <string>

#include "core/messages/json_record.hpp"
#include "core/node/account_calls.hpp"
#include "core/node/node.hpp"
#include "core/runtime/trace.hpp"

namespace zv::node {
namespace {

// The account calls wait for the network on the calling thread; on one of the node's own workers that wait
// would hold a thread the node's tasks need.
Result<messages::AuthResponse> refuse_blocking_call(std::string_view function) {
  const std::string text = std::string(function) + " refused on a core worker thread";
  runtime::trace::error("node", text);
  return fail(text);
}

}  // namespace

Result<messages::AuthResponse> ZVNode::login_account_for_device(std::string_view server, std::string_view email,
                                                                std::string_view password, const Uuid& device_id) {
  if (on_runtime_thread()) return refuse_blocking_call("login_account");
  messages::LoginRequest request{std::string(email), std::string(password), device_id};
  return post_auth_request(*state_->http, server, kLoginPath, messages::json::encode(request), kLoginFailed);
}

Result<messages::AuthResponse> ZVNode::register_account_for_device(std::string_view server, std::string_view email,
                                                                   std::string_view password,
                                                                   std::string_view display_name,
                                                                   const Uuid& device_id) {
  if (on_runtime_thread()) return refuse_blocking_call("register_account");
  messages::RegisterRequest request{std::string(email), std::string(password), std::string(display_name),
                                    device_id, std::nullopt};
  return post_auth_request(*state_->http, server, kRegisterPath, messages::json::encode(request), kRegisterFailed);
}

Result<messages::AuthResponse> ZVNode::login_account(std::string_view server, std::string_view email,
                                                     std::string_view password) {
  return login_account_for_device(server, email, password, current_local_device_id().value_or(Uuid::new_v4()));
}

Result<messages::AuthResponse> ZVNode::register_account(std::string_view server, std::string_view email,
                                                        std::string_view password, std::string_view display_name) {
  return register_account_for_device(server, email, password, display_name,
                                     current_local_device_id().value_or(Uuid::new_v4()));
}

}  // namespace zv::node
