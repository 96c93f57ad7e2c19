#include "app/host_tools/protected_paths.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>

namespace zv::app::host_tools {
namespace {

// The system itself, its configuration, its state and the kernel's own trees.
constexpr std::array<std::string_view, 13> kSystemRoots{"/proc", "/sys",  "/dev", "/run", "/boot", "/etc", "/var/lib",
                                                        "/root", "/usr",  "/bin", "/sbin", "/lib", "/lib64"};
// Credentials, shell histories, the desktop's key rings, the programs and files that run at start-up or log-in,
// the browsers' profiles, the mail programs' stores and this program's own data.
constexpr std::array<std::string_view, 42> kHomeEntries{
    ".ssh",          ".gnupg",        ".aws",           ".kube",         ".config",        ".docker",
    ".azure",        ".gcloud",       ".netrc",         ".npmrc",        ".pypirc",        ".git-credentials",
    ".pgpass",       ".password-store", ".pki",         ".zsh_history",  ".bash_history",  ".viminfo",
    ".lesshst",      ".python_history", ".local/share/keyrings", ".local/bin", ".local/share/applications",
    ".profile",      ".bashrc",       ".bash_profile",  ".bash_login",   ".bash_logout",   ".zshrc",
    ".zprofile",     ".zshenv",       ".zlogin",        ".xprofile",     ".xsessionrc",    ".xinitrc",
    ".pam_environment", ".mozilla",   ".thunderbird",   ".local/share/evolution",         ".local/share/zvremote",
    ".var/app",      "snap"};
constexpr std::array<std::string_view, 9> kFileNames{"id_rsa",        "id_ed25519", "id_ecdsa", "id_dsa",           "authorized_keys",
                                                     "known_hosts",   ".env",       ".env.local", ".env.production"};
constexpr std::array<std::string_view, 2> kReadOnlySystemRoots{"/opt", "/snap"};
constexpr std::array<std::string_view, 1> kReadOnlyHomeEntries{"Applications"};

std::string parentOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

std::string_view lastComponent(std::string_view path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

}  // namespace

std::span<const std::string_view> protectedSystemRoots() { return kSystemRoots; }

bool isPathInside(std::string_view path, std::string_view folder) {
  if (folder == "/") return path.starts_with('/');
  if (path == folder) return true;
  return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

ProtectedPaths::ProtectedPaths(const std::string& home, const std::vector<std::string>& extra) {
  const std::string base = home == "/" ? std::string() : home;
  for (const auto root : kSystemRoots) add(std::string(root), false);
  for (const auto entry : kHomeEntries) add(base + "/" + std::string(entry), false);
  for (const auto& path : extra) add(path, false);
  for (const auto root : kReadOnlySystemRoots) add(std::string(root), true);
  for (const auto entry : kReadOnlyHomeEntries) add(base + "/" + std::string(entry), true);
}

void ProtectedPaths::add(const std::string& path, bool readOnly) {
  (readOnly ? readOnly_ : protected_).push_back(path);
  // The folder as it is reached (a symbolic link is followed), so that every way to it is known.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) (readOnly ? readOnlyIds_ : protectedIds_).insert({st.st_dev, st.st_ino});
}

bool ProtectedPaths::protectedName(std::string_view name) {
  return std::ranges::any_of(kFileNames, [&](std::string_view n) { return equalsIgnoringAsciiCase(n, name); });
}

bool ProtectedPaths::textInside(const std::string& canonical, bool forWrite) const {
  const auto inside = [&](const std::string& folder) { return isPathInside(canonical, folder); };
  return std::ranges::any_of(protected_, inside) || (forWrite && std::ranges::any_of(readOnly_, inside));
}

// A second name of a file may lie in any folder, a protected one too: such a file is never served.
bool ProtectedPaths::hasOtherNames(const struct stat& st) { return S_ISREG(st.st_mode) && st.st_nlink > 1; }

bool ProtectedPaths::isProtectedEntry(const std::string& canonical, const struct stat& st) const {
  return protectedName(lastComponent(canonical)) || textInside(canonical, false) ||
         protectedIds_.contains({st.st_dev, st.st_ino}) || hasOtherNames(st);
}

bool ProtectedPaths::isProtected(const std::string& canonical, bool forWrite, const std::string& exemptPrefix) const {
  if (protectedName(lastComponent(canonical)) || textInside(canonical, forWrite)) return true;
  for (std::string p = canonical;; p = parentOf(p)) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) {
      const Identity id{st.st_dev, st.st_ino};
      if (protectedIds_.contains(id) || (forWrite && readOnlyIds_.contains(id))) return true;
      if (!forWrite && p == canonical && hasOtherNames(st)) return true;
    }
    if (p == "/") break;
  }
  if (!forWrite) return false;
  // Nothing hidden is written: neither a hidden file nor anything in a hidden folder.
  std::string_view rest = canonical;
  if (!exemptPrefix.empty() && isPathInside(canonical, exemptPrefix)) rest.remove_prefix(exemptPrefix.size());
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '/' && i + 1 < rest.size() && rest[i + 1] == '.') return true;
  }
  return false;
}

}  // namespace zv::app::host_tools
