// The main of every application test program: the tests run on the thread of a Qt application object, which is
// the application's main thread, so that timers, sockets and coroutines behave as in the program.
#include <QCoreApplication>

#include <gmock/gmock.h>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
