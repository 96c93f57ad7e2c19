// Spawned tasks: a cancelled or orphaned task stops at its next check and changes nothing, a sleep ends early on
// cancellation, and a task set ends every task it holds.
#include "app/support/task.hpp"

#include <memory>
#include <string>
#include <vector>

#include <QObject>

#include <gtest/gtest.h>

#include "app/support/one_shot.hpp"
#include "app/support/testing.hpp"

namespace zv::app::support {
namespace {

using namespace std::chrono_literals;
using testing::eventually;

class Owner : public QObject {
 public:
  std::vector<std::string> steps;
  TaskSet tasks;

  // Sleeps, then records a step, attempts times.
  static QCoro::Task<> runSteps(TaskGuard<Owner> self, int attempts, std::chrono::milliseconds pause) {
    for (int i = 0; i < attempts; ++i) {
      co_await self.sleep(pause);
      if (!self) co_return;
      self->steps.push_back("step " + std::to_string(i));
    }
    self->steps.push_back("done");
  }
};

TEST(Task, RunsToTheEndAndReportsFinished) {
  Owner owner;
  const TaskHandle handle = spawn(&owner, &Owner::runSteps, 2, 1ms);
  EXPECT_FALSE(handle.isFinished());
  ASSERT_TRUE(eventually([&] { return handle.isFinished(); }));
  EXPECT_EQ(owner.steps, (std::vector<std::string>{"step 0", "step 1", "done"}));
  EXPECT_FALSE(handle.isCancelled());
}

TEST(Task, CancelEndsTheSleepAtOnceAndTheBodyChangesNothing) {
  Owner owner;
  const TaskHandle handle = spawn(&owner, &Owner::runSteps, 3, 1h);
  handle.cancel();
  // The hour-long sleep ended inside cancel(): the body has already seen the cancellation and returned.
  EXPECT_TRUE(handle.isFinished());
  EXPECT_TRUE(handle.isCancelled());
  EXPECT_TRUE(owner.steps.empty());
  handle.cancel();  // idempotent
}

TEST(Task, ASleepAfterCancellationDoesNotWait) {
  Owner owner;
  struct Body {
    QCoro::Task<> operator()(TaskGuard<Owner> self, Future<int> gate) const {
      co_await gate;
      co_await self.sleep(1h);
      self->steps.push_back(self.cancelled() ? "cancelled" : "slept");
    }
  };
  Promise<int> gate;
  const TaskHandle handle = spawn(&owner, Body{}, gate.future());
  handle.cancel();
  gate.resolve(1);
  EXPECT_TRUE(handle.isFinished());
  EXPECT_EQ(owner.steps, std::vector<std::string>{"cancelled"});
}

TEST(Task, AnOrphanedTaskSeesItsOwnerGone) {
  auto owner = std::make_unique<Owner>();
  std::vector<std::string> seen;
  struct Body {
    QCoro::Task<> operator()(TaskGuard<Owner> self, Future<int> gate, std::vector<std::string>* seen) const {
      co_await gate;
      seen->push_back(self ? "owner alive" : "owner gone");
    }
  };
  Promise<int> gate;
  const TaskHandle handle = spawn(owner.get(), Body{}, gate.future(), &seen);
  owner.reset();
  gate.resolve(1);
  EXPECT_TRUE(handle.isFinished());
  EXPECT_EQ(seen, std::vector<std::string>{"owner gone"});
}

TEST(TaskSet, CancelsEveryRunningTaskWhenDestroyed) {
  std::vector<TaskHandle> handles;
  {
    Owner owner;
    for (int i = 0; i < 3; ++i) handles.push_back(owner.tasks.spawn(&owner, &Owner::runSteps, 1, 1h));
    EXPECT_EQ(owner.tasks.running(), 3u);
  }
  for (const auto& h : handles) {
    EXPECT_TRUE(h.isCancelled());
    EXPECT_TRUE(h.isFinished());
  }
}

TEST(TaskSet, ForgetsFinishedTasks) {
  Owner owner;
  const auto first = owner.tasks.spawn(&owner, &Owner::runSteps, 1, 1ms);
  ASSERT_TRUE(eventually([&] { return first.isFinished(); }));
  owner.tasks.spawn(&owner, &Owner::runSteps, 1, 1h);
  EXPECT_EQ(owner.tasks.running(), 1u);
}

TEST(TaskSet, EndsTheSleepsOfItsOwnersCoroutinesWhenCancelled) {
  auto owner = std::make_unique<Owner>();
  std::vector<std::string> seen;
  struct Member {
    // Like a member coroutine of the owner: no guard, only the set's sleep and a liveness flag.
    static QCoro::Task<> run(TaskSet& set, std::shared_ptr<bool> alive, std::vector<std::string>* seen) {
      co_await set.sleep(1h);
      seen->push_back(*alive ? "alive" : "gone");
    }
  };
  auto alive = std::make_shared<bool>(true);
  Member::run(owner->tasks, alive, &seen);
  EXPECT_EQ(owner->tasks.running(), 1u);
  *alive = false;
  owner.reset();
  EXPECT_EQ(seen, std::vector<std::string>{"gone"});
}

TEST(TaskHandle, AnEmptyHandleIsNoTask) {
  TaskHandle none;
  EXPECT_TRUE(none.isEmpty());
  EXPECT_TRUE(none.isFinished());
  none.cancel();
  Owner owner;
  TaskHandle running = spawn(&owner, &Owner::runSteps, 1, 1h);
  TaskHandle copy = running;
  cancelAndClear(running);
  EXPECT_TRUE(running.isEmpty());
  EXPECT_TRUE(copy.isCancelled());
}

}  // namespace
}  // namespace zv::app::support
