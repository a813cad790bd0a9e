// Odd command lines through the real executable: the program always starts, shows its windows
// and exits with 0 when closed, and nothing is started that the argument did not name.

#include "appprocess.h"
#include "inientries.h"
#include "xsession.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <memory>

namespace {

void writeExecutable(const QString& path, const QByteArray& body)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(body);
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The processes whose parent is pid, zombies included, from /proc.
int childrenOf(qint64 pid)
{
    int children = 0;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool isPid = false;
        entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        // "pid (name) state ppid ...": the name may hold anything, so read after its end.
        const QByteArray stat = fileBytes(QStringLiteral("/proc/%1/stat").arg(entry));
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        children += fields.size() > 1 && fields.at(1).toLongLong() == pid;
    }
    return children;
}

} // namespace

class TestE2eCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void oddArguments_data();
    void oddArguments();

private:
    std::unique_ptr<XSession> x;
};

void TestE2eCommandLine::initTestCase()
{
    x = std::make_unique<XSession>();
    QVERIFY2(x->isReady(), qPrintable(x->failure()));
}

void TestE2eCommandLine::oddArguments_data()
{
    // The argument's bytes after the program's directory ("%1/"), or as they stand without it;
    // and where the settings file must end up, relative to that directory ("" for none).
    QTest::addColumn<QByteArray>("argument");
    QTest::addColumn<QString>("settings");
    QTest::addColumn<bool>("opened"); // handed to the desktop's opener
    // The close shows that the settings were not saved, in a box to be answered.
    QTest::addColumn<bool>("unsaved");

    QTest::newRow("only quotes") << QByteArray("\"\"\"\"") << "noctavel.ini" << false << false;
    QTest::newRow("a directory") << QByteArray("%1/docs/") << "docs/noctavel.ini" << true << false;
    // A mistyped path: no folders are made for it, so the settings cannot be saved.
    QTest::newRow("file in a missing directory")
        << QByteArray("%1/missing/deeper/tool.exe") << "" << false << true;
    // Not even read: said at start, and nothing to say at the close.
    QByteArray longPath("%1");
    for (int i = 0; i < 20; ++i)
        longPath += '/' + QByteArray(250, char('a' + i));
    QTest::newRow("path longer than the system allows") << longPath + "/x.exe"
                                                        << "" << false << false;
    QTest::newRow("control characters")
        << QByteArray("%1/\x01\x02\t\r\x1b x.exe") << "noctavel.ini" << false << false;
    // Would be read as U+FFFD and start the decoy named so.
    QTest::newRow("bytes that are not UTF-8")
        << QByteArray("%1/\xff.exe") << "noctavel.ini" << false << false;
    // A command line split at the space would start the decoy "evil".
    QTest::newRow("space before a missing name")
        << QByteArray("%1/evil tool.exe") << "noctavel.ini" << false << false;
    QTest::newRow("shell characters")
        << QByteArray("%1/$(evil);evil`evil`.exe") << "noctavel.ini" << false << false;
}

void TestE2eCommandLine::oddArguments()
{
    QFETCH(QByteArray, argument);
    QFETCH(QString, settings);
    QFETCH(bool, opened);
    QFETCH(bool, unsaved);

    AppProcess app(*x);
    const QByteArray ownSettings = regionIni(40, 50, 500, 300, false);
    app.writeIni(ownSettings);
    const QString dir = app.dir();
    QVERIFY(QDir(dir).mkpath("docs"));
    // Decoys: each records that it ran. Nothing here is named by any argument.
    const QByteArray record = "#!/bin/sh\necho \"$0\" >> '" + dir.toUtf8() + "/started'\n";
    writeExecutable(dir + "/evil", record);
    writeExecutable(dir + QString::fromUtf8("/\xEF\xBF\xBD.exe"), record);
    const QString bin = dir + "/bin";
    QVERIFY(QDir().mkpath(bin));
    writeExecutable(bin + "/evil", record);
    writeExecutable(bin + "/xdg-open", "#!/bin/sh\necho \"$1\" >> '" + dir.toUtf8() + "/opened'\n");
    app.environment().insert("PATH", bin + ":" + app.environment().value("PATH"));
    app.environment().remove("XDG_CURRENT_DESKTOP");
    app.environment().remove("DESKTOP_SESSION");

    argument.replace("%1", QFile::encodeName(dir));
    QVERIFY2(app.startWithRawArgument(argument), qPrintable(app.failure()));
    // Settings elsewhere start from the defaults (moved up onto the screen).
    QCOMPARE(app.barGeometry(),
        settings == "noctavel.ini" ? QRect(40, 50, 500, 22) : QRect(800, 280, 800, 22));
    // The launch runs once the event loop has started: once the program has answered two pings,
    // whatever it started has been forked. Its end is the sign that it has had its say.
    QVERIFY(app.catchUp());
    if (opened)
        QVERIFY(XSession::waitFor([&] { return QFile::exists(dir + "/opened"); }));
    QVERIFY2(XSession::waitFor([&] { return childrenOf(app.pid()) == 0; }),
        "what the program started does not end");

    // The box below the bar that says the target could not be started stays; another is new.
    const QVector<XWindow> shown = x->windowsOf(app.pid());
    x->click(app.closeButton());
    if (unsaved) {
        XWindow box = 0;
        QVERIFY2(XSession::waitFor([&] {
            for (XWindow window : x->windowsOf(app.pid())) {
                if (!shown.contains(window) && x->title(window) == "Noctavel")
                    box = window;
            }
            return box != 0;
        }),
            "no box says the settings were not saved");
        x->activate(box);
        QVERIFY(XSession::waitFor([&] { return x->hasFocus(box); }));
        x->pressKeys({ QStringLiteral("Return") });
    }
    QVERIFY2(app.waitForCleanExit(), qPrintable(app.output()));
    QVERIFY2(!QFile::exists(dir + "/started"),
        qPrintable(QString::fromUtf8(fileBytes(dir + "/started"))));
    if (!settings.isEmpty())
        QVERIFY(fileBytes(dir + "/" + settings).startsWith("\xEF\xBB\xBF"));
    if (settings != "noctavel.ini") // the target's directory took the settings
        QCOMPARE(fileBytes(dir + "/noctavel.ini"), ownSettings);
    QCOMPARE(
        QDir(dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList({ "bin", "docs" }));
    QCOMPARE(QFile::exists(dir + "/opened"), opened);
}

QTEST_GUILESS_MAIN(TestE2eCommandLine)
#include "tst_e2e_commandline.moc"
