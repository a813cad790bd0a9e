#include "noticebox.h"

#include "windowplacement.h"

#include <QGuiApplication>
#include <QScreen>

NoticeBox* NoticeBox::show(const QString& message, QWidget* bar, const QString& role)
{
    qWarning("%s", qUtf8Printable(message));
    auto* box = new NoticeBox(message, bar);
    if (!role.isEmpty())
        box->setWindowRole(role);
    box->adjustSize();
    // Hidden by the user, not merely not shown yet.
    if (bar->isHidden() && bar->testAttribute(Qt::WA_WState_ExplicitShowHide)) {
        box->waitsForBar = true;
        return box;
    }
    lineUp(bar, box, nullptr);
    box->QMessageBox::show();
    // Now with its frame, whose height counts where the box goes above the bar.
    lineUp(bar, box, nullptr);
    return box;
}

QList<NoticeBox*> NoticeBox::boxesOf(const QWidget* bar)
{
    return bar->findChildren<NoticeBox*>(QString(), Qt::FindDirectChildrenOnly);
}

void NoticeBox::hideAll(const QWidget* bar)
{
    for (NoticeBox* box : boxesOf(bar)) {
        if (box->isVisible()) {
            box->waitsForBar = true;
            box->hide();
        }
    }
}

void NoticeBox::showAll(const QWidget* bar)
{
    for (NoticeBox* box : boxesOf(bar)) {
        if (box->waitsForBar) {
            box->waitsForBar = false;
            box->QMessageBox::show();
        }
    }
    lineUp(bar);
    raiseAll(bar);
}

NoticeBox::NoticeBox(const QString& message, QWidget* bar)
    : QMessageBox(QMessageBox::Warning, QStringLiteral("Noctavel"), message, QMessageBox::Ok, bar)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    WindowPlacement::current().prepare(this, WindowPlacement::Role::Notice);
}

void NoticeBox::raiseAll(const QWidget* bar)
{
    for (NoticeBox* box : boxesOf(bar))
        box->raise();
}

void NoticeBox::hideEvent(QHideEvent* event)
{
    QMessageBox::hideEvent(event);
    // Not while the bar itself goes.
    const QWidget* bar = parentWidget();
    if (bar && bar->isVisible())
        lineUp(bar, nullptr, this);
}

// Beside the bar, never over its controls (a long path makes a wide box), in the order they came:
// one below the other under the bar, or over the bar, one above the other, where the screen ends
// first.
void NoticeBox::lineUp(const QWidget* bar, const NoticeBox* coming, const NoticeBox* leaving)
{
    WindowPlacement& placement = WindowPlacement::current();
    const QRect barArea = placement.area(bar);
    const QScreen* screen = QGuiApplication::screenAt(barArea.center());
    int below = barArea.bottom();
    int above = barArea.top();
    for (NoticeBox* box : boxesOf(bar)) {
        if (box == leaving || (box != coming && !box->isVisible()))
            continue;
        QRect place(QPoint(), box->frameGeometry().size());
        place.moveCenter(barArea.center());
        place.moveTop(below + 1);
        if (screen) {
            const QRect area = screen->availableGeometry();
            if (place.bottom() > area.bottom())
                place.moveBottom(above - 1);
            place.moveLeft(qMax(area.left(), qMin(place.left(), area.right() + 1 - place.width())));
        }
        if (place.top() > barArea.top())
            below = place.bottom();
        else
            above = place.top();
        placement.place(box, QRect(place.topLeft(), box->size()));
    }
}
