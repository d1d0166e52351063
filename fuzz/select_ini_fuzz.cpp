// The group definition file's reader on hostile bytes: every section reads, entries respect their
// lengths, every line splits, and a rewrite of one section gives that section and keeps the others.
#include "users/UserContainer.h"

#include "platform/IniFile.h"
#include "platform/TextCodec.h"
#include "users/SelectLists.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

namespace {

void check(bool ok)
{
    if (!ok) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = platform::decodeText(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    std::array<CFiles, CUserContainer::SELECT_SECTION_COUNT> before;
    for (int i = 0; i < CUserContainer::SELECT_SECTION_COUNT; ++i) {
        const auto& s = CUserContainer::m_SelectSections[size_t(i)];
        UserContainer::GetSelectSectionOfText(text, QLatin1String(s.name), before[size_t(i)], unsigned(s.maxLength));
        for (const QString& e : before[size_t(i)]) {
            check(!e.isEmpty());
            check(s.maxLength == 0 || e.toUcs4().size() <= s.maxLength);
            QString left, right;
            const bool split = UserContainer::SplitLine(e, left, right, u'=');
            check(split == e.contains(u'='));
            UserContainer::SplitLine(e, left, right, QStringLiteral("::"));
        }
    }
    // A rewrite of one section through the INI engine gives that section and keeps every other one.
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    auto ini = platform::IniFile::fromBytes(bytes);
    QStringList others;
    for (const QString& name : ini->sectionNames())
        if (name.compare(QLatin1String("GROUP"), Qt::CaseInsensitive) != 0)
            others << ini->sectionLines(name).join(u'\n');
    const QStringList entries {QStringLiteral("Letter"), QStringLiteral(" Memo")};
    if (!users::writeSelectList(*ini, QStringLiteral("GROUP"), entries, 32)) return 0;
    check(
        ini->sectionLines(QStringLiteral("GROUP")) == QStringList({QStringLiteral("Letter"), QStringLiteral("Memo")}));
    QStringList again;
    for (const QString& name : ini->sectionNames())
        if (name.compare(QLatin1String("GROUP"), Qt::CaseInsensitive) != 0)
            again << ini->sectionLines(name).join(u'\n');
    check(again == others);
    return 0;
}
