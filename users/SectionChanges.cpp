#include "users/SectionChanges.h"

#include "platform/IniFile.h"

namespace users {

namespace {

// Leading decimal digits with an optional sign, as the readers take a number; anything else is 0.
quint32 flagValue(const QString& text)
{
    const QString t = text.trimmed();
    qsizetype end = (t.startsWith(u'-') || t.startsWith(u'+')) ? 1 : 0;
    while (end < t.size() && t[end].isDigit() && t[end].unicode() < 128) ++end;
    return quint32(t.left(end).toLongLong());
}

} // namespace

void SectionBaseline::clear()
{
    m_fileKeys.clear();
    m_written.clear();
}

void SectionBaseline::set(const QSet<QString>& foldedFileKeys, const SectionEntries& entries)
{
    m_fileKeys = foldedFileKeys;
    m_written.clear();
    for (const auto& e : entries) m_written.insert(e.key.toLower(), e.value);
}

std::optional<QString> SectionBaseline::written(const QString& key) const
{
    const auto it = m_written.constFind(key.toLower());
    if (it == m_written.cend()) return std::nullopt;
    return *it;
}

bool SectionBaseline::apply(platform::IniFile& ini, const QString& section, const SectionEntries& desired,
    const std::function<bool(const QString&)>& obsolete, Pending* out) const
{
    const bool whole = !ini.hasSection(section);
    Pending next;
    for (const auto& e : desired) {
        const QString folded = e.key.toLower();
        next.written.insert(folded, e.value);
        bool send = whole;
        std::optional<QString> current;
        if (!whole && e.flagBits != 0 && (current = ini.value(section, e.key))) {
            // A key missing from the file as read had the new record's value, 0.
            const auto base = m_written.constFind(folded);
            const quint32 mine = flagValue(e.value);
            const quint32 changed = ((base == m_written.cend() ? 0u : flagValue(*base)) ^ mine) & e.flagBits;
            if (changed == 0) continue;
            const quint32 merged = (flagValue(*current) & ~changed) | (mine & changed);
            if (!ini.setValue(section, e.key, QString::number(merged))) return false;
            continue;
        }
        if (!send) {
            if (!m_fileKeys.contains(folded)) {
                // Somebody else may have added it meanwhile: theirs stays unless this record changed it.
                const auto it = m_written.constFind(folded);
                send = (it != m_written.cend() && *it != e.value) || !ini.value(section, e.key).has_value();
            } else {
                const auto it = m_written.constFind(folded);
                send = it == m_written.cend() || *it != e.value;
            }
        }
        if (send && !ini.setValue(section, e.key, e.value)) return false;
    }
    // The keys this record knows in the file: those it knew, less those it removed, plus those it writes.
    // Keys other workstations added are not adopted, so a later write never removes them.
    next.fileKeys = whole ? QSet<QString>() : m_fileKeys;
    if (!whole && obsolete) {
        for (const QString& k : m_fileKeys) {
            if (next.written.contains(k) || !obsolete(k)) continue;
            if (!ini.removeKey(section, k)) return false;
            next.fileKeys.remove(k);
        }
    }
    for (auto it = next.written.cbegin(); it != next.written.cend(); ++it) next.fileKeys.insert(it.key());
    if (out) *out = std::move(next);
    return true;
}

void SectionBaseline::commit(Pending&& pending)
{
    m_fileKeys = std::move(pending.fileKeys);
    m_written = std::move(pending.written);
}

} // namespace users
