#pragma once
// The check that opens every test over a local PostgreSQL server: the test is skipped when
// the server cannot start on this machine and fails when its set-up failed. Called from a
// fixture's SetUp, which returns when the test was skipped or failed.

#include <gtest/gtest.h>

#include "support/LocalPostgres.h"

namespace testsupport {

inline void RequireServer(const LocalPostgres& server)
{
    if (!server.Started())
        GTEST_SKIP() << "The local PostgreSQL server cannot start: "
                     << server.SkipReason().toStdString();
    ASSERT_TRUE(server.SetupError().isEmpty()) << server.SetupError().toStdString();
}

}  // namespace testsupport
