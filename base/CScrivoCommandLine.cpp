/*
 * Turns the program's arguments into a map of named parameters and a CCommandLineInfo, then
 * settles how the start goes on. The argc/argv overload only builds a QStringList and passes it to
 * the list overload, where IsOption tells options from values and ExpandEnvironmentStrings is
 * applied to values, not to option names. The accessors read the finished map, so parsing has to
 * come first. The static functions work on a map of the caller, the member functions on the
 * object's own.
 */
#include "base/CScrivoCommandLine.h"

#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

bool isPlainName(QStringView s)
{
    // A lone "/" arrives here as empty text and so stays a value.
    if (s.isEmpty()) return false;
    for (QChar c : s) {
        const char16_t u = c.unicode();
        if (!((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_')) return false;
    }
    return true;
}

void insertNew(CScrivoCommandLine::ParamMap& map, const QString& name, const QString& value)
{
    map.emplace(name, value); // keeps an existing entry
}

} // namespace

bool CScrivoCommandLine::IsOption(const QString& arg)
{
    // This also takes a lone "-" and texts such as "-5", so neither can be the value of an option.
    if (arg.startsWith(u'-')) return true;
    // "/" doubles as the option character only where it cannot be read as an absolute path.
    if (arg.startsWith(u'/')) return isPlainName(QStringView(arg).mid(1)) && !QFileInfo::exists(arg);
    return false;
}

QString CScrivoCommandLine::ExpandEnvironmentStrings(const QString& text)
{
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype open = text.indexOf(u'%', i);
        if (open < 0) {
            out += QStringView(text).mid(i);
            break;
        }
        out += QStringView(text).mid(i, open - i);
        const qsizetype close = text.indexOf(u'%', open + 1);
        if (close < 0) {
            out += QStringView(text).mid(open);
            break;
        }
        const QString name = text.mid(open + 1, close - open - 1);
        // A variable that is set but empty is replaced by nothing, while "%%" has no name between
        // its signs and is copied.
        if (!name.isEmpty() && qEnvironmentVariableIsSet(name.toLocal8Bit().constData())) {
            out += qEnvironmentVariable(name.toLocal8Bit().constData());
            i = close + 1;
        } else {
            out += QStringView(text).mid(open, close - open + 1); // unknown: stays as written
            // The closing sign is used up as well: in "%NOPE%HOME%" with NOPE unset, the rest
            // "HOME%" holds a single sign and is copied as it is.
            i = close + 1;
        }
    }
    return out;
}

void CScrivoCommandLine::ParseCommandLine(CCommandLineInfo& info, ParamMap& map, const QStringList& args)
{
    const qsizetype n = args.size();
    for (qsizetype i = 1; i < n; ++i) {
        const QString& arg = args[i];
        const bool last = i == n - 1;
        const bool option = IsOption(arg);
        const QString text = option ? arg.mid(1) : ExpandEnvironmentStrings(arg);
        info.ParseParam(text, option, last);
        if (!option) {
            // A bare argument is the file only at the end and not as the value of an option.
            if (last && !(i > 1 && IsOption(args[i - 1]))) insertNew(map, QStringLiteral("f"), text);
            continue;
        }
        QString value;
        // The value is not skipped; the next round meets it again as a bare argument. For "prog -c
        // x.ini a.dss" the map gets c = x.ini, f = a.dss and, further down, u = default.
        if (!last && !IsOption(args[i + 1])) value = ExpandEnvironmentStrings(args[i + 1]);
        insertNew(map, text, value);
    }

    // Whatever ParseParam chose is replaced, except FileDDE.
    if (info.m_nShellCommand != CCommandLineInfo::FileDDE) info.m_nShellCommand = CCommandLineInfo::FileNew;
    info.m_strFileName = FileName(map);
    // Assigned rather than inserted: "-u" without a value has left an empty entry, which insertNew
    // would keep.
    if (!FileName(map).isEmpty() && User(map).isEmpty()) map[QStringLiteral("u")] = QStringLiteral("default");
}

void CScrivoCommandLine::ParseCommandLine(CCommandLineInfo& info, ParamMap& map, int argc, const char* const* argv)
{
    QStringList args;
    for (int i = 0; i < argc && argv && argv[i]; ++i) args << QString::fromLocal8Bit(argv[i]);
    ParseCommandLine(info, map, args);
}

QString CScrivoCommandLine::Param(const ParamMap& map, const QString& name)
{
    // A missing name and an option without a value both give an empty text; ParamExists tells them
    // apart.
    const auto it = map.find(name);
    return it != map.end() ? it->second : QString();
}

bool CScrivoCommandLine::ParamExists(const ParamMap& map, const QString& name)
{
    return map.find(name) != map.end();
}

quint16 CScrivoCommandLine::LanguageOf(const ParamMap& map)
{
    constexpr quint16 neutral = 127;
    const auto it = map.find(QStringLiteral("l"));
    if (it == map.end()) return neutral;
    const QByteArray bytes = it->second.toLocal8Bit();
    const char* begin = bytes.constData();
    char* end = nullptr;
    errno = 0;
    // Base 0 accepts decimal, hexadecimal with 0x and octal with a leading 0.
    const long v = std::strtol(begin, &end, 0);
    // The id is a 32-bit long where it comes from; wider values count as overflow.
    if (end == begin || *end != '\0' || errno == ERANGE || v < INT32_MIN || v > INT32_MAX || v == 0) return neutral;
    // The low ten bits hold the primary language: "1031" and "0x407" both give 7.
    return quint16(v & 0x3FF);
}

quint16 CScrivoCommandLine::Language() const
{
    return LanguageOf(m_params);
}

void CScrivoCommandLine::ParseCommandLine()
{
    ParseCommandLine(m_cmdInfo, m_params, m_arguments);
}

CScrivoCommandLine::INIT_RESULTS CScrivoCommandLine::InitInstance(bool parse)
{
    if (parse) ParseCommandLine();
    // No class factories to register here: being started for embedding or automation is only reported.
    if (m_cmdInfo.m_bRunEmbedded || m_cmdInfo.m_bRunAutomated) return INIT_OLE;
    return ProcessShellCommand(m_cmdInfo) ? INIT_DONE : INIT_FAILED;
}
