// Message texts with inserts and conversions: the formatter must never crash or read past its inserts.
#include "platform/MessageFormat.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString format = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QVariantList inserts {QStringLiteral("text %1 %n"), -1, qlonglong(1) << 40, QString()};
    (void)platform::formatMessage(format, inserts);
    (void)platform::formatMessage(format, {});
    return 0;
}
