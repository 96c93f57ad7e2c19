#pragma once
// Where the portal's grants are kept between sessions and runs: each a restore token that lets the next session
// start without asking the user. A token serves once; every start hands out the next one. Any thread.
#include <mutex>
#include <string>

namespace zv::app::platform {

enum class PortalGrant { screenCast, remoteDesktop };

class PortalGrants {
 public:
  virtual ~PortalGrants() = default;
  // Empty when there is none.
  virtual std::string restoreToken(PortalGrant grant) = 0;
  // Keeps the token for the next session; an empty one forgets the grant.
  virtual void keep(PortalGrant grant, const std::string& token) = 0;
};

// Grants kept for this run only (and what a store over the keychain keeps in reach).
class RunPortalGrants : public PortalGrants {
 public:
  std::string restoreToken(PortalGrant grant) override {
    std::lock_guard lock(mutex_);
    return tokens_[index(grant)];
  }
  void keep(PortalGrant grant, const std::string& token) override {
    std::lock_guard lock(mutex_);
    tokens_[index(grant)] = token;
  }

 private:
  static int index(PortalGrant grant) { return grant == PortalGrant::screenCast ? 0 : 1; }
  std::mutex mutex_;
  std::string tokens_[2];
};

}  // namespace zv::app::platform
