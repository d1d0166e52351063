/*
 * Checks CSharedMemory through two objects on one named block: the first creates it, the second
 * attaches by the same name, and what one writes the other reads. Each test opens its RuntimeScope
 * first, so the scope outlives the blocks declared after it.
 */
#include "base/CSharedMemory.h"
#include "platform/RuntimePaths.h"
#include "RuntimeScope.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

TEST(CSharedMemory, CreateReadWriteAndBounds)
{
    RuntimeScope scope;
    CSharedMemory a;
    ASSERT_EQ(a.Create(16, QStringLiteral("TestBlock")), 1);
    EXPECT_EQ(a.MeFirst(), 1);
    EXPECT_EQ(a.GetSize(), 16u);
    EXPECT_EQ(a.Create(32, QStringLiteral("Other")), 0) << "a second Create keeps the old mapping";
    EXPECT_EQ(a.GetName(), QStringLiteral("TestBlock"));

    unsigned long n = 99;
    const char data[20] = "0123456789abcdefXYZ";
    // Offset 16 is already past the last byte, so the write fails and resets n from 99 to 0.
    EXPECT_EQ(a.Write(data, 4, &n, 16), 0);
    EXPECT_EQ(n, 0u);
    // From offset 10 only 16 - 10 = 6 of the 20 bytes fit.
    EXPECT_EQ(a.Write(data, 20, &n, 10), 1);
    EXPECT_EQ(n, 6u) << "a longer write is cut at the end of the block";

    CSharedMemory b(16, QStringLiteral("TestBlock"));
    EXPECT_EQ(b.MeFirst(), 0);
    char out[16] = {};
    ASSERT_EQ(b.SaveRead(out, 6, &n, 10), 1);
    EXPECT_EQ(QByteArray(out, 6), QByteArray("012345"));
    EXPECT_EQ(b.SaveWrite("!", 1, &n, 0), 1);
    char first = 0;
    a.Read(&first, 1, nullptr, 0);
    EXPECT_EQ(first, '!');

    // The block is private to the user.
    struct stat st
    { };
    ASSERT_EQ(::stat(("/dev/shm" + platform::sharedMemoryName(QStringLiteral("TestBlock"))).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    a.Delete();
    EXPECT_FALSE(a.Created());
    EXPECT_EQ(a.GetSize(), 0u);
    EXPECT_EQ(a.Lock(), 0);
}

TEST(CSharedMemory, NullNameMakesAFreshBlockAndKeepLockedHoldsTheGuard)
{
    RuntimeScope scope;
    CSharedMemory a;
    // The last argument leaves the new block locked, which is why two Unlock calls follow a single
    // Lock.
    ASSERT_EQ(a.Create(8, QString(), 1), 1);
    EXPECT_TRUE(a.GetName().startsWith('{'));
    // The guard is the thread's own: taking it again nests, as a Windows mutex does.
    EXPECT_EQ(a.Lock(), 1);
    EXPECT_EQ(a.Unlock(), 1);
    EXPECT_EQ(a.Unlock(), 1);
}
