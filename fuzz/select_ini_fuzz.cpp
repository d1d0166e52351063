// The group definition file's reader on hostile bytes: every section reads, entries respect their
// lengths, every line splits, and a rewrite of one section gives that section and keeps the others.
#include "users/UserContainer.h"

#include "platform/TextCodec.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

namespace {

void check(bool ok)
{
    if (!ok) __builtin_trap();
}

// An entry cut to its section's length may end in blanks, which a reread drops.
CFiles normalised(const CFiles& list)
{
    CFiles out;
    for (QString e : list) {
        while (!e.isEmpty() && e.back().isSpace()) e.chop(1);
        if (!e.isEmpty()) out.push_back(e);
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = platform::decodeText(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    std::array<CFiles, CUserContainer::SELECT_SECTION_COUNT> before;
    bool bracketEntry = false; // an entry like " [GROUP]" reads as a header when written again
    for (int i = 0; i < CUserContainer::SELECT_SECTION_COUNT; ++i) {
        const auto& s = CUserContainer::m_SelectSections[size_t(i)];
        UserContainer::GetSelectSectionOfText(text, QLatin1String(s.name), before[size_t(i)], unsigned(s.maxLength));
        for (const QString& e : before[size_t(i)]) {
            check(!e.isEmpty());
            check(s.maxLength == 0 || e.toUcs4().size() <= s.maxLength);
            bracketEntry = bracketEntry || e.trimmed().startsWith(u'[');
            QString left, right;
            const bool split = UserContainer::SplitLine(e, left, right, u'=');
            check(split == e.contains(u'='));
            UserContainer::SplitLine(e, left, right, QStringLiteral("::"));
        }
    }
    const CFiles entries {QStringLiteral("Letter"), QStringLiteral(" Memo")};
    const QString again
        = platform::decodeText(UserContainer::RewriteSelectText(text, CUserContainer::SELECT_GROUP, entries));
    if (bracketEntry) return 0;
    for (int i = 0; i < CUserContainer::SELECT_SECTION_COUNT; ++i) {
        const auto& s = CUserContainer::m_SelectSections[size_t(i)];
        CFiles after;
        UserContainer::GetSelectSectionOfText(again, QLatin1String(s.name), after, unsigned(s.maxLength));
        check(after == normalised(i == CUserContainer::SELECT_GROUP ? entries : before[size_t(i)]));
    }
    return 0;
}
