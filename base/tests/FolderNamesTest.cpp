// The set of name hashes a folder's listing is kept in: the same answers as a plain set through inserts,
// erases and growth, also for keys that stand for an empty or removed slot.
#include "base/FolderNames.h"

#include <gtest/gtest.h>

#include <random>
#include <unordered_set>

TEST(FolderNamesKeySet, AnswersAsAPlainSetThroughInsertsErasesAndGrowth)
{
    FolderNames::KeySet set;
    std::unordered_set<FolderNames::Key> model;
    EXPECT_FALSE(set.contains(42));
    set.erase(42); // nothing to erase in an empty set
    // Keys that collide in the slots (same low bits) and the two that stand for marks.
    std::vector<FolderNames::Key> keys {0, ~FolderNames::Key(0), 1, 2, 16, 32, 48, FolderNames::Key(1) << 31};
    std::mt19937_64 random(7);
    for (int i = 0; i < 3000; ++i) keys.push_back(FolderNames::Key(random() % 5000));
    for (int round = 0; round < 20000; ++round) {
        const FolderNames::Key k = keys[random() % keys.size()];
        switch (random() % 3) {
        case 0:
            set.insert(k);
            model.insert(k == 0 ? 1 : k == ~FolderNames::Key(0) ? k - 1 : k);
            break;
        case 1:
            set.erase(k);
            model.erase(k == 0 ? 1 : k == ~FolderNames::Key(0) ? k - 1 : k);
            break;
        default: break;
        }
        const FolderNames::Key probe = keys[random() % keys.size()];
        ASSERT_EQ(set.contains(probe),
            model.count(probe == 0                  ? 1
                    : probe == ~FolderNames::Key(0) ? probe - 1
                                                    : probe)
                > 0)
            << "round " << round << " key " << probe;
    }
    EXPECT_EQ(set.size(), model.size());
}
