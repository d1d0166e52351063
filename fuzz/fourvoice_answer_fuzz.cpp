// What a 4deror server writes, on hostile bytes: the answered request through the request, results and
// dictation-id readers, the answer file through the speaker reader. Every value stays within the
// lengths the server is given, and no listed name carries a control character.
#include "platform/IniFile.h"
#include "speech/FourVoiceUtils.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

namespace {

void check(bool ok)
{
    if (!ok) __builtin_trap();
}

bool clean(const QString& text)
{
    for (const QChar c : text)
        if (c.category() == QChar::Other_Control) return false;
    return true;
}

void readAll(const QByteArray& bytes)
{
    namespace answers = FourVoiceUtils::answers;
    auto ini = platform::IniFile::fromBytes(bytes, platform::IniFile::Encoding::Windows1252);
    (void)answers::IsInfo(*ini);
    (void)answers::HasResults(*ini);
    QString number, message, id, stamp;
    const int success = answers::Results(*ini, number, message);
    check(number.size() <= 99 && message.size() <= 199);
    check(success == (number.isEmpty() && message.isEmpty() ? 1 : 0));
    const int hasId = answers::DictateId(*ini, id, stamp);
    check(id.size() <= 49 && stamp.size() <= 49);
    check(hasId ? !id.isEmpty() && !stamp.isEmpty() : id.isEmpty() && stamp.isEmpty());
    for (const FourVoiceUtils::CFourVoiceAuthor& s : answers::Speakers(*ini)) {
        check(!s.GetAuthor().isEmpty() && s.GetAuthor().size() <= 99 && clean(s.GetAuthor()));
        check(s.GetWSCount() <= 999);
        for (int i = 0; i < s.GetWSCount(); ++i)
            check(!s.GetWSAt(i).isEmpty() && s.GetWSAt(i).size() <= 149 && clean(s.GetWSAt(i)));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    readAll(bytes);
    // The same bytes where the readers look: behind an answered request's head, and as speakers.
    readAll("[Request]\r\nCommand=GETTEXT\r\n[Arguments]\r\nReturnPath=r\r\n[Results]\r\nDictateID=" + bytes);
    readAll("[Author]\r\nName1=" + bytes);
    readAll("[Author]\r\nName1=a\r\nName2=b\r\n[Name2]\r\nTopic1=" + bytes);
    return 0;
}
