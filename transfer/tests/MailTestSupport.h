#pragma once
// The mail tests' stand-ins: recording mail modules that accept, refuse or throw per recipient, a plain
// collaboration client, and dictations with a recipient in their header.
#include "VessikonTestSupport.h"

#include "base/CUserException.h"
#include "dictfile/frames/CDssFile.h"
#include "history/CGObjList.h"
#include "history/tests/PlainClient.h"
#include "mail/MailResults.h"
#include "platform/FileAttributes.h"
#include "transfer/MailModules.h"
#include "transfer/job/CTransferJob.h"
#include "dictfile/DictationBlocks.h"

#include <QDir>
#include <QFileInfo>

#include <functional>
#include <vector>

// One mail as a module saw it; marked: which of the attachments' sources had the archive mark already.
struct RecordedMail
{
    QString interfaceName; // "mapi" or "smtp"
    QString to;
    QString subject;
    QStringList attachments;
    bool accepted = false;
};

class FakeMailModules : public IMailModules
{
public:
    // Per recipient: 1 accepted; anything else the module's error code. -1 throws CUserException (SMTP).
    std::function<int(const QString& to)> answer = [](const QString&) { return 1; };
    bool initOk = true;
    int created = 0;
    int terminated = 0;
    std::vector<RecordedMail> mails;
    // Called at each send with its attachments, before the answer (checks of the files as they are then).
    std::function<void(const QStringList& attachments)> atSend;

    class Mail : public CPostwell
    {
    public:
        explicit Mail(FakeMailModules& m)
            : m_m(m)
        { }
        int AddTo(const QString& a) override
        {
            m_to = a;
            return 1;
        }
        void SetSubject(const QString& s) override { m_subject = s; }
        int AddAttach(const QString& p, const QString*) override
        {
            m_attach << p;
            return 1;
        }
        int Send(const CLogonData&, bool) override
        {
            if (m_m.atSend) m_m.atSend(m_attach);
            const int answer = m_m.answer(m_to);
            m_m.mails.push_back({QStringLiteral("mapi"), m_to, m_subject, m_attach, answer == 1});
            m_to.clear();
            m_attach.clear();
            m_last = answer == 1 ? 0 : answer;
            return answer == 1 ? 1 : 0;
        }
        int GetLastError() const override { return m_last; }
        QString GetErrMsgText(int code) const override { return QStringLiteral("refused (%1)").arg(code); }

    private:
        FakeMailModules& m_m;
        QString m_to, m_subject;
        QStringList m_attach;
        int m_last = 0;
    };

    class Container : public CPostwellContainer
    {
    public:
        explicit Container(FakeMailModules& m)
            : m_m(m)
            , m_mail(m)
        { }
        bool Init() override { return m_m.initOk; }
        void Term() override { ++m_m.terminated; }
        CPostwell* GetMail() override { return &m_mail; }

    private:
        FakeMailModules& m_m;
        Mail m_mail;
    };

    class Smtp : public CSMTPController
    {
    public:
        explicit Smtp(FakeMailModules& m)
            : m_m(m)
        { }
        int SendEMail(const QString&, const QString&, const CContacts& to, const CContacts&, const QString& subject,
            const QString&, const Attachments& attachments) override
        {
            QStringList files;
            for (const auto& a : attachments) files << a.first;
            if (m_m.atSend) m_m.atSend(files);
            const QString address = to.isEmpty() ? QString() : to.first().Address();
            // Asked as the real controller asks while the mail's end has not gone out.
            if (m_cancel && m_cancel()) {
                m_m.mails.push_back({QStringLiteral("smtp"), address, subject, files, false});
                return mail::SmtpCancelled;
            }
            const int answer = m_m.answer(address);
            m_m.mails.push_back({QStringLiteral("smtp"), address, subject, files, answer == 1});
            if (answer == -1) throw CUserException();
            return answer;
        }
        void SetCancel(std::function<bool()> cancel) override { m_cancel = std::move(cancel); }

    private:
        FakeMailModules& m_m;
        std::function<bool()> m_cancel;
    };

    std::unique_ptr<CPostwellContainer> CreatePostwellContainer() override
    {
        ++created;
        return std::make_unique<Container>(*this);
    }
    std::unique_ptr<CSMTPController> CreateSmtpController(
        const QString&, int, const QString&, const QString&, int) override
    {
        return std::make_unique<Smtp>(*this);
    }
};

class JobClient : public PlainCollaborationClient
{
public:
    JobClient() { SetIdent("VESSIK"); }
};

// A dictation with a recordable status and, when given, a recipient in its header.
inline void writeMailDictation(const QString& path, const QString& recipient = QString())
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    CDssFile file;
    ASSERT_EQ(file.SaveAs(path, false), 0);
    file.GetHeader().SetStatus(CDssHeader::STATUS_200, true);
    if (!recipient.isEmpty()) file.GetHeader().Block3().SetEmailAddress(recipient);
    ASSERT_EQ(file.Close(true), 0);
}

inline bool isMarked(const QString& path)
{
    const long a = platform::GetFileAttributes(path);
    return a >= 0 && (a & platform::FA_ARCHIVE);
}

// The transfer tests' surroundings plus the fake modules, a protocol list and a job on plain settings.
class MailTest : public VessikonTest
{
protected:
    FakeMailModules modules;
    std::unique_ptr<platform::ServiceGuard<IMailModules>> factory;
    CMailContainerHolder holder;
    JobClient client;
    CGObjList protocol;
    CVessikonData data;
    std::unique_ptr<CTransferJob> job;
    QString tip;

    void SetUp() override
    {
        VessikonTest::SetUp();
        CMMCContainerEx::SetPauseFunction([](unsigned) {});
        factory = std::make_unique<platform::ServiceGuard<IMailModules>>(&modules);
        protocol.create(dir.file(QStringLiteral("Protocol.txt")));
        client.SetProtocolList(&protocol);
        data.m_nShowCopy = 0; // no progress dialog
        TransferJobHost host;
        host.mailContainer = [this] { return holder.GetMailContainer(); };
        host.tip = [] { return QStringLiteral("Vessikon"); };
        host.setTip = [this](const QString& text) { tip = text; };
        job = std::make_unique<CTransferJob>(data, &client, host);
    }
    void TearDown() override
    {
        job.reset();
        client.SetProtocolList(nullptr);
        holder.Release();
        factory.reset();
        CMMCContainerEx::SetPauseFunction(nullptr);
        VessikonTest::TearDown();
    }
    // Entry 0 mails (only, moving) what it finds in folder to the office's address.
    void mailOnlyFrom(const QString& folder)
    {
        data.Reset();
        data.m_nShowCopy = 0;
        data.SetSourceOverride(0, folder);
        data.SetEmailAddress(0, "office@example.org");
        data.SetMoveMode(1, 0);
        data.SetDefDest(0, 1);
    }
    QList<CGObjList::CProtocolInfo> protocolEntries() const
    {
        return CGObjList::ReadEntries(dir.file(QStringLiteral("Protocol.txt")));
    }
    // The warnings the user saw, by their text.
    QStringList shownTexts() const
    {
        QStringList texts;
        for (const platform::Prompt& p : sink.prompts()) texts << p.text;
        return texts;
    }
};
