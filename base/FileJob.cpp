/*
 * Passes a job's events to its observers and puts its problems to the user. Observers are called
 * in the order they were attached, through plain pointers, so each must outlive the job's run.
 * Only attach filters out null; the loops here do not test for it.
 */
#include "base/FileJob.h"

#include "base/AskUser.h"
#include "platform/MessageCodes.h"

namespace FileJobEvents {

void jobStarted(const FileJob& job)
{
    for (IFileJobObserver* o : job.observers) o->jobStarted(job);
}

bool pairStarting(const FileJob& job, size_t index, size_t count)
{
    bool go = true;
    // The call stands before "&& go" so that each observer hears of the pair even after an earlier
    // one asked to stop.
    for (IFileJobObserver* o : job.observers) go = o->pairStarting(job, index, count) && go;
    return go;
}

void pairDone(const FileJob& job, const PairOutcome& outcome)
{
    for (IFileJobObserver* o : job.observers) o->pairDone(job, outcome);
}

void beforeVisible(const FileJob& job)
{
    for (IFileJobObserver* o : job.observers) o->beforeVisible(job);
}

void jobFinished(const FileJob& job, const FileJobResult& result)
{
    for (IFileJobObserver* o : job.observers) o->jobFinished(job, result);
}

} // namespace FileJobEvents

namespace FileJobTell {

void Refusals(const std::vector<PairOutcome>& pairs, IAskUser& ask)
{
    // Lock file refusals get no message here.
    for (const PairOutcome& o : pairs) {
        if (o.refused == PairRefusal::WriteProtected)
            ask.Message(platform::StyleWarning | platform::MB_OK, IDS_DELETE_WRITE_PROTECTED, o.source);
        else if (o.refused == PairRefusal::AboveAccessLevel)
            ask.Message(platform::StyleWarning | platform::MB_OK, IDS_DELETE_ACCESS_LEVEL, o.source);
    }
}

void UnwrittenHistories(const QStringList& files, IAskUser& ask)
{
    if (files.isEmpty()) return;
    ask.Detailed(platform::StyleError | platform::MB_OK, IDS_HISTORY_NOT_WRITTEN, files.first(), files.join(u'\n'));
}

} // namespace FileJobTell
