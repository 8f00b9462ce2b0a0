#pragma once

#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "support/ChildProcess.h"

namespace lumora::test {

// A case that adds interfaces and routes of its own does so in a network
// namespace of its own, which a process cannot leave behind: the threads it
// starts there stay there, and so would every later case of a whole or
// shuffled run. So the case runs in a child process of the test program (that
// case alone, with LUMORA_OWN_NETNS_RUN set), which moves into a new network
// namespace; the parent takes the child's outcome as the case's own (a
// failure with the child's output, a skip with its reason) and stays where it
// was.
//
//   TEST(Suite, Case) {
//       if (!test::enterOwnNetworkNamespace()) return;
//       ...  // in the child, in a fresh network namespace
//   }
//
// False in the parent once the child has run, and in a child that cannot
// make a namespace (the case is skipped); true in the child, in its namespace.
inline bool enterOwnNetworkNamespace() {
    constexpr const char* kInner = "LUMORA_OWN_NETNS_RUN";
    if (std::getenv(kInner) != nullptr) {
        if (::unshare(CLONE_NEWNET) != 0) {
            [] { GTEST_SKIP() << "cannot create a network namespace"; }();
            return false;
        }
        return true;
    }
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) {
        ADD_FAILURE() << "cannot find the test program";
        return false;
    }
    exe[n] = 0;
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(info->test_suite_name()) + "." + info->name();
    // The case alone, whatever sharding or report file the parent run has.
    ChildProcess child(exe, {"--gtest_filter=" + name},
                       {std::string(kInner) + "=1", "GTEST_OUTPUT=", "GTEST_TOTAL_SHARDS=", "GTEST_SHARD_INDEX=",
                        "GTEST_SHARD_STATUS_FILE="});
    const int status = child.wait(std::chrono::minutes(5));
    const std::string output = child.out + child.err;
    if (status != 0) {
        ADD_FAILURE() << name << " in its own network namespace ended with " << status << ":\n" << output;
    } else if (output.find("[  SKIPPED ] 1 test") != std::string::npos) {
        [&] { GTEST_SKIP() << "in its own network namespace:\n" << output; }();
    } else if (output.find("[  PASSED  ] 1 test") == std::string::npos) {
        ADD_FAILURE() << name << " did not run in its own network namespace:\n" << output;
    }
    return false;
}

}  // namespace lumora::test
