#include "app/platform/testing/pam_wrapper_test_support.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "app/platform/testing/child_process_test_support.hpp"

namespace zv::app::platform::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kWrapperLibrary[] = "/usr/lib/x86_64-linux-gnu/libpam_wrapper.so";
constexpr char kMatrixModule[] = "/usr/lib/x86_64-linux-gnu/pam_wrapper/pam_matrix.so";

std::string userName() {
  const passwd* entry = getpwuid(getuid());
  return entry && entry->pw_name ? entry->pw_name : "";
}

// The sanitizer's runtime, when this program has one: it must come first among the preloaded libraries.
std::string sanitizerRuntime() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    const auto slash = line.find('/');
    if (slash == std::string::npos) continue;
    const std::string path = line.substr(slash);
    const std::string name = fs::path(path).filename().string();
    if (name.rfind("libasan.so", 0) == 0 || name.rfind("libtsan.so", 0) == 0) return path;
  }
  return {};
}

std::string readAll(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

bool underPamWrapper() { return std::getenv("PAM_WRAPPER") != nullptr; }

PamChildRun runUnderPamWrapper(const std::string& gtestFilter) {
  PamChildRun run;
  if (!fs::exists(kWrapperLibrary)) {
    run.failure = "pam_wrapper is not installed (scripts/setup installs libpam-wrapper)";
    return run;
  }
  char pattern[] = "/tmp/zv-pam-XXXXXX";
  if (!mkdtemp(pattern)) {
    run.failure = "cannot make a scratch directory";
    return run;
  }
  const fs::path dir(pattern);
  const fs::path services = dir / "services";
  fs::create_directory(services);
  const fs::path passdb = dir / "passdb";
  std::ofstream(passdb) << userName() << ':' << kPamTestPassword << ':' << kPamTestService << '\n';
  std::ofstream(services / kPamTestService) << "auth required " << kMatrixModule << " passdb=" << passdb.string()
                                            << "\naccount required " << kMatrixModule
                                            << " passdb=" << passdb.string() << '\n';
  const std::string runtime = sanitizerRuntime();
  const std::string preload = (runtime.empty() ? "" : runtime + ":") + kWrapperLibrary;
  const fs::path log = dir / "child.log";
  {
    ChildProcess child({fs::read_symlink("/proc/self/exe").string(), "--gtest_filter=" + gtestFilter},
                       {"LD_PRELOAD=" + preload, "PAM_WRAPPER=1", "PAM_WRAPPER_SERVICE_DIR=" + services.string()},
                       -1, {}, log.string());
    if (!child.started()) {
      run.failure = "cannot start the child";
    } else if (const auto code = child.waitForExit(120000)) {
      run.exitCode = *code;
    } else {
      run.failure = "the child under pam_wrapper did not end";
    }
  }
  run.output = readAll(log);
  fs::remove_all(dir);
  return run;
}

}  // namespace zv::app::platform::testing
