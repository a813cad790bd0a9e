#include "about/verupdialog.h"

#include <QLabel>
#include <QPushButton>
#include <QTextDocument>
#include <QtTest>

class TestVerupDialog : public QObject
{
    Q_OBJECT

private slots:
    void contentAndFlags();
    void everyWayOutRejects_data();
    void everyWayOutRejects();
};

void TestVerupDialog::contentAndFlags()
{
    const QPixmap icon(":/icons/noctavel.png");
    QCOMPARE(icon.size(), QSize(32, 32));
    verupdialog dialog("noctavel", "1.00", icon);
    dialog.show();

    QCOMPARE(dialog.objectName(), QStringLiteral("verupdialog"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Version"));
    QVERIFY(!dialog.windowFlags().testFlag(Qt::WindowContextHelpButtonHint));
    QCOMPARE(dialog.findChild<QPushButton*>("btnOk")->text(), QStringLiteral("OK"));

    auto* picture = dialog.findChild<QLabel*>("label");
    QCOMPARE(picture->size(), QSize(64, 64));
    QVERIFY(picture->hasScaledContents());
    QCOMPARE(picture->pixmap(Qt::ReturnByValue).toImage(), icon.toImage());

    auto* credits = dialog.findChild<QLabel*>("lblVertext");
    QCOMPARE(credits->text(),
        QStringLiteral("<p>このプログラムは Ｑｔライブラリ(LGPL版)を使って開発しています。</p>"
                       "<p>7-zip64.dllを利用させて頂いています。</p>"
                       "noctavel Ver.1.00 Copyright &copy; Noctavel developers"));
    QCOMPARE(credits->textFormat(), Qt::AutoText);
    QVERIFY(Qt::mightBeRichText(credits->text()));
    QTextDocument shown;
    shown.setHtml(credits->text());
    QVERIFY(shown.toPlainText().endsWith(
        QStringLiteral("noctavel Ver.1.00 Copyright © Noctavel developers")));
    QCOMPARE(shown.blockCount(), 3);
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
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
}

QTEST_MAIN(TestVerupDialog)
#include "tst_verupdialog.moc"
