/*
 * Shows the directory lines in a modal list and keeps the text of the chosen one. DoModal gives
 * the GUI bridge a prompt and a callback that fills the list and runs the dialog; OK and a double
 * click both end in OnOK, which stores the choice before it closes.
 */
#include "mail/CDlgAddressBook.h"

#include "platform/DialogTemplate.h"
#include "platform/GuiBridge.h"
#include "platform/MessageCodes.h"

#include <QListWidget>

CDlgAddressBook::CDlgAddressBook(const QStringList& lines, QWidget* parent)
    : CResizingDialog(IDD, parent)
    , m_Lines(lines)
{ }

CDlgAddressBook::~CDlgAddressBook() = default;

int CDlgAddressBook::DoModal()
{
    platform::Prompt prompt = platform::Prompt::chooser(
        QStringLiteral("CDlgAddressBook"), {platform::IDOK, platform::IDCANCEL}, platform::IDCANCEL);
    prompt.details = m_Lines.join(u'\n');
    const int answer
        = platform::GuiBridge::ask(prompt, [this] { return OnInitDialog() ? exec() : int(platform::IDCANCEL); });
    return answer == platform::IDOK ? platform::IDOK : platform::IDCANCEL;
}

bool CDlgAddressBook::OnInitDialog(bool callBase)
{
    // A repeated call stops here, so the lines and the double click connection are not added
    // twice.
    if (m_List) return true;
    m_List = platform::dialogControl<QListWidget>(this, IDC_LIST);
    if (!m_List) return false;
    platform::connectOkCancel(this);
    CResizingDialog::OnInitDialog(callBase);
    // Directory values are plain text, never markup.
    for (const QString& line : m_Lines) m_List->addItem(line);
    if (m_List->count() > 0) m_List->setCurrentRow(0);
    connect(m_List, &QListWidget::itemDoubleClicked, this, [this] { OnOK(); });
    return true;
}

void CDlgAddressBook::OnOK()
{
    QListWidgetItem* item = m_List ? m_List->currentItem() : nullptr;
    // An empty list has no current item, so OK then closes with an empty choice.
    m_strChosen = item && item->isSelected() ? item->text() : QString();
    done(platform::IDOK);
}
