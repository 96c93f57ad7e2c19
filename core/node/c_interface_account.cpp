// The account calls of the C interface and the release of the texts they return.
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/node/account_calls.hpp"
#include "core/node/c_handle.hpp"

namespace {

// A copy that only zv_string_free releases. The JSON writer escapes every control character, so the text holds
// no NUL before its end.
char* owned_c_text(const std::string& text) {
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (!copy) return nullptr;
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

char* result_text(const zv::Result<zv::messages::AuthResponse>& result) {
  return owned_c_text(zv::node::auth_result_json(result));
}

}  // namespace

ZV_EXPORT char* zv_node_login(ZvNodeHandle handle, const char* server, const char* email, const char* password) {
  if (!handle) return result_text(zv::fail("null handle"));
  using zv::node::owned_text;
  return result_text(zv::node::node_of(handle).login_account(owned_text(server), owned_text(email),
                                                             owned_text(password)));
}

ZV_EXPORT char* zv_node_register(ZvNodeHandle handle, const char* server, const char* email, const char* password,
                                 const char* display_name) {
  if (!handle) return result_text(zv::fail("null handle"));
  using zv::node::owned_text;
  return result_text(zv::node::node_of(handle).register_account(owned_text(server), owned_text(email),
                                                                owned_text(password), owned_text(display_name)));
}

ZV_EXPORT void zv_string_free(char* text) {
  if (!text) return;
  // The whole text may hold a token: wipe all of it, not only its first byte.
  explicit_bzero(text, std::strlen(text));
  std::free(text);
}
