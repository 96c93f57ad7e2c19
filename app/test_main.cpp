// The main of every application test program: the tests run on the thread of a Qt application object, which is
// the application's main thread, so that timers, sockets and coroutines behave as in the program. Built with
// ZV_TEST_WINDOWS, the object is a QApplication, on Qt's offscreen platform unless the run chose another.
#ifdef ZV_TEST_WINDOWS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

#include <gmock/gmock.h>

int main(int argc, char** argv) {
#ifdef ZV_TEST_WINDOWS
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
  TestApplication app(argc, argv);
  ::testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
