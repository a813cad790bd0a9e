// A native Wayland window of one colour beneath Noctavel's: an application there, or with
// --fullscreen a video or a game. --output N puts it on the Nth output. It prints "press X Y"
// (its own coordinates) for every button press that reaches it, and "shown" once it is drawn.

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>

namespace {

class Probe : public QWidget
{
public:
    explicit Probe(const QColor& colour)
        : colour(colour)
    { }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), colour);
        if (!said) {
            said = true;
            QTimer::singleShot(0, [] {
                std::printf("shown\n");
                std::fflush(stdout);
            });
        }
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        std::printf("press %d %d\n", event->x(), event->y());
        std::fflush(stdout);
    }

private:
    QColor colour;
    bool said = false;
};

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    Probe probe(QColor(arguments.value(1)));
    const int output = arguments.indexOf(QStringLiteral("--output"));
    if (output > 0) {
        probe.winId();
        probe.windowHandle()->setScreen(
            QGuiApplication::screens().value(arguments.value(output + 1).toInt()));
        probe.setGeometry(probe.windowHandle()->screen()->geometry());
    }
    if (arguments.contains(QStringLiteral("--fullscreen")))
        probe.showFullScreen();
    else
        probe.showMaximized();
    return app.exec();
}
