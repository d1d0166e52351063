/*
 * Checks how passwords become stored text and come back, from the raw cipher up to keys in an ini
 * file. Store opens the cipher and the ini helpers to the tests, and rc4 shows the bare keystream.
 * The tests then climb a level at a time: EncryptPassword and DecryptPassword turn text into hex
 * and back under a version number, and PutCrypted and GetCrypted place that text under a key name
 * that carries the version. Failures are checked along with their effect on the output string or
 * file.
 */
#include "UsersTestSupport.h"

#include "platform/IniFile.h"
#include "users/CGData.h"

#include <gtest/gtest.h>

#include <stdexcept>

using userstest::NoMachineKeys;

namespace {

// Using-declarations in a struct are public, so the tests can call these three as Store::Crypt and
// so on, without an object and without a second copy of the logic.
struct Store : CGData
{
    using CGData::Crypt;
    using CGData::GetCrypted;
    using CGData::PutCrypted;
};

QByteArray rc4(const QByteArray& key, int length)
{
    // Crypt XORs the keystream into the buffer in place, so a buffer of zeros comes back as the
    // keystream itself.
    QByteArray data(length, '\0');
    EXPECT_TRUE(Store::Crypt(data, key));
    return data.toHex();
}

} // namespace

TEST(PasswordStore, Rc4MatchesRfc6229)
{
    struct Case
    {
        QByteArray key;
        QByteArray keystream; // from offset 0
    } const cases[] = {
        {QByteArray::fromHex("0102030405"), "b2396305f03dc027ccc3524a0a1118a86982944f18fc82d589c403a47a0d0919"},
        {QByteArray::fromHex("0102030405060708090a0b0c0d0e0f10"), "9ac7cc9a609d1ef7b2932899cde41b97"},
        {QByteArray::fromHex("0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20"),
            "eaa6bd25880bf93d3f5d1e4ca2611d91"},
    };
    // Two hex digits make one byte, so the expected text sets the length: 32 bytes are compared
    // for the first key and 16 for the two others.
    for (const auto& c : cases)
        EXPECT_EQ(rc4(c.key, int(c.keystream.size() / 2)), c.keystream) << c.key.toHex().constData();
}

TEST(PasswordStore, TextForms)
{
    struct Case
    {
        QString plain;
        int version;
        QString stored;
    } const cases[] = {
        {QStringLiteral("secret"), 1, QStringLiteral("ed3b1e69f505")},
        {QStringLiteral("secret"), 0, QStringLiteral("secret")},
        {QString(), 1, QString()},
    };
    // Version 1 stores hex of the encrypted bytes and version 0 the text itself. For "secret" the
    // first byte is 0x73 ^ 0x9e = 0xed, where 0x9e is the first keystream byte.
    for (const auto& c : cases) {
        QString stored, back;
        ASSERT_TRUE(CGData::EncryptPassword(c.plain, stored, c.version));
        EXPECT_EQ(stored, c.stored);
        ASSERT_TRUE(CGData::DecryptPassword(stored, back, c.version));
        EXPECT_EQ(back, c.plain);
    }
    // Reading: upper-case hex, an odd last character ignored, a pair that is not hex gives its leading
    // digits (none: 0), the plain text ends at the first zero byte.
    const Case reads[] = {
        {QStringLiteral("secret"), 1, QStringLiteral("ED3B1E69F505")},
        {QStringLiteral("secret"), 1, QStringLiteral("ed3b1e69f5051")},
        {QStringLiteral("secreq"), 1, QStringLiteral("ed3b1e69f5zz")}, // 0x00 ^ keystream
        {QStringLiteral("secrer"), 1, QStringLiteral("ed3b1e69f53g")}, // "3g" reads as 3
        {QStringLiteral("se"), 1, QStringLiteral("ed3b7d1e")}, // the keystream byte itself decrypts to zero
    };
    // The sixth keystream byte is 0x71: "zz" counts as 0 and gives 0x71, 'q', while "3g" counts as
    // 3 and gives 0x72, 'r'. In the last case the third byte, 0x7d, equals its keystream byte and
    // ends the text after "se".
    for (const auto& c : reads) {
        QString plain;
        ASSERT_TRUE(CGData::DecryptPassword(c.stored, plain, c.version));
        EXPECT_EQ(plain, c.plain) << qPrintable(c.stored);
    }
}

TEST(PasswordStore, PlainBytesAreWindows1252)
{
    QString stored, back;
    ASSERT_TRUE(CGData::EncryptPassword(QStringLiteral("K\u00E4se\u20AC"), stored, 1));
    // Five characters give ten hex digits. UTF-8 would need two bytes for the umlaut and three for
    // the euro sign, hence sixteen digits.
    EXPECT_EQ(stored.size(), 10); // one byte per character
    ASSERT_TRUE(CGData::DecryptPassword(stored, back, 1));
    EXPECT_EQ(back, QStringLiteral("K\u00E4se\u20AC"));
}

TEST(PasswordStore, RefusesWhatWouldNotReadBack)
{
    // 127 characters is the longest password accepted. A zero character is refused because reading
    // stops at the first zero byte, so "a", zero, "b" would come back as "a".
    const struct
    {
        QString plain;
        bool storable;
    } cases[] = {
        {QString(127, u'x'), true},
        {QString(128, u'x'), false},
        {QStringLiteral("\u4E2D"), false}, // not in Windows-1252
        {QStringLiteral("a") + QChar(0) + QStringLiteral("b"), false},
    };
    for (const auto& c : cases) {
        // Starts non-empty so that the check below proves a refusal clears the output instead of
        // leaving the old value in it.
        QString stored = QStringLiteral("old");
        EXPECT_EQ(CGData::IsStorablePassword(c.plain), c.storable);
        EXPECT_EQ(CGData::EncryptPassword(c.plain, stored, 1).ok(), c.storable);
        if (!c.storable) {
            EXPECT_TRUE(stored.isEmpty());
        }
    }
    testsupport::TempDir dir;
    const QString ini = dir.file(QStringLiteral("Users.ini"));
    // PutCrypted reports a refusal as 0 and must not leave even an empty section behind.
    EXPECT_EQ(Store::PutCrypted(QStringLiteral("u"), QStringLiteral("PWD%i"), QString(128, u'x'), &ini), 0);
    EXPECT_FALSE(platform::IniFile(ini).hasSection(QStringLiteral("u")));
}

TEST(PasswordStore, UnsupportedVersionThrows)
{
    QString out;
    // An unknown version raises an exception, unlike a bad password or a missing key, which come
    // back as a failed outcome.
    EXPECT_THROW(CGData::EncryptPassword(QStringLiteral("x"), out, 2), std::invalid_argument);
    EXPECT_THROW(CGData::DecryptPassword(QStringLiteral("00"), out, 7), std::invalid_argument);
}

TEST(PasswordStore, MissingKeyIsAnError)
{
    NoMachineKeys none;
    QString stored;
    const CGData::CryptOutcome missing = CGData::EncryptPassword(QStringLiteral("secret"), stored, 1);
    EXPECT_FALSE(missing);
    EXPECT_TRUE(missing.error.contains(QLatin1String("StoreKey")));
    // Filled beforehand, so that a failed decryption is seen to empty it.
    QString plain = QStringLiteral("x");
    EXPECT_FALSE(CGData::DecryptPassword(QStringLiteral("ed3b1e69f505"), plain, 1));
    EXPECT_TRUE(plain.isEmpty());
    QByteArray data(4, '\0');
    EXPECT_FALSE(Store::Crypt(data, QByteArray()));
    // Plain text and empty passwords need no key.
    EXPECT_TRUE(CGData::EncryptPassword(QString(), stored, 1));
    EXPECT_TRUE(CGData::EncryptPassword(QStringLiteral("x"), stored, 0));
}

TEST(PasswordStore, DefaultKeyOfTheBareCipher)
{
    QByteArray a(8, '\0'), b(8, '\0');
    // An empty key argument selects the default key. Equal output from equal zero buffers means
    // equal keystreams, so both calls used the same key.
    ASSERT_TRUE(Store::Crypt(a, QByteArray()));
    ASSERT_TRUE(Store::Crypt(b, QByteArrayLiteral("qoru-lamfi-tesk7")));
    EXPECT_EQ(a, b);
}

TEST(PasswordStore, VersionedKeysInAnIniFile)
{
    testsupport::TempDir dir;
    const QString ini = dir.file(QStringLiteral("Select.ini"));
    const QString s = QStringLiteral("ADMIN");
    // Reading tries version 1, then 0; an empty version-1 key falls through.
    struct Case
    {
        QByteArray body;
        QString expected;
    } const cases[] = {
        {"ADM_PWD0=plain\r\n", QStringLiteral("plain")},
        {"ADA_DQL2=jo7g4r61n739\r\nXJJ_KJV9=tlqmv\r\n", QStringLiteral("secret")},
        {"ADM_PWD1=\r\nADM_PWD0=plain\r\n", QStringLiteral("plain")},
        {"adm_pwd1=  ED3B1E69F505  \r\n", QStringLiteral("secret")},
        {"OTHER=1\r\n", QStringLiteral("dflt")},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(testsupport::writeFile(ini, "[ADMIN]\r\n" + c.body));
        // The %i in the key name is replaced by the version tried. The default is returned only
        // when neither key is present; key names match in any case and blanks around the value are
        // dropped.
        EXPECT_EQ(Store::GetCrypted(s, QStringLiteral("ADM_PWD%i"), QStringLiteral("dflt"), &ini), c.expected)
            << c.body.constData();
    }
    // Writing migrates: version 1 written, version 0 removed, in one write.
    ASSERT_TRUE(testsupport::writeFile(ini, "[ADMIN]\r\nADM_PWD0=plain\r\n"));
    EXPECT_EQ(Store::PutCrypted(s, QStringLiteral("ADM_PWD%i"), QStringLiteral("secret"), &ini), 1);
    platform::IniFile file(ini);
    EXPECT_EQ(file.value(s, QStringLiteral("ADM_PWD1")), QStringLiteral("ed3b1e69f505"));
    EXPECT_FALSE(file.value(s, QStringLiteral("ADM_PWD0")).has_value());
}
