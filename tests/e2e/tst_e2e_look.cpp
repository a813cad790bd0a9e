// The program's look as a user sees it, read from the screen of a real X server: the style,
// palette and style sheet it applies at start. (The dimming itself: tst_e2e_compositor.)

#include "appprocess.h"
#include "inientries.h"
#include "xsession.h"

#include <QColor>
#include <QFile>
#include <QImage>
#include <QtTest>

#include <memory>

namespace {

// Adjust mode, so the bar shows its handle, whose face carries the button colours.
QByteArray settingsWith(const QByteArray& extra)
{
    return regionIni(100, 50, 600, 300, true, extra);
}

// A part of the handle's face left of its text.
QRect handleFace(const QRect& bar)
{
    return QRect(bar.left() + 60, bar.top() + 5, 40, 12);
}

QString describe(QRgb pixel)
{
    return QStringLiteral("(%1, %2, %3)").arg(qRed(pixel)).arg(qGreen(pixel)).arg(qBlue(pixel));
}

// Every pixel of an image, as "colour: count", most frequent first.
QString colours(const QImage& image)
{
    QMap<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    }
    QList<QPair<int, QRgb>> byCount;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        byCount << qMakePair(it.value(), it.key());
    std::sort(byCount.rbegin(), byCount.rend());
    QStringList text;
    for (const auto& entry : byCount.mid(0, 5))
        text << describe(entry.second) + QStringLiteral(": ") + QString::number(entry.first);
    return text.join(QStringLiteral(", "));
}

bool allOf(const QImage& image, QRgb colour)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != colour)
                return false;
        }
    }
    return true;
}

} // namespace

class TestE2eLook : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void paletteFromTheSettingsShowsOnTheBar();
    void styleSheetBesideTheProgramApplies_data();
    void styleSheetBesideTheProgramApplies();
    void fusionWhateverStyleTheDesktopAsksFor();

private:
    // Starts the program and returns the bar as drawn once the program has caught up with its
    // first expose.
    QImage shownBar(AppProcess& app, const QStringList& arguments = {});

    std::unique_ptr<XSession> x;
};

void TestE2eLook::initTestCase()
{
    x = std::make_unique<XSession>();
    QVERIFY2(x->isReady(), qPrintable(x->failure()));
    // Hovered controls look different: keep the pointer off the program's windows.
    x->movePointer(QPoint(0, 0));
}

QImage TestE2eLook::shownBar(AppProcess& app, const QStringList& arguments)
{
    if (!app.start(arguments)) {
        qWarning("%s", qPrintable(app.failure()));
        return QImage();
    }
    if (!app.catchUp()) {
        qWarning("the program does not answer");
        return QImage();
    }
    return x->grab(app.barGeometry());
}

void TestE2eLook::paletteFromTheSettingsShowsOnTheBar()
{
    const QColor button(0xc0, 0x30, 0x80);
    const QColor buttonText(0x20, 0xe0, 0xf0);
    AppProcess app(*x);
    app.writeIni(settingsWith("[palette]\nButton=#c03080\nButtonText=#20e0f0\n"));
    const QImage bar = shownBar(app);
    QVERIFY(!bar.isNull());

    // Fusion shades a button's face from its colour, keeping the hue.
    const QImage face = bar.copy(handleFace(QRect(QPoint(), bar.size())));
    const QColor shade(face.pixel(face.rect().center()));
    QVERIFY2(qAbs(shade.hsvHue() - button.hsvHue()) <= 3 && shade.hsvSaturation() > 100,
        qPrintable("the handle's face: " + colours(face)));
    // The text is drawn in the button text colour, which fully covered pixels show unmixed.
    const QImage handle = bar.copy(QRect(60, 0, 400, 22));
    int textPixels = 0;
    for (int y = 0; y < handle.height(); ++y) {
        for (int x = 0; x < handle.width(); ++x)
            textPixels += handle.pixel(x, y) == buttonText.rgb();
    }
    QVERIFY2(textPixels > 0, qPrintable("the handle: " + colours(handle)));

    x->click(app.closeButton());
    QVERIFY2(app.waitForCleanExit(), qPrintable(app.output()));
}

void TestE2eLook::styleSheetBesideTheProgramApplies_data()
{
    QTest::addColumn<QByteArray>("sheet");
    QTest::addColumn<QString>("image"); // a file beside the program, filled with the colour

    const QByteArray handle = "QPushButton#btnMovable { border: none; ";
    QTest::newRow("a colour") << handle + "background-color: #10c020; }" << QString();
    // A relative url names a file beside the program, wherever it was started from.
    QTest::newRow("an image beside it")
        << handle + "border-image: url(face.png); }" << QStringLiteral("face.png");
    QTest::newRow("an image with a Japanese name")
        << handle + QStringLiteral("border-image: url(青.png); }").toUtf8()
        << QStringLiteral("青.png");
}

void TestE2eLook::styleSheetBesideTheProgramApplies()
{
    QFETCH(QByteArray, sheet);
    QFETCH(QString, image);

    const QRgb colour = qRgb(0x10, 0xc0, 0x20);
    AppProcess app(*x);
    app.writeIni(settingsWith(QByteArray()));
    QFile file(app.dir() + "/unify.qss");
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(sheet), qint64(sheet.size()));
    file.close();
    if (!image.isEmpty()) {
        QImage fill(8, 8, QImage::Format_RGB32);
        fill.fill(colour);
        QVERIFY(fill.save(app.dir() + '/' + image, "PNG"));
    }

    const QImage bar = shownBar(app);
    QVERIFY(!bar.isNull());
    const QImage face = bar.copy(handleFace(QRect(QPoint(), bar.size())));
    QVERIFY2(allOf(face, colour), qPrintable("the handle's face: " + colours(face)));

    x->click(app.closeButton());
    QVERIFY2(app.waitForCleanExit(), qPrintable(app.output()));
}

// The platform chooses a default style, and QT_STYLE_OVERRIDE another one; the program draws
// with Fusion all the same, so the bar looks the same either way.
void TestE2eLook::fusionWhateverStyleTheDesktopAsksFor()
{
    const QByteArray settings = settingsWith("[palette]\nButton=#c03080\n");
    AppProcess plain(*x);
    plain.writeIni(settings);
    const QImage asIs = shownBar(plain);
    QVERIFY(!asIs.isNull());
    x->click(plain.closeButton());
    QVERIFY2(plain.waitForCleanExit(), qPrintable(plain.output()));

    AppProcess overridden(*x);
    overridden.writeIni(settings);
    overridden.environment().insert("QT_STYLE_OVERRIDE", "Windows");
    const QImage asked = shownBar(overridden);
    QVERIFY(!asked.isNull());
    QCOMPARE(asked.size(), asIs.size());
    for (int y = 0; y < asIs.height(); ++y) {
        for (int x = 0; x < asIs.width(); ++x) {
            QVERIFY2(asked.pixel(x, y) == asIs.pixel(x, y),
                qPrintable(QStringLiteral("with QT_STYLE_OVERRIDE=Windows the bar's pixel %1,%2 is "
                                          "%3, not %4")
                               .arg(x)
                               .arg(y)
                               .arg(describe(asked.pixel(x, y)), describe(asIs.pixel(x, y)))));
        }
    }
    x->click(overridden.closeButton());
    QVERIFY2(overridden.waitForCleanExit(), qPrintable(overridden.output()));
}

QTEST_GUILESS_MAIN(TestE2eLook)
#include "tst_e2e_look.moc"
