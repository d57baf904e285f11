// The main of a test suite that listens on fixed loopback ports (com6 always dials
// 127.0.0.1:9500): the suite runs in a network namespace of its own, entered before gtest or
// anything else can start a thread. Link it in place of gtest_main, and register the suite as
// one test (add_test) rather than by discovery, which would run this main to list the tests.

#include <gtest/gtest.h>

#include "support/network_namespace.h"

int main(int argc, char** argv) {
  testsupport::EnterOwnNetworkNamespaceOrExit(argv[0]);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
