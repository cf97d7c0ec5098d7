// Test entry for window tests: a QApplication (the host's kind), and the
// option --artifact=<file> for tests that keep a picture.
#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

#include "client/testing/artifact_path.h"

namespace orbiq::testing_support {
std::string artifactPath;
}

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Listing the tests (ctest's discovery) needs no display.
  if (testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  for (int index = 1; index < argc; ++index) {
    const std::string argument = argv[index];
    if (argument.rfind("--artifact=", 0) == 0) orbiq::testing_support::artifactPath = argument.substr(11);
  }
  // The client keeps settings and secrets per user: give it a private home.
  QTemporaryDir home;
  for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"}) {
    qputenv(variable, (home.path() + QLatin1Char('/') + QLatin1String(variable)).toUtf8());
  }
  QApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
