// A small text program for the tests of the editor control: it shows "<file name> - <mark>" (mark from
// STAND_IN_EDITOR_MARK, else "Stand-in Editor"), records its arguments and process id in
// $STAND_IN_EDITOR_DIR/started-<pid>, takes a new title from $STAND_IN_EDITOR_DIR/title whenever that file
// appears (and removes it), and closes when the window is asked to. With STAND_IN_EDITOR_MODE=exit it ends
// before it ever shows a window.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTimer>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString dir = qEnvironmentVariable("STAND_IN_EDITOR_DIR");
    const QStringList args = app.arguments().mid(1);
    if (!dir.isEmpty()) {
        // Written aside and renamed, so a test never reads a record half written.
        const QString name = QStringLiteral("started-%1").arg(QCoreApplication::applicationPid());
        QFile record(dir + QStringLiteral("/.") + name);
        if (record.open(QIODevice::WriteOnly)) {
            for (const QString& a : args) record.write('[' + a.toUtf8() + "]\n");
            record.close();
            record.rename(dir + '/' + name);
        }
    }
    if (qEnvironmentVariable("STAND_IN_EDITOR_MODE") == QLatin1String("exit")) return 0;

    const QString mark = qEnvironmentVariable("STAND_IN_EDITOR_MARK", QStringLiteral("Stand-in Editor"));
    QLabel window(args.value(0));
    window.resize(200, 80);
    window.setWindowTitle(QFileInfo(args.value(0)).fileName() + QStringLiteral(" - ") + mark);
    window.show();

    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QFile title(dir + QStringLiteral("/title"));
        if (dir.isEmpty() || !title.open(QIODevice::ReadOnly)) return;
        window.setWindowTitle(QString::fromUtf8(title.readAll()).trimmed());
        title.remove();
    });
    poll.start(20);
    return app.exec();
}
