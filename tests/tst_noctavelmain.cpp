#include "dialogbackstop.h"
#include "inientries.h"
#include "settings/appsettings.h"
#include "windows/movablebutton.h"
#include "windows/noctavel.h"
#include "windows/noctavelmain.h"
#include "windows/noticebox.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QSizeGrip>
#include <QSlider>
#include <QTemporaryDir>
#include <QToolButton>
#include <QWindow>
#include <QtTest>

#include <memory>

namespace {

// A control bar over a settings file of its own, as the program builds it at start.
struct Bar
{
    explicit Bar(const QByteArray& ini)
    {
        QFile file(dir.filePath("noctavel.ini"));
        if (file.open(QIODevice::WriteOnly))
            file.write(ini);
        file.close();
        settings.load(dir.path());
        bar = std::make_unique<NoctavelMain>(settings, QString());
        bar->show();
    }

    Noctavel* overlay() const { return bar->findChild<Noctavel*>(); }
    template<typename T = QWidget> T* child(const char* name) const
    {
        return bar->findChild<T*>(QLatin1String(name));
    }
    // Destroys the bar, which saves, and returns what it wrote.
    QMap<QString, QString> close()
    {
        bar.reset();
        return iniEntriesOfFile(dir.filePath("noctavel.ini"));
    }

    QTemporaryDir dir;
    AppSettings settings;
    std::unique_ptr<NoctavelMain> bar;
};

// The warnings of the process for the life of the object.
class WarningCapture
{
public:
    WarningCapture() { previous = qInstallMessageHandler(&WarningCapture::handle); }
    ~WarningCapture() { qInstallMessageHandler(previous); }
    WarningCapture(const WarningCapture&) = delete;
    WarningCapture& operator=(const WarningCapture&) = delete;

    static QStringList warnings;

private:
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& message)
    {
        if (type == QtWarningMsg)
            warnings << message;
    }
    QtMessageHandler previous;
};

QStringList WarningCapture::warnings;

QImage iconImage(const QToolButton* button)
{
    const QIcon icon = button->icon();
    if (icon.availableSizes().isEmpty())
        return QImage();
    return icon.pixmap(icon.availableSizes().first())
        .toImage()
        .convertToFormat(QImage::Format_ARGB32);
}

// Window opacity is kept in 8 bits: 0.5 reads back as 0.498, 0.56 as 0.557.
bool sameOpacity(double a, double b)
{
    return qAbs(a - b) <= 1.0 / 255;
}

QImage resourceImage(const char* path)
{
    return QImage(QString::fromLatin1(path)).convertToFormat(QImage::Format_ARGB32);
}

} // namespace

class TestNoctavelMain : public QObject
{
    Q_OBJECT

private slots:
    void regionAndMode_data();
    void regionAndMode();
    void controlsOfTheBar();
    void modeButtonSwitchesAndReplacesTheOverlay();
    void opacityStart_data();
    void opacityStart();
    void sliderSetsTheOpacity();
    void dragMovesBothWindows();
    void dragNeedsTheLeftButton();
    void overlayResizeIsFollowed();
    void regionBroughtOntoTheScreen_data();
    void regionBroughtOntoTheScreen();
    void dragStopsAtTheScreensEdge();
    void closingSavesBeforeTheLoopEnds_data();
    void closingSavesBeforeTheLoopEnds();
    void failedSaveIsShownToTheUserWhoClosed_data();
    void failedSaveIsShownToTheUserWhoClosed();
    void escapeLeavesBothWindows();
    void aboutOpensAFreshModalDialog();
    void aboutQtButtonOpensTheQtBox();
};

void TestNoctavelMain::regionAndMode_data()
{
    QTest::addColumn<bool>("adjust");
    QTest::addColumn<QString>("panelStyle");
    QTest::newRow("fixed") << false
                           << "QWidget{border-color: #008080;background-color: black;"
                              "border-style: solid;border-width: 1px;border-radius: 6px;}";
    QTest::newRow("adjust") << true
                            << "QWidget{border-color: #ff0000;background-color: black;"
                               "border-style: solid;border-width: 2px;border-radius: 6px;}";
}

void TestNoctavelMain::regionAndMode()
{
    QFETCH(bool, adjust);
    QFETCH(QString, panelStyle);

    Bar fixture(regionIni(40, 30, 600, 400, adjust));
    QCOMPARE(fixture.bar->geometry(), QRect(40, 30, 600, 22));
    Noctavel* overlay = fixture.overlay();
    QVERIFY(overlay && overlay->isVisible());
    QCOMPARE(overlay->parentWidget(), fixture.bar.get());
    QCOMPARE(overlay->geometry(), QRect(40, 52, 600, 378));

    const Qt::WindowFlags barFlags
        = Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
    QCOMPARE(fixture.bar->windowFlags(), barFlags);
    QVERIFY(fixture.bar->testAttribute(Qt::WA_TranslucentBackground));
    // Fixed: unmanaged on X11, so that no window manager's frame takes the clicks.
    QCOMPARE(overlay->windowFlags(),
        adjust ? barFlags
               : barFlags | Qt::WindowTransparentForInput | Qt::X11BypassWindowManagerHint);
    QVERIFY(overlay->isSizeGripEnabled());
    QWidget* panel = overlay->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    QVERIFY(panel);
    QCOMPARE(panel->styleSheet(), panelStyle);
    QCOMPARE(overlay->layout()->contentsMargins(), QMargins());
    QCOMPARE(panel->contentsMargins(), QMargins());

    for (const char* name : { "btnAbout", "btnAboutQt", "btnMovable" })
        QCOMPARE(fixture.child(name)->isVisible(), adjust);
    QCOMPARE(fixture.bar->findChild<QSlider*>()->isVisible(), adjust);
    QVERIFY(fixture.child("btnModeChange")->isVisible());
    QVERIFY(fixture.child("closebtn")->isVisible());
    // The two buttons that stay sit at the bar's right end in both modes.
    QCOMPARE(fixture.child("closebtn")->geometry().right(), 599);

    const auto saved = fixture.close();
    QCOMPARE(saved.value("wdgtX"), "40");
    QCOMPARE(saved.value("wdgtH"), "400");
    QCOMPARE(saved.value("resizeImpossible"), adjust ? "true" : "false");
}

void TestNoctavelMain::controlsOfTheBar()
{
    Bar fixture(regionIni(0, 0, 700, 300, true));
    // Each control sets its own arrow, so no cursor given to the bar reaches them.
    fixture.bar->setCursor(Qt::SizeAllCursor);
    struct Expected
    {
        const char* name;
        QString toolTip;
        const char* icon;
    };
    const Expected buttons[] = {
        { "btnAbout", QStringLiteral(" Noctavel について"), ":/icons/noctavel.png" },
        { "btnAboutQt", QStringLiteral(" Ｑｔ ライブラリについて"), ":/icons/qt-icon.png" },
        { "btnModeChange", QStringLiteral("固定化する"), ":/icons/resize_impossible.png" },
        { "closebtn", QStringLiteral("閉じる"), ":/icons/monoclose.png" },
    };
    for (const Expected& expected : buttons) {
        auto* button = fixture.child<QToolButton>(expected.name);
        QVERIFY2(button, expected.name);
        QCOMPARE(button->size(), QSize(20, 20));
        QCOMPARE(button->toolTip(), expected.toolTip);
        QCOMPARE(button->focusPolicy(), Qt::NoFocus);
        QVERIFY(button->autoRaise());
        QCOMPARE(button->cursor().shape(), Qt::ArrowCursor);
        QCOMPARE(iconImage(button), resourceImage(expected.icon));
    }

    auto* handle = fixture.child<MovableButton>("btnMovable");
    QCOMPARE(handle->text(), QStringLiteral("Noctavel"));
    QCOMPARE(handle->height(), 20);
    QCOMPARE(handle->minimumWidth(), 700 - 240);
    QCOMPARE(handle->toolTip(), QStringLiteral("ここをドラグするとウインドウを動かせます"));
    QCOMPARE(handle->focusPolicy(), Qt::NoFocus);
    QCOMPARE(handle->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(handle->cursor().shape(), Qt::ArrowCursor);

    auto* slider = fixture.bar->findChild<QSlider*>();
    QCOMPARE(slider->minimum(), 30);
    QCOMPARE(slider->maximum(), 90);
    QCOMPARE(slider->height(), 20);
    QVERIFY(slider->width() >= 100);
    QCOMPARE(slider->toolTip(), QStringLiteral("透明度\nスライダーを動かして調整"));
    QCOMPARE(slider->focusPolicy(), Qt::NoFocus);

    QCOMPARE(fixture.bar->height(), 22);
    QCOMPARE(fixture.bar->findChildren<QToolButton*>().size(), 4);
}

void TestNoctavelMain::modeButtonSwitchesAndReplacesTheOverlay()
{
    Bar fixture(regionIni(10, 20, 500, 300, false, "opacity=0.4\n"));
    auto* modeButton = fixture.child<QToolButton>("btnModeChange");
    QCOMPARE(modeButton->toolTip(), QStringLiteral("固定化を解除する\nリサイズ可能に"));
    QCOMPARE(iconImage(modeButton), resourceImage(":/icons/resize_possible.png"));

    QPointer<Noctavel> fixed = fixture.overlay();
    QTest::mouseClick(modeButton, Qt::LeftButton);
    QVERIFY(fixed.isNull()); // the old overlay is really gone
    Noctavel* adjust = fixture.overlay();
    QVERIFY(adjust && adjust->isVisible());
    QCOMPARE(fixture.bar->findChildren<Noctavel*>().size(), 1);
    QVERIFY(!adjust->windowFlags().testFlag(Qt::WindowTransparentForInput));
    QCOMPARE(adjust->geometry(), QRect(10, 42, 500, 278));
    QVERIFY(sameOpacity(adjust->windowOpacity(), 0.4));
    QCOMPARE(modeButton->toolTip(), QStringLiteral("固定化する"));
    QCOMPARE(iconImage(modeButton), resourceImage(":/icons/resize_impossible.png"));
    QVERIFY(fixture.child("btnMovable")->isVisible());

    QTest::mouseClick(modeButton, Qt::LeftButton);
    QVERIFY(fixture.overlay()->windowFlags().testFlag(Qt::WindowTransparentForInput));
    QVERIFY(!fixture.child("btnMovable")->isVisible());
    QCOMPARE(fixture.overlay()->geometry(), QRect(10, 42, 500, 278));

    QTest::mouseClick(modeButton, Qt::LeftButton);
    QCOMPARE(fixture.close().value("resizeImpossible"), QStringLiteral("true"));
}

void TestNoctavelMain::opacityStart_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<int>("slider");
    QTest::addColumn<double>("opacity");

    QTest::newRow("0.57 rounds to 57, keeps 0.57") << QByteArray("0.57") << 57 << 0.57;
    QTest::newRow("0.574 rounds down to 57") << QByteArray("0.574") << 57 << 0.57;
    QTest::newRow("0.576 rounds up to 58") << QByteArray("0.576") << 58 << 0.58;
    QTest::newRow("0.95 shows 90, keeps 0.95") << QByteArray("0.95") << 90 << 0.95;
    QTest::newRow("0.2 shows 30, keeps 0.2") << QByteArray("0.2") << 30 << 0.2;
    QTest::newRow("0.5") << QByteArray("0.5") << 50 << 0.5;
    QTest::newRow("not a number") << QByteArray("abc") << 30 << 0.0;
    QTest::newRow("far too large") << QByteArray("1e300") << 90 << 21474836.47;
}

void TestNoctavelMain::opacityStart()
{
    QFETCH(QByteArray, stored);
    QFETCH(int, slider);
    QFETCH(double, opacity);

    Bar fixture(regionIni(0, 0, 500, 300, true, QByteArray("opacity=" + stored + "\n")));
    QCOMPARE(fixture.bar->findChild<QSlider*>()->value(), slider);
    QCOMPARE(fixture.settings.opacity, opacity);
    QVERIFY(sameOpacity(fixture.overlay()->windowOpacity(), qBound(0.0, opacity, 1.0)));
    QCOMPARE(fixture.close().value("opacity").toDouble(), opacity);

    // The next start reads what this one stored: the same slider, the same value stored again.
    Bar restart(fileBytes(fixture.dir.filePath("noctavel.ini")));
    QCOMPARE(restart.bar->findChild<QSlider*>()->value(), slider);
    QCOMPARE(restart.close().value("opacity").toDouble(), opacity);
}

void TestNoctavelMain::sliderSetsTheOpacity()
{
    Bar fixture(regionIni(0, 0, 500, 300, true, "opacity=0.95\n"));
    auto* slider = fixture.bar->findChild<QSlider*>();
    slider->setValue(70);
    QVERIFY(sameOpacity(fixture.overlay()->windowOpacity(), 0.7));
    QCOMPARE(fixture.settings.opacity, 0.7);
    QTest::mouseClick(fixture.child<QToolButton>("btnModeChange"), Qt::LeftButton);
    QVERIFY(sameOpacity(fixture.overlay()->windowOpacity(), 0.7)); // the new overlay keeps it
    QCOMPARE(fixture.close().value("opacity"), QStringLiteral("0.7"));
}

void TestNoctavelMain::dragMovesBothWindows()
{
    Bar fixture(regionIni(50, 60, 500, 300, true));
    auto* handle = fixture.child<MovableButton>("btnMovable");
    QSignalSpy clicked(handle, &QPushButton::clicked);
    // A notice below the bar goes along.
    QTest::ignoreMessage(QtWarningMsg, "Cannot start /a: No such file or directory");
    const NoticeBox* notice = NoticeBox::show(
        QStringLiteral("Cannot start /a: No such file or directory"), fixture.bar.get());

    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QVERIFY(!handle->isDown());
    QTest::mouseMove(handle, QPoint(40, 25));
    QCOMPARE(fixture.bar->pos(), QPoint(80, 75));
    QCOMPARE(fixture.overlay()->pos(), QPoint(80, 97));
    // The handle moved with the bar: the same point of it is under the pointer again.
    QTest::mouseMove(handle, QPoint(10, 10));
    QCOMPARE(fixture.bar->pos(), QPoint(80, 75));
    QTest::mouseMove(handle, QPoint(5, 12));
    // The release comes where the pointer is: again at the handle's (10, 10).
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QCOMPARE(fixture.bar->pos(), QPoint(75, 77));
    QCOMPARE(fixture.overlay()->pos(), QPoint(75, 99));
    QCOMPARE(notice->frameGeometry().top(), 99);
    QCOMPARE(notice->frameGeometry().center().x(), fixture.bar->geometry().center().x());

    QTest::mouseMove(handle, QPoint(100, 15)); // no button held: nothing moves
    QCOMPARE(fixture.bar->pos(), QPoint(75, 77));
    QCOMPARE(clicked.count(), 0);

    const auto saved = fixture.close();
    QCOMPARE(storedRegion(saved), QStringLiteral("75,77 500x300"));
}

void TestNoctavelMain::dragNeedsTheLeftButton()
{
    Bar fixture(regionIni(50, 60, 500, 300, true));
    auto* handle = fixture.child<MovableButton>("btnMovable");

    QTest::mousePress(handle, Qt::RightButton, Qt::NoModifier, QPoint(10, 10));
    QTest::mouseMove(handle, QPoint(30, 10));
    QTest::mouseRelease(handle, Qt::RightButton, Qt::NoModifier, QPoint(30, 10));
    QCOMPARE(fixture.bar->pos(), QPoint(50, 60));

    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QTest::mouseRelease(handle, Qt::RightButton, Qt::NoModifier, QPoint(10, 10));
    QTest::mouseMove(handle, QPoint(20, 10)); // a right release does not end the drag
    QCOMPARE(fixture.bar->pos(), QPoint(60, 60));
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QTest::mouseMove(handle, QPoint(40, 10));
    QCOMPARE(fixture.bar->pos(), QPoint(60, 60));
}

void TestNoctavelMain::overlayResizeIsFollowed()
{
    Bar fixture(regionIni(30, 40, 700, 400, true));
    Noctavel* overlay = fixture.overlay();
    QSignalSpy resized(overlay, &Noctavel::ResizeWidget);

    // Drag the size grip as the pointer would, from the overlay's bottom-right corner.
    QSizeGrip* grip = overlay->findChild<QSizeGrip*>();
    QVERIFY(grip && grip->isVisible());
    QWindow* window = overlay->windowHandle();
    const QPoint corner = grip->mapTo(overlay, grip->rect().center());
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, corner);
    QTest::mouseMove(window, corner - QPoint(200, 100));
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, corner - QPoint(200, 100));

    QCOMPARE(overlay->size(), QSize(500, 278));
    QCOMPARE(overlay->pos(), QPoint(30, 62));
    QVERIFY(!resized.isEmpty());
    QCOMPARE(resized.last().first().toSize(), QSize(500, 278));
    QCOMPARE(fixture.bar->geometry(), QRect(30, 40, 500, 22));
    QCOMPARE(fixture.child("btnMovable")->minimumWidth(), 260);

    const auto saved = fixture.close();
    QCOMPARE(storedRegion(saved), QStringLiteral("30,40 500x300"));
}

void TestNoctavelMain::regionBroughtOntoTheScreen_data()
{
    QTest::addColumn<QRect>("stored");
    QTest::addColumn<QRect>("shown");

    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QTest::newRow("on screen") << QRect(100, 100, 300, 200) << QRect(100, 100, 300, 200);
    QTest::newRow("reaching past the bottom right moves up and left")
        << QRect(screen.right() - 99, screen.bottom() - 49, 300, 200)
        << QRect(screen.right() - 299, screen.bottom() - 199, 300, 200);
    QTest::newRow("taller than the screen shrinks") << QRect(
        10, 10, 300, screen.height() + 500) << QRect(10, screen.top(), 300, screen.height());
    QTest::newRow("near the int limit") << QRect(2147483000, 2147483000, 600,
        300) << QRect(screen.right() - 599, screen.bottom() - 299, 600, 300);
}

// Shown whole on the screen; what is saved is the region as the user left it, for the monitor it
// may belong to.
void TestNoctavelMain::regionBroughtOntoTheScreen()
{
    QFETCH(QRect, stored);
    QFETCH(QRect, shown);

    Bar fixture(regionIni(stored.x(), stored.y(), stored.width(), stored.height(), true));
    QCOMPARE(fixture.bar->geometry(), QRect(shown.topLeft(), QSize(shown.width(), 22)));
    QCOMPARE(fixture.overlay()->geometry(), shown.adjusted(0, 22, 0, 0));
    QCOMPARE(storedRegion(fixture.close()),
        QStringLiteral("%1,%2 %3x%4")
            .arg(stored.x())
            .arg(stored.y())
            .arg(stored.width())
            .arg(stored.height()));
}

void TestNoctavelMain::dragStopsAtTheScreensEdge()
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    Bar fixture(regionIni(50, 60, 400, 300, true));
    auto* handle = fixture.child<MovableButton>("btnMovable");
    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QTest::mouseMove(handle, QPoint(-500, 5000));
    QCOMPARE(fixture.bar->pos(), QPoint(screen.left(), screen.bottom() - 299));
    QCOMPARE(fixture.overlay()->pos(), QPoint(screen.left(), screen.bottom() - 277));
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
}

void TestNoctavelMain::closingSavesBeforeTheLoopEnds_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("close button") << "closebtn";
    QTest::newRow("window manager closes the bar") << "bar";
    QTest::newRow("window manager closes the overlay") << "overlay";
    // Windows ends the process right after the quit that ends the session.
    QTest::newRow("application quits") << "quit";
}

// However the program ends, the region is saved at that moment, not when the bar is destroyed
// after the event loop (which a session ending on Windows never reaches).
void TestNoctavelMain::closingSavesBeforeTheLoopEnds()
{
    QFETCH(QString, how);

    Bar fixture(regionIni(50, 60, 500, 300, true));
    auto* handle = fixture.child<MovableButton>("btnMovable");
    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QTest::mouseMove(handle, QPoint(40, 30));
    // The handle moved with the bar: the pointer is over its (10, 10) again.
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));

    if (how == "closebtn")
        QTest::mouseClick(fixture.child<QToolButton>("closebtn"), Qt::LeftButton);
    else if (how == "bar")
        QVERIFY(fixture.bar->close());
    else if (how == "overlay")
        QVERIFY(!fixture.overlay()->close()); // refused alone, it takes the bar with it
    else
        QVERIFY(QMetaObject::invokeMethod(qApp, "aboutToQuit"));

    const QString ini = fixture.dir.filePath("noctavel.ini");
    QCOMPARE(storedRegion(iniEntriesOfFile(ini)), QStringLiteral("80,80 500x300"));
    if (how != "quit") {
        QVERIFY(!fixture.bar->isVisible());
        QVERIFY(!fixture.overlay()->isVisible());
    }
    // Destroying the bar afterwards saves nothing new.
    const QDateTime saved = QFileInfo(ini).lastModified();
    QFile::remove(ini);
    fixture.bar.reset();
    QVERIFY2(!QFile::exists(ini), qPrintable(saved.toString()));
}

void TestNoctavelMain::failedSaveIsShownToTheUserWhoClosed_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<bool>("shown");
    QTest::newRow("close button: a box before the program ends") << "closebtn" << true << true;
    // Through the window system, as a window manager's close arrives.
    QTest::newRow("window manager closes the bar: a box") << "bar" << true << true;
    QTest::newRow("window manager closes the overlay: a box") << "overlay" << true << true;
    QTest::newRow("the quit a session manager or a signal sends: no box")
        << "session" << true << false;
    QTest::newRow("application quits, as Windows ends a session: no box")
        << "quit" << true << false;
    QTest::newRow("settings unreadable at start, said then: nothing more")
        << "closebtn" << false << false;
}

// The user who closes Noctavel with a save that fails learns so before it ends, on Windows
// too, where a warning reaches no one; an end that nobody watches never waits for an answer.
void TestNoctavelMain::failedSaveIsShownToTheUserWhoClosed()
{
    QFETCH(QString, how);
    QFETCH(bool, readable);
    QFETCH(bool, shown);

    QTemporaryDir dir;
    AppSettings settings;
    if (readable) {
        settings.load(dir.filePath("gone")); // no folder there: the save cannot even start
    } else {
        QVERIFY(QDir(dir.path()).mkdir("noctavel.ini")); // not a file that can be read
        settings.load(dir.path());
    }
    auto bar = std::make_unique<NoctavelMain>(settings, QString());
    bar->show();
    QVERIFY(QTest::qWaitForWindowExposed(bar.get()));

    QString text;
    QString title;
    bool barShown = true;
    QTimer watch;
    watch.callOnTimeout([&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            text = box->text();
            title = box->windowTitle();
            barShown = bar->isVisible() || bar->findChild<Noctavel*>()->isVisible();
            box->accept();
        }
    });
    watch.start(10);
    const DialogBackstop backstop;
    WarningCapture::warnings.clear();
    {
        const WarningCapture capture;
        if (how == "closebtn") {
            QTest::mouseClick(bar->findChild<QToolButton*>("closebtn"), Qt::LeftButton);
        } else if (how == "bar") {
            bar->windowHandle()->close();
        } else if (how == "overlay") {
            bar->findChild<Noctavel*>()->windowHandle()->close();
        } else if (how == "session") {
            QEvent quit(QEvent::Quit);
            QCoreApplication::sendEvent(qApp, &quit);
            // The quit is for the application's event loop, which a test never runs: one short
            // run takes it, so that later dialogs run their own.
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
            QCoreApplication::exec();
        } else {
            QVERIFY(QMetaObject::invokeMethod(qApp, "aboutToQuit"));
        }
        QTest::qWait(50); // a box shown later would be seen by then
    }
    QVERIFY(!backstop.fired());

    const QStringList said = WarningCapture::warnings.filter("settings");
    if (!readable) {
        QVERIFY2(said.isEmpty(), qPrintable(said.join('\n')));
        QVERIFY(text.isEmpty());
        return;
    }
    const QString lock = QDir::toNativeSeparators(dir.filePath("gone/noctavel.ini.lock"));
    QCOMPARE(said.size(), 1);
    QVERIFY2(said.first().startsWith(
                 "Cannot take the lock " + lock + ", so the settings were not saved: "),
        qPrintable(said.first()));
    QCOMPARE(!text.isEmpty(), shown);
    if (shown) {
        QCOMPARE(text, said.first()); // the file and the reason
        QCOMPARE(title, QStringLiteral("Noctavel"));
        QVERIFY2(!barShown, "the windows were still up behind the box");
    }
}

void TestNoctavelMain::escapeLeavesBothWindows()
{
    const QByteArray ini = regionIni(50, 60, 500, 300, true);
    Bar fixture(ini);
    for (QWidget* window :
        { static_cast<QWidget*>(fixture.bar.get()), static_cast<QWidget*>(fixture.overlay()) }) {
        QTest::keyClick(window, Qt::Key_Escape);
        QVERIFY(fixture.bar->isVisible());
        QVERIFY(fixture.overlay()->isVisible());
    }
    QCOMPARE(fileBytes(fixture.dir.filePath("noctavel.ini")), ini); // nothing saved either
}

void TestNoctavelMain::aboutOpensAFreshModalDialog()
{
    Bar fixture(regionIni(0, 0, 500, 300, true));
    const QImage icon = resourceImage(":/icons/noctavel.png");
    for (int round = 0; round < 2; ++round) {
        // What the open box shows, noted before it is closed; checked once exec() is over.
        QPointer<QDialog> shown;
        QString className;
        QWidget* parent = nullptr;
        QString title;
        QString credits;
        QImage picture;
        QTimer::singleShot(0, [&] {
            shown = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!shown)
                return;
            className = QString::fromLatin1(shown->metaObject()->className());
            parent = shown->parentWidget();
            title = shown->windowTitle();
            if (auto* label = shown->findChild<QLabel*>("lblVertext"))
                credits = label->text();
            if (auto* label = shown->findChild<QLabel*>("label"))
                picture = label->pixmap(Qt::ReturnByValue)
                              .toImage()
                              .convertToFormat(QImage::Format_ARGB32);
            QTest::keyClick(shown, Qt::Key_Escape);
        });
        const DialogBackstop backstop;
        QTest::mouseClick(fixture.child<QToolButton>("btnAbout"), Qt::LeftButton);
        QVERIFY2(!backstop.fired(), "the about box did not close on Escape");

        QCOMPARE(className, QStringLiteral("verupdialog"));
        QCOMPARE(parent, fixture.bar.get());
        QCOMPARE(title, QStringLiteral("Version"));
        QCOMPARE(credits,
            QStringLiteral("<p>このプログラムは Ｑｔライブラリ(LGPL版)を使って開発しています。</p>"
                           "<p>7-zip64.dllを利用させて頂いています。</p>"
                           "noctavel Ver.1.00 Copyright &copy; Noctavel developers"));
        QCOMPARE(picture, icon);
        QVERIFY(shown.isNull()); // deleted as soon as it closed
        QVERIFY(!QApplication::activeModalWidget());
    }
}

void TestNoctavelMain::aboutQtButtonOpensTheQtBox()
{
    Bar fixture(regionIni(0, 0, 500, 300, true));
    QString className;
    QString title;
    QTimer::singleShot(0, [&] {
        QWidget* shown = QApplication::activeModalWidget();
        if (!shown)
            return;
        className = QString::fromLatin1(shown->metaObject()->className());
        title = shown->windowTitle();
        QTest::keyClick(shown, Qt::Key_Escape);
    });
    const DialogBackstop backstop;
    QTest::mouseClick(fixture.child<QToolButton>("btnAboutQt"), Qt::LeftButton);
    QVERIFY2(!backstop.fired(), "the box did not close on Escape");
    QCOMPARE(className, QStringLiteral("QMessageBox"));
    QCOMPARE(title, QStringLiteral("About Qt"));
}

QTEST_MAIN(TestNoctavelMain)
#include "tst_noctavelmain.moc"
