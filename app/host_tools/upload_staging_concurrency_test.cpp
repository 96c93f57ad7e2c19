// The staging of uploads from many threads at once: the chunks of one transfer are written one at a time.
#include <thread>
#include <vector>

#include "app/host_tools/file_tool_test_support.hpp"

namespace zv::app::host_tools {
namespace {

using UploadStagingConcurrency = testing::FileToolTest;

TEST_F(UploadStagingConcurrency, ChunksOfOneTransferFromManyThreadsAreWrittenOneAtATime) {
  // Each thread restarts the transfer with a first chunk of its own length and byte. Written one at a time, the
  // staged file is always one thread's chunk whole; interleaved, a write and another's cut would mix them.
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      const QByteArray mine(20'000 * (t + 1), static_cast<char>('a' + t));
      for (int i = 0; i < 40; ++i) tool->staging().writeChunk("dev-a", "t", 0, mine);
    });
  }
  for (auto& th : threads) th.join();
  QFile file(QString::fromStdString(tool->staging().stagedPath("dev-a", "t")));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray staged = file.readAll();
  ASSERT_FALSE(staged.isEmpty());
  const char byte = staged.front();
  EXPECT_EQ(staged.size(), 20'000 * (byte - 'a' + 1));
  EXPECT_EQ(staged.count(byte), staged.size());
}

}  // namespace
}  // namespace zv::app::host_tools
