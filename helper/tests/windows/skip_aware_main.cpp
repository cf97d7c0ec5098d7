// The test programs' entry under Wine: a program whose every selected test was
// skipped (the facility it needs is missing here) exits with 77, which the
// test runner reports as skipped rather than passed.
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  const ::testing::UnitTest& tests = *::testing::UnitTest::GetInstance();
  if (result == 0 && tests.test_to_run_count() > 0 && tests.skipped_test_count() == tests.test_to_run_count()) {
    return 77;
  }
  return result;
}
