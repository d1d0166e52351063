#include "base/FileJob.h"

namespace FileJobEvents {

void Started(const FileJob& job)
{
    for (IFileJobObserver* o : job.observers) o->jobStarted(job);
}

bool PairStarting(const FileJob& job, size_t index, size_t count)
{
    bool go = true;
    for (IFileJobObserver* o : job.observers) go = o->pairStarting(job, index, count) && go;
    return go;
}

void PairDone(const FileJob& job, const PairOutcome& outcome)
{
    for (IFileJobObserver* o : job.observers) o->pairDone(job, outcome);
}

void Finished(const FileJob& job, const FileJobResult& result)
{
    for (IFileJobObserver* o : job.observers) o->jobFinished(job, result);
}

} // namespace FileJobEvents
