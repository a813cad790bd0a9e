#include "app/startup.h"
#include "settings/appsettings.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void paletteFollowsTheSettingsWithDarkGreenDisabledTexts();
    void styleSheetFromBytes_data();
    void styleSheetFromBytes();
    void styleSheetFile_data();
    void styleSheetFile();
    void targetPath_data();
    void targetPath();
    void quoteInAnExistingName_data();
    void quoteInAnExistingName();
    void platformOnWayland_data();
    void platformOnWayland();
    void openGlIntegrationSkippedUnlessChosen();
    void qtScalingOffWithFontDpiKept();
};

void TestStartup::paletteFollowsTheSettingsWithDarkGreenDisabledTexts()
{
    QTemporaryDir dir;
    QVERIFY(QFile::copy(NOCTAVEL_TEST_DATA "/custom.ini", dir.filePath("noctavel.ini")));
    AppSettings settings;
    settings.load(dir.path());

    const QPalette base;
    const QPalette palette = startup::applicationPalette(settings);
    // custom.ini gives role n the colour #00nn00, in the order the roles are listed here.
    const QPalette::ColorRole roles[] = { QPalette::Window, QPalette::WindowText, QPalette::Base,
        QPalette::AlternateBase, QPalette::ToolTipBase, QPalette::ToolTipText, QPalette::Text,
        QPalette::Button, QPalette::ButtonText, QPalette::BrightText, QPalette::Link,
        QPalette::Highlight, QPalette::HighlightedText };
    for (int i = 0; i < 13; ++i) {
        const QColor expected(0, i + 1, 0);
        for (QPalette::ColorGroup group :
            { QPalette::Active, QPalette::Inactive, QPalette::Disabled }) {
            const bool darkGreen = group == QPalette::Disabled
                && (roles[i] == QPalette::Text || roles[i] == QPalette::ButtonText);
            QCOMPARE(
                palette.brush(group, roles[i]).color(), darkGreen ? QColor(0, 128, 0) : expected);
            QCOMPARE(palette.brush(group, roles[i]).style(), Qt::SolidPattern);
        }
    }
    for (QPalette::ColorRole untouched : { QPalette::Light, QPalette::Midlight, QPalette::Dark,
             QPalette::Mid, QPalette::Shadow, QPalette::LinkVisited })
        QCOMPARE(
            palette.color(QPalette::Active, untouched), base.color(QPalette::Active, untouched));
}

void TestStartup::styleSheetFromBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");

    const auto row = [](const char* name, const QByteArray& bytes, const char* expected) {
        QTest::newRow(name) << bytes << QString::fromUtf8(expected);
    };
    // Bytes that are not valid UTF-8 are read one character per byte.
    const auto latin1Row = [](const char* name, const QByteArray& bytes, const char* expected) {
        QTest::newRow(name) << bytes << QString::fromLatin1(expected);
    };
    row("plain", "QWidget { color: red; }", "QWidget { color: red; }");
    row("cut at NUL", QByteArray("a { }\0b { }", 11), "a { }");
    row("NUL first", QByteArray("\0a", 2), "");
    row("UTF-8 decoded", "/* \xC3\xA9 */", "/* é */");
    row("japanese family", "* { font-family: \"IPAゴシック\"; }",
        "* { font-family: \"IPAゴシック\"; }");
    row("japanese file name", "a { image: url(\"青.png\"); }",
        "a { image: url(\"/app/青.png\"); }");
    row("byte-order mark dropped",
        "\xEF\xBB\xBF"
        "a { }",
        "a { }");
    latin1Row("Latin-1 byte", "/* \xE9 */", "/* \xE9 */");
    latin1Row("one stray byte: all per byte", "/* \xC3\xA9 \xE9 */", "/* \xC3\xA9 \xE9 */");
    latin1Row("UTF-8 cut short at the end", "a\xE3\x81", "a\xE3\x81");
    latin1Row("encoded surrogate", "/* \xED\xA0\x80 */", "/* \xED\xA0\x80 */");
    latin1Row("overlong form", "/* \xC0\xAF */", "/* \xC0\xAF */");
    row("relative", "a { image: url(img/a.png); }", "a { image: url(/app/img/a.png); }");
    row("double quoted", "a { image: url(\"img/a.png\"); }",
        "a { image: url(\"/app/img/a.png\"); }");
    row("single quoted", "a { image: url('a.png'); }", "a { image: url('/app/a.png'); }");
    row("space inside", "a { image: url( a.png ); }", "a { image: url( /app/a.png ); }");
    row("parent directory", "url(../a.png)", "url(/app/../a.png)");
    row("absolute", "url(/usr/share/a.png)", "url(/usr/share/a.png)");
    row("absolute quoted", "url(\"/a.png\")", "url(\"/a.png\")");
    row("backslash root", "url(\\\\server\\a.png)", "url(\\\\server\\a.png)");
    row("resource", "url(:/icons/a.png)", "url(:/icons/a.png)");
    row("qrc scheme", "url(qrc:/icons/a.png)", "url(qrc:/icons/a.png)");
    row("file scheme", "url('file:///a.png')", "url('file:///a.png')");
    row("drive letter", "url(C:/images/a.png)", "url(C:/images/a.png)");
    row("empty", "url() url(\"\")", "url() url(\"\")");
    row("capitals are not urls", "URL(a.png) Url(b.png)", "URL(a.png) Url(b.png)");
    row("in a comment too", "/* url(a.png) */", "/* url(/app/a.png) */");
    row("several", "url(a) url(/b) url(c)", "url(/app/a) url(/b) url(/app/c)");
    row("unterminated", "url(", "url(");
    row("quote only", "url(\"", "url(\"");
}

void TestStartup::styleSheetFromBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    QCOMPARE(startup::styleSheetFromBytes(bytes, "/app/"), expected);
}

void TestStartup::styleSheetFile_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("sheet");

    QTest::newRow("absent") << false << QByteArray() << QString("untouched");
    QTest::newRow("empty") << true << QByteArray() << QString();
    QTest::newRow("with a url") << true << QByteArray("QDialog { background: url(bg.png); }")
                                << QString("QDialog { background: url(%1/bg.png); }");
}

void TestStartup::styleSheetFile()
{
    QFETCH(bool, exists);
    QFETCH(QByteArray, content);
    QFETCH(QString, sheet);

    QTemporaryDir dir;
    if (exists) {
        QFile file(dir.filePath("unify.qss"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    qApp->setStyleSheet("untouched");
    startup::applyStyleSheet(dir.path() + '/');
    QCOMPARE(qApp->styleSheet(), sheet.contains("%1") ? sheet.arg(dir.path()) : sheet);
    qApp->setStyleSheet(QString());
}

void TestStartup::targetPath_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QString>("target");

    QTest::newRow("no argument") << QStringList { "noctavel" } << QByteArray() << QString();
    QTest::newRow("plain") << QStringList { "noctavel", "/home/a/game.exe" }
                           << QByteArray("/home/a/game.exe") << "/home/a/game.exe";
    QTest::newRow("only the first counts")
        << QStringList { "noctavel", "a.txt", "b.txt" } << QByteArray("a.txt") << "a.txt";
    QTest::newRow("every quote removed")
        << QStringList { "noctavel", "\"C:/Program Files/\"Tool\"/t.exe\"" } << QByteArray()
        << "C:/Program Files/Tool/t.exe";
    // A directory written as "C:\dir\" reaches the program with a trailing quote.
    QTest::newRow("quote left by a trailing backslash")
        << QStringList { "noctavel", "C:\\dir\\\"" } << QByteArray() << "C:\\dir\\";
    QTest::newRow("only quotes") << QStringList { "noctavel", "\"\"\"" } << QByteArray("\"\"\"")
                                 << QString();
    QTest::newRow("japanese") << QStringList { "noctavel", "/home/a/ゲーム.exe" }
                              << QStringLiteral("/home/a/ゲーム.exe").toUtf8()
                              << "/home/a/ゲーム.exe";
    // Decoded as "/tmp/\uFFFD.exe", which would start the file of that name instead.
    QTest::newRow("bytes the locale cannot decode")
        << QStringList { "noctavel", QString::fromUtf8("/tmp/\xff.exe") }
        << QByteArray("/tmp/\xff.exe") << QString();
}

void TestStartup::targetPath()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, raw);
    QFETCH(QString, target);
#ifdef Q_OS_WIN
    if (!raw.isNull())
        QSKIP("Windows hands main() the arguments as text: there are no raw bytes to check");
#endif
    QCOMPARE(startup::targetPathFromArguments(arguments, raw), target);
}

void TestStartup::quoteInAnExistingName_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("target");

    // Beside each other: the name as given, and the one its quotes removed would make.
    QTest::newRow("existing name kept as given") << "a\"b.exe"
                                                 << "a\"b.exe";
    QTest::newRow("quoted whole and existing") << "\"q\".txt"
                                               << "\"q\".txt";
    QTest::newRow("missing name loses its quotes") << "\"c.exe\""
                                                   << "c.exe";
}

void TestStartup::quoteInAnExistingName()
{
    QFETCH(QString, argument);
    QFETCH(QString, target);
#ifdef Q_OS_WIN
    QSKIP("Windows allows no quote in a file name");
#endif
    QTemporaryDir dir;
    for (const char* name : { "a\"b.exe", "ab.exe", "\"q\".txt", "q.txt", "c.exe" }) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const QString path = dir.filePath(argument);
    QCOMPARE(startup::targetPathFromArguments({ "noctavel", path }, QFile::encodeName(path)),
        dir.filePath(target));
}

void TestStartup::platformOnWayland_data()
{
    QTest::addColumn<QByteArray>("platform");
    QTest::addColumn<QByteArray>("wayland");
    QTest::addColumn<QByteArray>("argument");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("wayland session")
        << QByteArray() << QByteArray("wayland-0") << QByteArray() << QByteArray("xcb");
    QTest::newRow("user's platform kept") << QByteArray("wayland") << QByteArray("wayland-0")
                                          << QByteArray() << QByteArray("wayland");
    QTest::newRow("platform argument kept")
        << QByteArray() << QByteArray("wayland-0") << QByteArray("-platform") << QByteArray();
    QTest::newRow("X11 session") << QByteArray() << QByteArray() << QByteArray() << QByteArray();
}

void TestStartup::platformOnWayland()
{
    QFETCH(QByteArray, platform);
    QFETCH(QByteArray, wayland);
    QFETCH(QByteArray, argument);
    QFETCH(QByteArray, expected);
#ifndef Q_OS_LINUX
    QSKIP("Only Linux has a Wayland session to steer away from");
#endif

    const QByteArray savedPlatform = qgetenv("QT_QPA_PLATFORM");
    const QByteArray savedWayland = qgetenv("WAYLAND_DISPLAY");
    platform.isEmpty() ? qunsetenv("QT_QPA_PLATFORM") : qputenv("QT_QPA_PLATFORM", platform);
    wayland.isEmpty() ? qunsetenv("WAYLAND_DISPLAY") : qputenv("WAYLAND_DISPLAY", wayland);
    QByteArray program("noctavel");
    QByteArray value("wayland");
    char* argv[] = { program.data(), argument.data(), value.data(), nullptr };

    const bool set = startup::chooseWindowSystem(argument.isEmpty() ? 1 : 3, argv);
    const QByteArray result = qgetenv("QT_QPA_PLATFORM");

    qputenv("QT_QPA_PLATFORM", savedPlatform);
    savedWayland.isEmpty() ? qunsetenv("WAYLAND_DISPLAY")
                           : qputenv("WAYLAND_DISPLAY", savedWayland);
    QCOMPARE(result, expected);
    QCOMPARE(set, expected != platform); // what it sets, the programs it starts must not get
}

void TestStartup::openGlIntegrationSkippedUnlessChosen()
{
#ifndef Q_OS_LINUX
    QSKIP("The OpenGL integration is a setting of Qt's X11 platform only");
#endif
    const QByteArray saved = qgetenv("QT_XCB_GL_INTEGRATION");
    qunsetenv("QT_XCB_GL_INTEGRATION");
    const bool setWhenUnset = startup::skipOpenGlIntegration();
    const QByteArray unset = qgetenv("QT_XCB_GL_INTEGRATION");
    qputenv("QT_XCB_GL_INTEGRATION", "xcb_glx");
    const bool setWhenChosen = startup::skipOpenGlIntegration();
    const QByteArray chosen = qgetenv("QT_XCB_GL_INTEGRATION");
    saved.isNull() ? qunsetenv("QT_XCB_GL_INTEGRATION") : qputenv("QT_XCB_GL_INTEGRATION", saved);
    QCOMPARE(unset, QByteArray("none"));
    QCOMPARE(chosen, QByteArray("xcb_glx"));
    QVERIFY(setWhenUnset);
    QVERIFY(!setWhenChosen);
}

void TestStartup::qtScalingOffWithFontDpiKept()
{
    // Scale factors that Qt applies even with its scaling turned off go; the switches of that
    // scaling are overruled by the attribute, and QT_FONT_DPI sizes only text.
    const QStringList removed { "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS",
        "QT_DEVICE_PIXEL_RATIO" };
    const QStringList kept { "QT_FONT_DPI", "QT_ENABLE_HIGHDPI_SCALING",
        "QT_AUTO_SCREEN_SCALE_FACTOR" };
    const QProcessEnvironment saved = QProcessEnvironment::systemEnvironment();
    for (const QString& name : removed + kept)
        qputenv(qPrintable(name), "2");

    // Here the application object exists already, so the attribute changes nothing for the
    // other tests; in main() it does not exist yet.
    QTest::ignoreMessage(QtWarningMsg,
        "Attribute Qt::AA_DisableHighDpiScaling must be set before QCoreApplication is created.");
    const QStringList names = startup::keepScreenPixels();
    const bool disabled = QCoreApplication::testAttribute(Qt::AA_DisableHighDpiScaling);
    const QProcessEnvironment after = QProcessEnvironment::systemEnvironment();

    for (const QString& name : removed + kept) {
        saved.contains(name) ? qputenv(qPrintable(name), saved.value(name).toLocal8Bit())
                             : qunsetenv(qPrintable(name));
    }

    QVERIFY(disabled);
    QCOMPARE(names, removed);
    for (const QString& name : removed)
        QVERIFY2(!after.contains(name), qPrintable(name));
    for (const QString& name : kept)
        QCOMPARE(after.value(name), QStringLiteral("2"));
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
