#include "platform/TextBatch.h"

namespace platform {

bool TextBatch::begin(SharedTextFile* file, const QByteArray& raw, QString& error, const Reparse& reparse)
{
    if (m_depth > 0) { // joins the open one
        ++m_depth;
        return true;
    }
    error.clear();
    if (file && !file->beginWrite(reparse)) {
        error = file->errorString();
        return false;
    }
    m_snapshot = raw;
    m_dirty = m_doomed = false;
    m_depth = 1;
    return true;
}

bool TextBatch::end(bool commit, SharedTextFile* file, const QByteArray& raw, QString& error, const Reparse& reparse)
{
    if (m_depth > 1) {
        --m_depth;
        if (!commit) m_doomed = true;
        if (m_doomed) error = QStringLiteral("a part of the batch was abandoned; nothing will be written");
        return !m_doomed;
    }
    m_depth = 0;
    bool ok = commit && !m_doomed;
    if (commit && m_doomed) error = QStringLiteral("a part of the batch was abandoned; nothing was written");
    if (ok && m_dirty && file) {
        ok = file->replace(raw);
        if (!ok) error = file->errorString();
    }
    if (file) file->endWrite();
    if (!ok && m_dirty) reparse(m_snapshot); // back to the file as it is
    m_snapshot = QByteArray();
    m_dirty = m_doomed = false;
    return ok;
}

} // namespace platform
