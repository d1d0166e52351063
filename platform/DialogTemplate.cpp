#include "platform/DialogTemplate.h"

#include "platform/ResourceModule.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QCoreApplication>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMetaProperty>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QUiLoader>
#include <QVBoxLayout>
#include <QXmlStreamReader>

#include <memory>

namespace platform {

namespace {

// A label's "&x" moves the focus to the control that follows it in the template, as a static text's does;
// a QLabel does that only for its buddy, and without one shows the "&". A buddy the template names stays.
void giveLabelsTheirControls(QWidget* form)
{
    const QList<QWidget*> widgets = form->findChildren<QWidget*>();
    for (qsizetype i = 0; i < widgets.size(); ++i) {
        auto* label = qobject_cast<QLabel*>(widgets[i]);
        if (!label || label->buddy() || label->textFormat() == Qt::RichText) continue;
        const QString text = label->text();
        const qsizetype amp = text.indexOf(u'&');
        if (amp < 0 || amp + 1 >= text.size() || text[amp + 1] == u'&') continue;
        for (qsizetype j = i + 1; j < widgets.size(); ++j) {
            QWidget* next = widgets[j];
            if (qobject_cast<QLabel*>(next) || qobject_cast<QGroupBox*>(next)) continue;
            if (next->focusPolicy() == Qt::NoFocus || next->parentWidget() != label->parentWidget()) continue;
            label->setBuddy(next);
            break;
        }
    }
}

// The templates hold standard widgets only, yet a loader loads every designer plug-in of the library paths
// when it is made (one brings Qt Quick and QML, megabytes a dialog does not use). One loader serves all
// templates (on the GUI thread), made while there is no library path to look in.
QUiLoader& templateLoader()
{
    static QUiLoader* const loader = [] {
        const QStringList paths = QCoreApplication::libraryPaths();
        QCoreApplication::setLibraryPaths({});
        auto* made = new QUiLoader; // lives as long as the process
        QCoreApplication::setLibraryPaths(paths);
        return made;
    }();
    return *loader;
}

// A template of labels, push buttons and progress bars in box layouts is built here: the designer library
// the loader needs (with the OpenGL libraries it links) would cost a process that shows only such a window,
// the transfer's progress, a megabyte of memory. Anything else in a template leaves it to the loader.
class SimpleTemplate
{
public:
    SimpleTemplate(const QByteArray& ui, QWidget* parent)
        : m_xml(ui)
        , m_parent(parent)
    { }

    // The form, or null (and nothing made) when the template holds more than this builder knows.
    QWidget* build()
    {
        if (!next(u"ui")) return nullptr;
        while (m_xml.readNextStartElement()) {
            if (m_xml.name() == u"class") {
                m_class = m_xml.readElementText();
            } else if (m_xml.name() == u"widget" && !m_form) {
                m_form.reset(widget(m_parent, true));
                if (!m_form) return nullptr;
            } else {
                return nullptr;
            }
        }
        if (m_xml.hasError() || !m_form) return nullptr;
        return m_form.release();
    }

private:
    bool next(QStringView name) { return m_xml.readNextStartElement() && m_xml.name() == name; }

    // A widget element, its properties and its layout; the form's own class is a plain widget.
    QWidget* widget(QWidget* parent, bool form = false)
    {
        const QString cls = m_xml.attributes().value(QLatin1String("class")).toString();
        std::unique_ptr<QWidget> made;
        if (cls == u"QWidget" && form)
            made = std::make_unique<QWidget>(parent);
        else if (cls == u"QLabel")
            made = std::make_unique<QLabel>(parent);
        else if (cls == u"QPushButton")
            made = std::make_unique<QPushButton>(parent);
        else if (cls == u"QProgressBar")
            made = std::make_unique<QProgressBar>(parent);
        else
            return nullptr;
        made->setObjectName(m_xml.attributes().value(QLatin1String("name")).toString());
        while (m_xml.readNextStartElement()) {
            if (m_xml.name() == u"property") {
                if (!property(made.get())) return nullptr;
            } else if (m_xml.name() == u"layout" && !made->layout()) {
                if (!layout(made.get(), nullptr)) return nullptr;
            } else {
                return nullptr;
            }
        }
        return made.release();
    }

    bool layout(QWidget* owner, QBoxLayout* into)
    {
        const QString cls = m_xml.attributes().value(QLatin1String("class")).toString();
        QBoxLayout* box = nullptr;
        if (cls == u"QVBoxLayout")
            box = into ? new QVBoxLayout : new QVBoxLayout(owner);
        else if (cls == u"QHBoxLayout")
            box = into ? new QHBoxLayout : new QHBoxLayout(owner);
        else
            return false;
        box->setObjectName(m_xml.attributes().value(QLatin1String("name")).toString());
        // As the loader leaves a layout whose template sets no margins.
        box->setContentsMargins(0, 0, 0, 0);
        if (into) into->addLayout(box);
        while (m_xml.readNextStartElement()) {
            if (m_xml.name() != u"item" || !item(owner, box)) return false;
        }
        return true;
    }

    // One item of a layout: a widget, a layout or a stretching spacer.
    bool item(QWidget* owner, QBoxLayout* box)
    {
        if (!m_xml.readNextStartElement()) return false;
        if (m_xml.name() == u"widget") {
            QWidget* w = widget(owner);
            if (!w) return false;
            box->addWidget(w);
        } else if (m_xml.name() == u"layout") {
            if (!layout(owner, box)) return false;
        } else if (m_xml.name() == u"spacer") {
            if (!spacer(box)) return false;
        } else {
            return false;
        }
        return !m_xml.readNextStartElement(); // an item holds one thing
    }

    bool spacer(QBoxLayout* box)
    {
        Qt::Orientation orientation = Qt::Horizontal;
        while (m_xml.readNextStartElement()) {
            if (m_xml.name() != u"property" || m_xml.attributes().value(QLatin1String("name")) != u"orientation")
                return false;
            if (!next(u"enum")) return false;
            const QString value = m_xml.readElementText();
            if (value == u"Qt::Vertical")
                orientation = Qt::Vertical;
            else if (value != u"Qt::Horizontal")
                return false;
            if (m_xml.readNextStartElement()) return false;
        }
        if (orientation == Qt::Horizontal)
            box->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
        else
            box->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
        return true;
    }

    // A property of the kinds the loader would set the same way.
    bool property(QWidget* w)
    {
        const QString name = m_xml.attributes().value(QLatin1String("name")).toString();
        const bool dynamic = m_xml.attributes().value(QLatin1String("stdset")) == u"0";
        if (!m_xml.readNextStartElement()) return false;
        const QStringView kind = m_xml.name();
        QVariant value;
        if (kind == u"string") {
            if (!m_xml.attributes().isEmpty()) return false;
            const QString text = m_xml.readElementText();
            value = text.isEmpty()
                ? text
                : QCoreApplication::translate(m_class.toUtf8().constData(), text.toUtf8().constData());
        } else if (kind == u"number") {
            bool ok = false;
            value = m_xml.readElementText().toInt(&ok);
            if (!ok) return false;
        } else if (kind == u"bool") {
            value = m_xml.readElementText() == u"true";
        } else if (kind == u"rect" || kind == u"size") {
            int v[4] = {};
            const QStringView names[4] = {u"x", u"y", u"width", u"height"};
            const int first = kind == u"rect" ? 0 : 2;
            while (m_xml.readNextStartElement()) {
                int at = first;
                while (at < 4 && m_xml.name() != names[at]) ++at;
                bool ok = false;
                if (at == 4 || (v[at] = m_xml.readElementText().toInt(&ok), !ok)) return false;
            }
            if (kind == u"rect")
                value = QRect(v[0], v[1], v[2], v[3]);
            else
                value = QSize(v[2], v[3]);
        } else {
            return false;
        }
        if (m_xml.hasError() || m_xml.readNextStartElement()) return false;
        if (dynamic) {
            w->setProperty(name.toUtf8().constData(), value);
            return true;
        }
        // Only properties the widget has, of the type given.
        const int at = w->metaObject()->indexOfProperty(name.toUtf8().constData());
        if (at < 0 || w->metaObject()->property(at).metaType() != value.metaType()) return false;
        return w->setProperty(name.toUtf8().constData(), value);
    }

    QXmlStreamReader m_xml;
    QWidget* m_parent;
    QString m_class;
    std::unique_ptr<QWidget> m_form;
};

} // namespace

QWidget* loadDialogTemplate(unsigned id, QWidget* host)
{
    ResourceModule* module = ResourceModule::current();
    if (!module) return nullptr;
    const QByteArray ui = module->dialogTemplate(id);
    if (ui.isEmpty()) return nullptr;
    return loadDialogTemplate(ui, host);
}

QWidget* loadDialogTemplate(const QByteArray& ui, QWidget* host)
{
    if (!host || ui.isEmpty()) return nullptr;
    QWidget* form = SimpleTemplate(ui, host).build();
    if (!form) {
        QByteArray data = ui;
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        form = templateLoader().load(&buffer, host);
    }
    if (!form) return nullptr;
    giveLabelsTheirControls(form);
    // A template whose top level is a dialog would open a window of its own: make it a plain child.
    form->setWindowFlags(Qt::Widget);
    const QSize size = form->size();
    host->setWindowTitle(form->windowTitle());
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(form);
    host->resize(size);
    form->show();
    return form;
}

void connectOkCancel(QDialog* dialog)
{
    if (auto* ok = dialogControl<QAbstractButton>(dialog, 1))
        QObject::connect(ok, &QAbstractButton::clicked, dialog, &QDialog::accept);
    if (auto* cancel = dialogControl<QAbstractButton>(dialog, 2))
        QObject::connect(cancel, &QAbstractButton::clicked, dialog, &QDialog::reject);
}

} // namespace platform
