#pragma once
// A logged-in user on a real user definition file, the real language module, a prompt sink that records
// every box, and the mail settings topics opened in their three hosts.
#include "controls/tests/OpenedTopic.h"
#include "platform/GuiBridge.h"
#include "platform/RegistryStore.h"
#include "platform/ResourceModule.h"
#include "testsupport/TestSupport.h"
#include "users/UserContainer.h"
#include "users/tests/LoggedInFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMutex>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>

namespace mailtest {

using Container = userstest::WritingContainer;

// Records every prompt; answers with `answer` when set, else the default.
class Sink : public platform::PromptSink
{
public:
    std::function<int(const platform::Prompt&)> answerWith;
    int answer(const platform::Prompt& p) override
    {
        {
            QMutexLocker lock(&m_mutex);
            m_prompts << p;
        }
        return answerWith ? answerWith(p) : p.defaultButton;
    }
    QList<platform::Prompt> prompts() const
    {
        QMutexLocker lock(&m_mutex);
        return m_prompts;
    }
    QList<platform::Prompt> boxes(const QString& kind) const
    {
        QList<platform::Prompt> out;
        for (const platform::Prompt& p : prompts())
            if (p.kind == kind) out << p;
        return out;
    }
    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_prompts.clear();
    }

private:
    mutable QMutex m_mutex;
    QList<platform::Prompt> m_prompts;
};

// Types into the real password dialog as a user would, from a timer that runs inside the dialog's own
// loop: each try fills both fields and presses OK; once the tries are used up a dialog still open is
// cancelled, so a refused entry ends the test instead of hanging it.
class PasswordTyper : public QObject
{
public:
    explicit PasswordTyper(Sink& sink, QList<std::pair<QString, QString>> tries)
        : m_tries(std::move(tries))
    {
        sink.answerWith = [](const platform::Prompt& p) {
            return p.source == QLatin1String("CDssPassword") ? platform::PromptSink::ShowToUser : p.defaultButton;
        };
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        m_timer.start(10);
    }

    QStringList captions; // one per try
    QString firstFieldOnEntry; // what the first field showed before the first try
    bool firstFieldEditable = false;
    int cancelled = 0;

private:
    void tick()
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QDialog*>(w);
            auto* first = dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("1003")) : nullptr;
            auto* second = dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("1004")) : nullptr;
            auto* ok = dialog ? dialog->findChild<QAbstractButton*>(QStringLiteral("1")) : nullptr;
            if (!dialog || !dialog->isVisible() || !first || !second || !ok) continue;
            if (m_next == 0) {
                firstFieldOnEntry = first->text();
                firstFieldEditable = first->isEnabled() && !first->isReadOnly();
            }
            if (m_next >= m_tries.size()) {
                ++cancelled;
                dialog->reject();
                return;
            }
            captions << dialog->windowTitle();
            first->setText(m_tries[m_next].first);
            second->setText(m_tries[m_next].second);
            ++m_next;
            ok->click();
            return;
        }
    }

    QList<std::pair<QString, QString>> m_tries;
    qsizetype m_next = 0;
    QTimer m_timer;
};

using namespace topictest;

class Fixture : public userstest::LoggedInFixture<>
{
protected:
    void SetUp() override
    {
        OpenLanguage();
        platform::GuiBridge::setSink(&sink);
        auto store = platform::RegistryStore::instance(platform::RegistryStore::Root::LocalMachine);
        ASSERT_TRUE(store->setValue(QString::fromLatin1(CGData::kPasswordKeyPath),
            QString::fromLatin1(CGData::kStoreKeyValue), platform::RegistryValue::fromString("test-store-key")));
        LogIn();
    }
    void TearDown() override
    {
        platform::GuiBridge::setSink(nullptr);
        LoggedInFixture::TearDown();
    }

    Sink sink;
};

} // namespace mailtest
