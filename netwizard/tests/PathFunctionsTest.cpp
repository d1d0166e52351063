#include "netwizard/PathFunctions.h"

#include <gtest/gtest.h>

TEST(NetwizardPaths, Placeholder)
{
    EXPECT_EQ(netwizard::GetPlaceholderFolderId("<CommonDocuments>/x"), 0x2e);
}
