#pragma once
// A test run once per kind of share (sshfs, SMB): the share started for it, or the test skipped with the
// reason it cannot be made here.
#include "testsupport/WorkstationShare.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace testsupport {

class ShareFixture : public ::testing::TestWithParam<WorkstationShare::Kind>
{
protected:
    void SetUp() override
    {
        const QString why = WorkstationShare::unavailableReason(GetParam());
        if (!why.isEmpty()) GTEST_SKIP() << qPrintable(why);
        QString error;
        share = WorkstationShare::started(GetParam(), &error);
        ASSERT_TRUE(share) << qPrintable(error);
    }

    std::unique_ptr<WorkstationShare> share;
};

// The kinds, named "sshfs" and "smb" in the tests' names.
#define ZURUZI_SHARE_KINDS(Suite)                                                                                      \
    INSTANTIATE_TEST_SUITE_P(Shares, Suite,                                                                            \
        ::testing::Values(testsupport::WorkstationShare::Kind::Sshfs, testsupport::WorkstationShare::Kind::Smb),       \
        [](const auto& info) { return std::string(testsupport::WorkstationShare::name(info.param)); })

} // namespace testsupport
