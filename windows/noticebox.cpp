#include "noticebox.h"

#include <QGuiApplication>
#include <QScreen>

NoticeBox* NoticeBox::show(const QString& message, QWidget* bar)
{
    qWarning("%s", qUtf8Printable(message));
    auto* box = new NoticeBox(message, bar);
    box->adjustSize();
    box->placeBeside(bar);
    box->QMessageBox::show();
    // Now with its frame, whose height counts where the box goes above the bar.
    box->placeBeside(bar);
    return box;
}

NoticeBox::NoticeBox(const QString& message, QWidget* bar)
    : QMessageBox(QMessageBox::Warning, QStringLiteral("Noctavel"), message, QMessageBox::Ok, bar)
{
    setAttribute(Qt::WA_DeleteOnClose);
    // Above the overlay, which stays on top as well.
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setModal(false);
}

// Beside the bar, never over its controls (a long path makes a wide box): below it and below the
// notices already there, or above them all where the screen ends first.
void NoticeBox::placeBeside(const QWidget* bar)
{
    const QRect barArea = bar->geometry();
    int below = barArea.bottom();
    int above = barArea.top();
    const QList<NoticeBox*> others
        = bar->findChildren<NoticeBox*>(QString(), Qt::FindDirectChildrenOnly);
    for (const NoticeBox* other : others) {
        if (other == this || !other->isVisible())
            continue;
        const QRect shown = other->frameGeometry();
        if (shown.top() > barArea.top())
            below = qMax(below, shown.bottom());
        else
            above = qMin(above, shown.top());
    }

    QRect place(QPoint(), frameGeometry().size());
    place.moveCenter(barArea.center());
    place.moveTop(below + 1);
    if (const QScreen* screen = QGuiApplication::screenAt(barArea.center())) {
        const QRect area = screen->availableGeometry();
        if (place.bottom() > area.bottom())
            place.moveBottom(above - 1);
        place.moveLeft(qMax(area.left(), qMin(place.left(), area.right() + 1 - place.width())));
    }
    move(place.topLeft());
}
