#pragma once
// A settings topic written once on the three hosts, over a small record that plays the logged-in user's
// record: it is reached through the service root, and asking for it throws CUserException while nobody is
// logged in (or no book is installed, as with no user container). Its trace shows the load and commit order.
#include "controls/topics/CUIBase.h"
#include "platform/ServiceRoot.h"

#include <QCheckBox>
#include <QDate>
#include <QStringList>

enum : unsigned { kRecordTemplate = 5100, kPlainTemplate = 5101 };
enum : int { IDC_NAME = 1000, IDC_COUNT = 1001, IDC_ACTIVE = 1002, IDC_UNTIL = 1003, IDC_LOOKUP = 1004 };

struct TopicRecord
{
    QString name;
    int count = 0;
    int active = 0;
    QDate until;
    int commits = 0;
};

class TopicRecordBook
{
public:
    TopicRecord record;
    bool loggedIn = true;
    QStringList trace;

    static TopicRecordBook* installed() { return platform::ServiceRoot::get<TopicRecordBook>(); }
    static void note(const QString& step)
    {
        if (TopicRecordBook* book = installed()) book->trace << step;
    }
    // The record, as the user container gives the logged-in user's.
    static TopicRecord& get()
    {
        note(QStringLiteral("record"));
        TopicRecordBook* book = installed();
        if (!book) throw CUserException("no user container");
        if (!book->loggedIn) throw CUserException("nobody is logged in");
        return book->record;
    }
};

// What the tests read of a topic whatever its host.
struct RecordTopicState
{
    virtual ~RecordTopicState() = default;
    int lookUpsStarted = 0;
    int lookUpsDone = 0;
    bool loaded = false;
};

class CRecordTopic : public topics::Topic, public RecordTopicState
{
public:
    enum : unsigned { IDD = kRecordTemplate };

    QString m_name;
    int m_count = 0;
    int m_active = 0;
    QDate m_until;

protected:
    bool Commit() override
    {
        try {
            TopicRecord& record = TopicRecordBook::get();
            record.name = m_name;
            record.count = m_count;
            record.active = m_active;
            record.until = m_until;
            ++record.commits;
            TopicRecordBook::note(QStringLiteral("write"));
        } catch (const CUserException&) { }
        return true;
    }

    void DoDataExchange(CDataExchange* pDX) override
    {
        TopicRecordBook::note(pDX->m_bSaveAndValidate ? QStringLiteral("save") : QStringLiteral("show"));
        DDX_Text(pDX, IDC_NAME, m_name);
        DDV_MaxChars(pDX, m_name, 20);
        DDX_Text(pDX, IDC_COUNT, m_count);
        DDV_MinMaxInt(pDX, m_count, 0, 99);
        DDX_Check(pDX, IDC_ACTIVE, m_active);
        DDX_DateTimeCtrl(pDX, IDC_UNTIL, m_until);
    }

    void Load() override
    {
        try {
            const TopicRecord& record = TopicRecordBook::get();
            m_name = record.name;
            m_count = record.count;
            m_active = record.active;
            m_until = record.until;
        } catch (const CUserException&) { }
    }
    void Loaded() override { EnableLookUp(m_active != 0); }

    void ConnectHandlers() override
    {
        OnCommand(IDC_LOOKUP, &CRecordTopic::OnLookUp);
        Connect(Window()->findChild<QCheckBox*>(QString::number(IDC_ACTIVE)), &QCheckBox::toggled,
            &CRecordTopic::EnableLookUp);
    }

    // A command that needs the record and does not catch: the hosts' guard ends it.
    void OnLookUp()
    {
        ++lookUpsStarted;
        m_name = TopicRecordBook::get().name;
        ++lookUpsDone;
    }
    void EnableLookUp(bool on) { Enable(IDC_LOOKUP, on); }
};

// A topic whose load does not catch the exception (as some topics rely on the platform to discard it).
class CLeakyRecordTopic : public CRecordTopic
{
protected:
    void Load() override
    {
        m_name = TopicRecordBook::get().name;
        loaded = true;
    }
    void Loaded() override { }
};

template<class T> using CRecordUIBase = topics::Form<T, CRecordTopic>;
template<class T> using CLeakyRecordUIBase = topics::Form<T, CLeakyRecordTopic>;

class CRecordPropPage : public CRecordUIBase<CUIPropertyPage>
{
    Q_OBJECT
};

class CRecordDialog : public CRecordUIBase<CUIDialog>
{
    Q_OBJECT
public:
    explicit CRecordDialog(QWidget* parent = nullptr, unsigned templateId = kRecordTemplate)
        : Form(topics::OnTemplate {templateId}, parent)
    { }
};

class CRecordView : public CRecordUIBase<CUIFormViewDialogT>
{
    Q_OBJECT
public:
    Q_INVOKABLE CRecordView() { }
};

// The same topic over the plain form view.
class CRecordPlainView : public CRecordUIBase<CUIFormViewDialogC>
{
    Q_OBJECT
public:
    Q_INVOKABLE CRecordPlainView() { }
};

class CLeakyPropPage : public CLeakyRecordUIBase<CUIPropertyPage>
{
    Q_OBJECT
};

class CLeakyDialog : public CLeakyRecordUIBase<CUIDialog>
{
    Q_OBJECT
};

class CLeakyView : public CLeakyRecordUIBase<CUIFormViewDialogT>
{
    Q_OBJECT
public:
    Q_INVOKABLE CLeakyView() { }
};
