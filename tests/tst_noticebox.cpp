#include "windows/noticebox.h"

#include <QApplication>
#include <QDialog>
#include <QScreen>
#include <QtTest>

// Notices line up beside the bar, never over it or over each other, however many there are.
class TestNoticeBox : public QObject
{
    Q_OBJECT

private slots:
    void noticesLineUpBesideTheBar_data();
    void noticesLineUpBesideTheBar();
};

void TestNoticeBox::noticesLineUpBesideTheBar_data()
{
    QTest::addColumn<int>("barTopFromScreenBottom");
    QTest::addColumn<bool>("below");
    QTest::newRow("bar at the top: below it, one under the other") << -1 << true;
    QTest::newRow("bar at the foot of the screen: above it, one over the other") << 60 << false;
}

void TestNoticeBox::noticesLineUpBesideTheBar()
{
    QFETCH(int, barTopFromScreenBottom);
    QFETCH(bool, below);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QDialog bar(nullptr, Qt::FramelessWindowHint);
    const int top
        = barTopFromScreenBottom < 0 ? screen.top() + 10 : screen.bottom() - barTopFromScreenBottom;
    bar.setGeometry(screen.left() + 100, top, 400, 22);
    bar.show();

    QTest::ignoreMessage(QtWarningMsg, "Cannot start /a: No such file or directory");
    QTest::ignoreMessage(QtWarningMsg, "Cannot read /b: Permission denied");
    NoticeBox* first
        = NoticeBox::show(QStringLiteral("Cannot start /a: No such file or directory"), &bar);
    NoticeBox* second = NoticeBox::show(QStringLiteral("Cannot read /b: Permission denied"), &bar);
    QVERIFY(first->isVisible() && second->isVisible());
    QVERIFY(!first->isModal() && !QApplication::activeModalWidget());
    QCOMPARE(first->text(), QStringLiteral("Cannot start /a: No such file or directory"));
    QCOMPARE(first->icon(), QMessageBox::Warning);
    QVERIFY(first->windowFlags() & Qt::WindowStaysOnTopHint);
    if (below) {
        QCOMPARE(first->frameGeometry().top(), bar.geometry().bottom() + 1);
        QCOMPARE(second->frameGeometry().top(), first->frameGeometry().bottom() + 1);
    } else {
        QCOMPARE(first->frameGeometry().bottom(), bar.geometry().top() - 1);
        QCOMPARE(second->frameGeometry().bottom(), first->frameGeometry().top() - 1);
    }

    // A closed notice makes room for the next one.
    second->close();
    QTest::ignoreMessage(QtWarningMsg, "again");
    NoticeBox* third = NoticeBox::show(QStringLiteral("again"), &bar);
    if (below)
        QCOMPARE(third->frameGeometry().top(), first->frameGeometry().bottom() + 1);
    else
        QCOMPARE(third->frameGeometry().bottom(), first->frameGeometry().top() - 1);

    // And once the first is closed, the next moves up into its place, beside the bar.
    first->close();
    if (below)
        QCOMPARE(third->frameGeometry().top(), bar.geometry().bottom() + 1);
    else
        QCOMPARE(third->frameGeometry().bottom(), bar.geometry().top() - 1);
}

QTEST_MAIN(TestNoticeBox)
#include "tst_noticebox.moc"
