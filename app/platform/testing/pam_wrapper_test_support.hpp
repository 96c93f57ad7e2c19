#pragma once
// PAM for tests, through pam_wrapper: a service of the test's own ("zvremote-test", pam_matrix over a password
// file in a scratch directory) that accepts this process's user with kPamTestPassword and nothing else. The
// wrapper works only when preloaded, so a test that needs it runs itself again in a child of this test program,
// and the child does the work:
//
//   TEST(Suite, Name) {
//     if (!testing::underPamWrapper()) {
//       ZV_EXPECT_PASSES_UNDER_PAM_WRAPPER();
//       return;
//     }
//     ... PAM calls with testing::kPamTestService ...
//   }
#include <string>

namespace zv::app::platform::testing {

inline constexpr char kPamTestService[] = "zvremote-test";
inline constexpr char kPamTestPassword[] = "correct horse";

// Whether this process is such a child.
bool underPamWrapper();

struct PamChildRun {
  std::string failure;  // empty when the child ran
  int exitCode = -1;
  std::string output;
};
// In the parent: runs this test program again with only the tests that filter names, under pam_wrapper.
PamChildRun runUnderPamWrapper(const std::string& gtestFilter);

}  // namespace zv::app::platform::testing

// Fails the current test unless its run in a child under pam_wrapper passes (the child's output then goes into
// the failure message).
#define ZV_EXPECT_PASSES_UNDER_PAM_WRAPPER()                                                               \
  do {                                                                                                      \
    const auto* zvTest = ::testing::UnitTest::GetInstance()->current_test_info();                           \
    const auto zvRun = ::zv::app::platform::testing::runUnderPamWrapper(std::string(zvTest->test_suite_name()) + \
                                                                        "." + zvTest->name());              \
    ASSERT_EQ(zvRun.failure, "");                                                                           \
    EXPECT_EQ(zvRun.exitCode, 0) << zvRun.output;                                                           \
    EXPECT_NE(zvRun.output.find("[  PASSED  ] 1 test"), std::string::npos) << zvRun.output;               \
  } while (false)
