// The swap script under /bin/sh with trees of dummy programs: it waits for the old program to end, puts the new
// tree in its place and starts it, keeps the old one until the new one says it started, and puts the old one back
// and starts it whenever a step fails or that word does not come; the work folder goes in every case.
#include "app/update/relaunch_script.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>

#include <QFile>

#include "app/platform/testing/child_process_test_support.hpp"
#include "app/update/bundle/bundle_test_support.hpp"
#include "app/support/testing.hpp"
#include "app/update/update_test_support.hpp"

namespace zv::app::update {
namespace {

namespace fs = std::filesystem;
namespace bt = bundle::testing;
using platform::testing::ChildProcess;

// Whether the process has a child running sleep: the script is in one of its waits.
bool sleepsInAChild(pid_t pid) {
  for (const auto& proc : fs::directory_iterator("/proc")) {
    std::ifstream stat(proc.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...
    const auto close = line.rfind(')');
    if (close == std::string::npos || line.find("(sleep)") == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == pid) return true;
  }
  return false;
}

class RelaunchScriptTest : public ::testing::Test {
 protected:
  RelaunchScriptTest() : dir_("relaunch") {
    testing::makeReleaseTree(target(), "1.0.0");
    testing::makeReleaseTree(work() / "zvremote", "2.0.0");
    bt::writeFile(script(), relaunchScriptText().toStdString(), 0700);
  }
  ~RelaunchScriptTest() override {
    for (const pid_t pid : startedPids()) testing::endProcess(pid);
  }
  fs::path target() const { return dir_ / "opt/zvremote"; }
  fs::path work() const { return dir_ / "opt/zvremote-update-T"; }
  fs::path script() const { return dir_ / "apply_update.sh"; }
  fs::path log() const { return dir_ / "log"; }
  std::vector<std::string> env() const { return {"ZV_UPDATE_TEST_LOG=" + log().string()}; }
  std::vector<std::string> lines() const { return testing::logLines(log()); }
  std::vector<pid_t> startedPids() const { return testing::startedPids(log()); }
  // Runs the script for the running old program, ended once the script waits for it; the script's status.
  int runSwap(const fs::path& workFolder, int startLimitSeconds = kStartLimitSeconds) {
    ChildProcess old({(target() / "bin/zvremote").string()}, env());
    EXPECT_TRUE(support::testing::eventually([&] { return lines().size() == 1; }));
    ChildProcess swap({"/bin/sh", script().string(), std::to_string(old.pid()), (work() / "zvremote").string(),
                       target().string(), workFolder.string(), std::to_string(startLimitSeconds)},
                      env());
    EXPECT_TRUE(support::testing::eventually([&] { return sleepsInAChild(swap.pid()); }));
    // Waiting for the old program: nothing has moved yet.
    EXPECT_EQ(bt::readFile(target() / "bin/zvremote"), testing::dummyProgram("1.0.0"));
    ::kill(old.pid(), SIGTERM);
    EXPECT_EQ(old.waitForExit(10000), 0);
    const auto status = swap.waitForExit((startLimitSeconds + 30) * 1000);
    EXPECT_TRUE(status);
    return status.value_or(-1);
  }
  bool backupRemains() const {
    for (const auto& e : fs::directory_iterator(dir_ / "opt")) {
      if (e.path().filename().string().starts_with("zvremote.zvremote-old-")) return true;
    }
    return false;
  }

  bt::ScratchDir dir_;
};

TEST_F(RelaunchScriptTest, SwapsOnceTheProgramHasEndedAndStartsTheNewVersionInItsPlace) {
  EXPECT_EQ(runSwap(work()), 0);
  const auto log = lines();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[1], "1.0.0 ended");
  EXPECT_TRUE(log[2].starts_with("2.0.0 ")) << log[2];
  EXPECT_TRUE(log[2].ends_with(" " + fs::canonical(target()).string())) << log[2];
  EXPECT_NE(startedPids()[0], startedPids()[1]);
  EXPECT_EQ(bt::readFile(target() / "bin/zvremote"), testing::dummyProgram("2.0.0"));
  EXPECT_FALSE(fs::exists(work()));
  EXPECT_FALSE(backupRemains());
}

TEST_F(RelaunchScriptTest, PutsTheOldVersionBackWhenTheSwapFails) {
  // A new version that logs its start as the dummy does, then does what it is given instead of saying it started.
  const auto failing = [](const std::string& then) {
    return [then](const fs::path& staged) {
      bt::writeFile(staged / "bin/zvremote",
                    "#!/bin/sh\necho \"2.0.0 $$ new\" >> \"$ZV_UPDATE_TEST_LOG\"\n" + then + "\n", 0755);
    };
  };
  const struct {
    const char* what;
    std::function<void(const fs::path& staged)> arrange;
    int startLimitSeconds;
  } cases[] = {
      {"the staged tree is gone", [](const fs::path& staged) { fs::remove_all(staged); }, kStartLimitSeconds},
      {"the new version does not start", [](const fs::path& staged) {
         bt::writeFile(staged / "bin/zvremote", "#!/bin/sh\nexit 3\n", 0755);
       }, kStartLimitSeconds},
      // Well past the first seconds, but before it said it started.
      {"the new version fails after 4 s", failing("sleep 4; exit 3"), kStartLimitSeconds},
      {"the new version ends well without saying it started", failing("exit 0"), kStartLimitSeconds},
      {"the new version never says it started", failing("trap 'exit 0' TERM; while :; do sleep 0.1; done"), 2},
  };
  for (const auto& c : cases) {
    fs::remove(log());
    fs::create_directories(work());
    testing::makeReleaseTree(work() / "zvremote", "2.0.0");
    c.arrange(work() / "zvremote");
    EXPECT_EQ(runSwap(work(), c.startLimitSeconds), 1) << c.what;
    EXPECT_EQ(bt::readFile(target() / "bin/zvremote"), testing::dummyProgram("1.0.0")) << c.what;
    // The old version started again.
    EXPECT_TRUE(support::testing::eventually([&] {
      const auto log = lines();
      return !log.empty() && log.back().starts_with("1.0.0 ") && log.back() != "1.0.0 ended";
    })) << c.what;
    EXPECT_FALSE(fs::exists(work())) << c.what;
    EXPECT_FALSE(backupRemains()) << c.what;
    for (const pid_t pid : startedPids()) testing::endProcess(pid);
  }
}

TEST_F(RelaunchScriptTest, LeavesTheOldVersionWhenItCannotBeMovedAside) {
  const fs::path elsewhere = dir_ / "work-elsewhere";
  fs::rename(work(), elsewhere);
  testing::ReadOnlyFolder locked(dir_ / "opt");
  ASSERT_TRUE(locked.ok()) << "cannot make a folder read-only here";
  EXPECT_EQ(runSwap(elsewhere), 1);
  EXPECT_EQ(bt::readFile(target() / "bin/zvremote"), testing::dummyProgram("1.0.0"));
  EXPECT_TRUE(support::testing::eventually([&] { return lines().size() == 3; }));
  EXPECT_TRUE(lines().back().starts_with("1.0.0 "));
  EXPECT_FALSE(fs::exists(elsewhere));
}

}  // namespace
}  // namespace zv::app::update
