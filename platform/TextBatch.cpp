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
    // A file's store goes back by reading the file again, which the failed or abandoned batch left as it
    // was: a copy kept here would make the first change copy all of the bytes.
    m_snapshot = file ? QByteArray() : raw;
    m_dirty = m_doomed = false;
    m_depth = 1;
    return true;
}

bool TextBatch::end(bool commit, SharedTextFile* file, const QByteArray& raw, QString& error, const Reparse& reparse)
{
    return end(
        commit, file, [&] { return file->replace(raw); }, error, reparse);
}

bool TextBatch::end(
    bool commit, SharedTextFile* file, const std::function<bool()>& write, QString& error, const Reparse& reparse)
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
        ok = write();
        if (!ok) error = file->errorString();
    }
    if (file) file->endWrite();
    if (!ok && m_dirty) { // back to the file as it is
        if (file) {
            file->invalidate();
            QByteArray data;
            bool read = true;
            file->reloadIfChanged(&data, &read);
            reparse(data);
        } else {
            reparse(m_snapshot);
        }
    }
    m_snapshot = QByteArray();
    m_dirty = m_doomed = false;
    return ok;
}

} // namespace platform
