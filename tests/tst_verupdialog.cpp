#include "about/verupdialog.h"
#include "dialogbackstop.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTextDocument>
#include <QtTest>

namespace {

// The lines of text a widget shows: bands of pixel rows that differ from its top-left pixel.
int linesDrawn(QWidget* widget)
{
    const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb background = image.pixel(0, 0);
    int lines = 0;
    bool inLine = false;
    for (int y = 0; y < image.height(); ++y) {
        bool ink = false;
        for (int x = 0; x < image.width() && !ink; ++x)
            ink = image.pixel(x, y) != background;
        if (ink && !inLine)
            ++lines;
        inLine = ink;
    }
    return lines;
}

} // namespace

class TestVerupDialog : public QObject
{
    Q_OBJECT

private slots:
    void contentAndFlags();
    void iconIsDrawnScaledToItsSquare();
    void showsAllItsTextAtEveryFontSize_data();
    void showsAllItsTextAtEveryFontSize();
    void everyWayOutRejects_data();
    void everyWayOutRejects();
};

void TestVerupDialog::contentAndFlags()
{
    verupdialog dialog("noctavel", "1.00", QPixmap(":/icons/noctavel.png"));
    dialog.show();

    QCOMPARE(dialog.objectName(), QStringLiteral("verupdialog"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Version"));
    QVERIFY(!dialog.windowFlags().testFlag(Qt::WindowContextHelpButtonHint));
    QCOMPARE(dialog.findChild<QPushButton*>("btnOk")->text(), QStringLiteral("OK"));

    auto* credits = dialog.findChild<QLabel*>("lblVertext");
    QCOMPARE(credits->text(),
        QStringLiteral("<p>このプログラムは Ｑｔライブラリ(LGPL版)を使って開発しています。</p>"
                       "<p>7-zip64.dllを利用させて頂いています。</p>"
                       "noctavel Ver.1.00 Copyright &copy; Noctavel developers"));
    QCOMPARE(credits->textFormat(), Qt::AutoText);
    QTextDocument shown;
    shown.setHtml(credits->text());
    QVERIFY(shown.toPlainText().endsWith(
        QStringLiteral("noctavel Ver.1.00 Copyright © Noctavel developers")));
    QCOMPARE(shown.blockCount(), 3);
    // As rich text the label shows three lines; as plain text the tags would be one long line.
    QCOMPARE(linesDrawn(credits), 3);
}

void TestVerupDialog::iconIsDrawnScaledToItsSquare()
{
    const QPixmap icon(":/icons/noctavel.png");
    verupdialog dialog("noctavel", "1.00", icon);
    dialog.show();
    auto* picture = dialog.findChild<QLabel*>("label");
    QCOMPARE(picture->size(), QSize(64, 64));

    // Where the icon scaled to 64 x 64 is opaque, the label shows exactly its pixels; a label
    // showing the icon at its own 32 x 32 size, or none, differs there.
    const QImage expected = icon.toImage()
                                .scaled(64, 64, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                .convertToFormat(QImage::Format_ARGB32);
    const QImage drawn = picture->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(drawn.size(), QSize(64, 64));
    int opaque = 0;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            if (qAlpha(expected.pixel(x, y)) != 255)
                continue;
            ++opaque;
            QVERIFY2(drawn.pixel(x, y) == expected.pixel(x, y),
                qPrintable(QStringLiteral("pixel %1,%2: %3 instead of %4")
                               .arg(x)
                               .arg(y)
                               .arg(drawn.pixel(x, y), 8, 16)
                               .arg(expected.pixel(x, y), 8, 16)));
        }
    }
    QVERIFY2(opaque > 64 * 64 / 2, "the icon is mostly transparent: compare another way");
}

void TestVerupDialog::showsAllItsTextAtEveryFontSize_data()
{
    QTest::addColumn<int>("pixels");
    QTest::addColumn<bool>("formSize");
    QTest::newRow("small font: the form's own size") << 9 << true;
    // A 9-point font at 100 %, 150 % and 200 % is 12, 18 and 24 pixels.
    QTest::newRow("12 px") << 12 << false;
    QTest::newRow("18 px") << 18 << false;
    QTest::newRow("24 px") << 24 << false;
    QTest::newRow("36 px") << 36 << false;
}

void TestVerupDialog::showsAllItsTextAtEveryFontSize()
{
    QFETCH(int, pixels);
    QFETCH(bool, formSize);
    struct FontRestorer
    {
        ~FontRestorer() { QApplication::setFont(font); }
        const QFont font = QApplication::font();
    } restorer;
    QFont font = restorer.font;
    font.setPixelSize(pixels);
    QApplication::setFont(font);

    verupdialog dialog("noctavel", "1.00", QPixmap(":/icons/noctavel.png"));
    dialog.show();
    if (formSize)
        QCOMPARE(dialog.size(), QSize(468, 145));
    QVERIFY(dialog.width() >= 468 && dialog.height() >= 145);
    // The label is as large as its text, which it would otherwise cut off on the right and at
    // the bottom.
    const QLabel* credits = dialog.findChild<QLabel*>("lblVertext");
    QVERIFY2(credits->width() >= credits->sizeHint().width()
            && credits->height() >= credits->sizeHint().height(),
        qPrintable(QStringLiteral("label %1x%2, text %3x%4")
                       .arg(credits->width())
                       .arg(credits->height())
                       .arg(credits->sizeHint().width())
                       .arg(credits->sizeHint().height())));
    QCOMPARE(linesDrawn(dialog.findChild<QLabel*>("lblVertext")), 3);
}

void TestVerupDialog::everyWayOutRejects_data()
{
    QTest::addColumn<QString>("way");
    QTest::newRow("OK") << "ok";
    QTest::newRow("Enter") << "enter";
    QTest::newRow("Escape") << "escape";
    QTest::newRow("close") << "close";
}

void TestVerupDialog::everyWayOutRejects()
{
    QFETCH(QString, way);
    verupdialog dialog("noctavel", "1.00", QPixmap(":/icons/noctavel.png"));
    QTimer::singleShot(0, &dialog, [&] {
        if (way == "ok")
            QTest::mouseClick(dialog.findChild<QPushButton*>("btnOk"), Qt::LeftButton);
        else if (way == "enter")
            QTest::keyClick(&dialog, Qt::Key_Return);
        else if (way == "escape")
            QTest::keyClick(&dialog, Qt::Key_Escape);
        else
            dialog.close();
    });
    const DialogBackstop backstop;
    const int result = dialog.exec();
    QVERIFY2(!backstop.fired(), "the dialog stayed open");
    QCOMPARE(result, int(QDialog::Rejected));
}

QTEST_MAIN(TestVerupDialog)
#include "tst_verupdialog.moc"
