/*
 * Shows the hourglass as Qt's override wait cursor, pushing it once on entry and popping it once
 * on exit; without a GUI application it does nothing.
 */
#include "QtMousePointer.h"
#include <QCursor>
#include <QGuiApplication>

namespace ui {

void QtMousePointer::set(int pointer) {
    const bool wait = pointer == vbHourglass;
    if (wait == waiting_ || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    if (wait)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QGuiApplication::restoreOverrideCursor();
    waiting_ = wait;
}

} // namespace ui
