#include "dialogbackstop.h"

#include <QApplication>
#include <QDialog>

DialogBackstop::DialogBackstop(int timeoutMs)
{
    timer.setSingleShot(true);
    timer.callOnTimeout([this] {
        // Nested boxes close from the top down; a widget that refuses to close ends the loop.
        while (QWidget* modal = QApplication::activeModalWidget()) {
            hit = true;
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            else
                modal->close();
            if (QApplication::activeModalWidget() == modal)
                break;
        }
    });
    timer.start(timeoutMs);
}
