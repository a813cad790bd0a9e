#include "control/keycombination.h"
#include "settings/appsettings.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// The [shortcuts] values as the settings reader hands them over and as they are taken: a key
// with its modifiers, none, or a value said to be wrong.
class TestKeyCombination : public QObject
{
    Q_OBJECT

private slots:
    void shortcutsSection_data();
    void shortcutsSection();
};

void TestKeyCombination::shortcutsSection_data()
{
    QTest::addColumn<QByteArray>("line");
    // The combination in Qt's portable text; empty for none.
    QTest::addColumn<QString>("taken");
    // A word of the reason it is refused; empty where it is taken.
    QTest::addColumn<QString>("refused");

    QTest::newRow("no line: the default") << QByteArray() << "Ctrl+Alt+Shift+F9"
                                          << "";
    QTest::newRow("an empty value turns it off") << QByteArray("toggle=") << ""
                                                 << "";
    QTest::newRow("as written") << QByteArray("toggle=Ctrl+Alt+F9") << "Ctrl+Alt+F9"
                                << "";
    QTest::newRow("any letter case") << QByteArray("toggle=ctrl+alt+f9") << "Ctrl+Alt+F9"
                                     << "";
    QTest::newRow("modifiers in any order")
        << QByteArray("toggle=Shift+Alt+Ctrl+F12") << "Ctrl+Alt+Shift+F12"
        << "";
    QTest::newRow("a letter") << QByteArray("toggle=Meta+Shift+d") << "Meta+Shift+D"
                              << "";
    QTest::newRow("a key alone") << QByteArray("toggle=Pause") << "Pause"
                                 << "";
    QTest::newRow("the keypad's 5") << QByteArray("toggle=Ctrl+Num+5") << "Ctrl+Num+5"
                                    << "";
    QTest::newRow("spaces around the value")
        << QByteArray("toggle =  Ctrl+Alt+F9  ") << "Ctrl+Alt+F9"
        << "";
    QTest::newRow("a comma, which the reader takes for a list")
        << QByteArray("toggle=Ctrl+Alt+,") << "Ctrl+Alt+,"
        << "";
    QTest::newRow("a semicolon in quotes") << QByteArray("toggle=\"Ctrl+Alt+;\"") << "Ctrl+Alt+;"
                                           << "";
    QTest::newRow("a semicolon without quotes starts a comment")
        << QByteArray("toggle=Ctrl+Alt+;") << ""
        << "not a key combination";
    QTest::newRow("an unknown key") << QByteArray("toggle=Ctrl+Alt+Foo") << ""
                                    << "not a key combination";
    QTest::newRow("a modifier's name in another language") << QByteArray("toggle=Strg+Alt+F9") << ""
                                                           << "not a key combination";
    QTest::newRow("modifiers without a key") << QByteArray("toggle=Ctrl+Alt") << ""
                                             << "not a key combination";
    QTest::newRow("a plus too many") << QByteArray("toggle=Ctrl+Alt+F9+") << ""
                                     << "not a key combination";
    QTest::newRow("a modifier twice") << QByteArray("toggle=Ctrl+Ctrl+F9") << ""
                                      << "not a key combination";
    QTest::newRow("spaces inside") << QByteArray("toggle=Ctrl + Alt + F9") << ""
                                   << "not a key combination";
    QTest::newRow("two combinations, one after the other")
        << QByteArray("toggle=\"Ctrl+Alt+F9, Ctrl+X\"") << ""
        << "more than one";
    QTest::newRow("two combinations as the reader's list")
        << QByteArray("toggle=Ctrl+Alt+F9, Ctrl+X") << ""
        << "more than one";
    QTest::newRow("a lock key") << QByteArray("toggle=Ctrl+NumLock") << ""
                                << "NumLock";
}

void TestKeyCombination::shortcutsSection()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, taken);
    QFETCH(QString, refused);
    QTemporaryDir dir;
    QFile file(dir.filePath("noctavel.ini"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[General]\nopacity=0.5\n\n[shortcuts]\n" + line + "\nmode=Ctrl+Alt+M\n");
    file.close();
    AppSettings settings;
    settings.load(dir.path());
    // The line of its own: the next key is read as it stands.
    QCOMPARE(settings.shortcutMode, QStringLiteral("Ctrl+Alt+M"));

    KeyCombination combination;
    QString reason;
    const bool ok = KeyCombination::parse(settings.shortcutToggle, &combination, &reason);
    QCOMPARE(ok, refused.isEmpty());
    if (ok) {
        QCOMPARE(combination.toString(), taken);
        QCOMPARE(combination.isEmpty(), taken.isEmpty());
    } else {
        QVERIFY2(reason.contains(refused), qPrintable(reason));
        QVERIFY(combination.isEmpty());
    }
}

QTEST_MAIN(TestKeyCombination)
#include "tst_keycombination.moc"
