// The account calls of the C interface and the release of the texts they return.
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "core/node/account_calls.hpp"
#include "core/node/c_handle.hpp"

namespace {

// A copy that only zv_string_free releases. The JSON writer escapes every control character, so the text holds
// no NUL before its end.
char* owned_c_text(std::string_view text) noexcept {
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (!copy) return nullptr;
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  return copy;
}

// The answer of a call that failed inside the core, formed without allocating through C++.
constexpr std::string_view kInternalFailure = R"({"error":"internal error","ok":false})";

char* result_text(const zv::Result<zv::messages::AuthResponse>& result) {
  return owned_c_text(zv::node::auth_result_json(result));
}

}  // namespace

ZV_EXPORT char* zv_node_login(ZvNodeHandle handle, const char* server, const char* email, const char* password) {
  return zv::node::c_guard(
      __func__,
      [&] {
        if (!handle) return result_text(zv::fail("null handle"));
        using zv::node::owned_text;
        return result_text(zv::node::node_of(handle).login_account(owned_text(server), owned_text(email),
                                                                   owned_text(password)));
      },
      [] { return owned_c_text(kInternalFailure); });
}

ZV_EXPORT char* zv_node_register(ZvNodeHandle handle, const char* server, const char* email, const char* password,
                                 const char* display_name) {
  return zv::node::c_guard(
      __func__,
      [&] {
        if (!handle) return result_text(zv::fail("null handle"));
        using zv::node::owned_text;
        return result_text(zv::node::node_of(handle).register_account(
            owned_text(server), owned_text(email), owned_text(password), owned_text(display_name)));
      },
      [] { return owned_c_text(kInternalFailure); });
}

ZV_EXPORT void zv_string_free(char* text) {
  return zv::node::c_guard(__func__, [&] {
    if (!text) return;
    // The whole text may hold a token: wipe all of it, not only its first byte.
    explicit_bzero(text, std::strlen(text));
    std::free(text);
  });
}
