/*
 * Runs CopyEngine::CopyPlan over small sets of real files and checks the order in which it has the
 * pairs decided, written and settled. The steps used here work in both of the plan's modes:
 * without a stage order they copy on the spot, with one they fill it in and leave the copying to
 * the plan, which reports back through written. What happens is recorded in a log and a list of
 * batches, which the tests compare with the companion table or an expected sequence. Staged copies
 * are thrown away when their batch is settled.
 */
#include "base/CopyPlan.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

// Steps that write real copies (deferred ones through the plan's threads) and log what the plan asks,
// in order.
class LoggingSteps : public CopyEngine::CopyPlanSteps
{
public:
    // m_staged gets its full size here and must not grow later: decide hands out pointers to its
    // elements, and a reallocation would leave a deferred copy writing through a dangling one.
    LoggingSteps(const QString& folder, const std::vector<QString>& sources)
        : m_folder(folder)
        , m_sources(sources)
        , m_staged(sources.size())
    { }
    // False stops the plan at that pair. The default of stopAt, -1, matches no index, so the plan
    // runs through.
    bool starting(int index) override { return index != stopAt; }
    Decision decide(
        int index, CopyEngine::StageOrder* order, const std::function<void(const struct stat&)>& beforeActing) override
    {
        const QString source = m_sources[size_t(index)];
        struct stat st
        { };
        // EXPECT rather than ASSERT, as gtest's fatal checks only compile in functions that return
        // void.
        EXPECT_EQ(lstat(QFile::encodeName(source).constData(), &st), 0);
        if (beforeActing) beforeActing(st);
        log.push_back("decide " + std::to_string(index));
        const QString target = m_folder + QStringLiteral("/out%1.dss").arg(index);
        Decision d;
        // The order points at this pair's own slot, through which written finds the partial file
        // and settle discards it.
        if (order) {
            *order = {source, target, 0, false, qint64(st.st_size), &m_staged[size_t(index)], 0, {}, {}, nullptr, {}};
            d.deferred = true;
        } else {
            EXPECT_EQ(CopyEngine::Stage(source, target, 0, false, m_staged[size_t(index)]), 0);
            d.staged = true;
        }
        d.bytes = st.st_size;
        return d;
    }
    bool written(int index, const CopyEngine::StageOrder& order) override
    {
        EXPECT_EQ(order.result, 0);
        EXPECT_TRUE(QFile::exists(order.into->partial));
        log.push_back("written " + std::to_string(index));
        return true;
    }
    void settle(int from, int to) override
    {
        // After a stop the range also takes in pairs that were never decided; their slots are
        // still as constructed.
        for (int i = from; i < to; ++i) CopyEngine::Discard(m_staged[size_t(i)]);
        batches.emplace_back(from, to);
    }

    int stopAt = -1;
    std::vector<std::string> log;
    std::vector<std::pair<int, int>> batches;

private:
    QString m_folder;
    std::vector<QString> m_sources;
    std::vector<CopyEngine::Staged> m_staged;
};

size_t at(const std::vector<std::string>& log, const std::string& entry)
{
    // A missing entry gives the largest size_t, so a "written" that never came fails the less-than
    // check instead of passing as position 0.
    const auto it = std::find(log.begin(), log.end(), entry);
    return it == log.end() ? size_t(-1) : size_t(it - log.begin());
}

} // namespace

// Dictations D with companions c: D c D c c D D c D D. Batches of three copies, waves of two.
TEST(CopyPlan, BatchesEndBeforeDictationsAndCompanionsWaitForTheirDictationsCopy)
{
    QTemporaryDir dir;
    // Each entry is the index of the pair's dictation, or -1 for a dictation itself: pairs 3 and 4
    // both belong to pair 2.
    const std::vector<int> companionOf {-1, 0, -1, 2, 2, -1, -1, 6, -1, -1};
    std::vector<QString> sources;
    for (size_t i = 0; i < companionOf.size(); ++i) {
        sources.push_back(dir.filePath(QStringLiteral("s%1").arg(i)));
        QFile f(sources.back());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(100, char('a' + i)));
    }
    struct Case
    {
        const char* name;
        size_t deferFrom;
        int stopAt;
        int decided; // pairs decided
    };
    // With ten pairs a deferFrom of 100 is never reached, so decide makes each copy itself; 1
    // defers them. A stop at index 5 leaves pairs 0 to 4 decided, hence 5.
    for (const Case& c : {Case {"each copy as decided", 100, -1, 10}, Case {"deferred in waves", 1, -1, 10},
             Case {"stopped at the sixth pair", 1, 5, 5}}) {
        SCOPED_TRACE(c.name);
        LoggingSteps steps(dir.path(), sources);
        steps.stopAt = c.stopAt;
        CopyEngine::CopyPlan::Limits limits;
        // A plain cut after three pairs would start the next batch at pair 3, a companion of pair
        // 2, which the batch check below forbids.
        limits.batchFiles = 3;
        limits.wave = 2;
        limits.deferFrom = c.deferFrom;
        CopyEngine::CopyPlan(companionOf, limits).run(steps);

        // The batches cover every pair once, in order, and each starts at a dictation.
        ASSERT_FALSE(steps.batches.empty());
        EXPECT_EQ(steps.batches.front().first, 0);
        EXPECT_EQ(steps.batches.back().second, int(companionOf.size()));
        for (size_t b = 0; b < steps.batches.size(); ++b) {
            EXPECT_EQ(companionOf[size_t(steps.batches[b].first)], -1) << b;
            if (b > 0) {
                EXPECT_EQ(steps.batches[b].first, steps.batches[b - 1].second);
            }
        }
        EXPECT_GT(steps.batches.size(), size_t(1));
        // Each pair decided once; a companion only after its dictation's data is written.
        for (int i = 0; i < int(companionOf.size()); ++i) {
            const auto decided = std::count(steps.log.begin(), steps.log.end(), "decide " + std::to_string(i));
            EXPECT_EQ(decided, i < c.decided ? 1 : 0) << i;
            const int main = companionOf[size_t(i)];
            // Only deferred copies log "written", so the order can be compared in those cases
            // alone.
            if (main >= 0 && i < c.decided && c.deferFrom == 1) {
                EXPECT_LT(
                    at(steps.log, "written " + std::to_string(main)), at(steps.log, "decide " + std::to_string(i)))
                    << i;
            }
        }
        // Hidden is needed for names that begin with a dot to be listed at all.
        EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral(".out*")}, QDir::Files | QDir::Hidden).isEmpty());
    }
}

// A pair whose source is the source of a copy still to be written waits until that copy is written.
TEST(CopyPlan, ASourceTakenTwiceWaitsForItsFirstCopy)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("one.dss"));
    QFile f(source);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("data");
    // Closing flushes QFile's buffer; until then the copies could find the file empty.
    f.close();
    LoggingSteps steps(dir.path(), {source, source, source});
    CopyEngine::CopyPlan::Limits limits;
    limits.deferFrom = 1;
    CopyEngine::CopyPlan({-1, -1, -1}, limits).run(steps);
    // Were the second pair not held back, "decide 1" could come before "written 0".
    const std::vector<std::string> expected {"decide 0", "written 0", "decide 1", "written 1", "decide 2", "written 2"};
    EXPECT_EQ(steps.log, expected);
}
