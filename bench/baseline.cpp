// The floor for a Qt widget program: one frameless, always-on-top dialog of the overlay's size
// (the overlay of a first start), nothing else. A click on it closes it, which ends the event
// loop the way Noctavel's close button does.

#include <QApplication>
#include <QDialog>
#include <QMouseEvent>

namespace {

class ClickToClose : public QDialog
{
protected:
    void mousePressEvent(QMouseEvent*) override { close(); }
};

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    ClickToClose dialog;
    dialog.setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    dialog.setGeometry(800, 822, 800, 778);
    dialog.show();
    return app.exec();
}
