/*
 * Shows a modal QMessageBox for a style value and maps the clicked button back to a result code.
 * Bits 0x70 choose the icon: style 48 masks to the exclamation value and shows a warning. Bits
 * 0x0F choose the buttons, and unknown values give a lone OK.
 */
#include "QtMessageService.h"
#include <QMessageBox>

namespace ui {

int QtMessageService::show(const QString& text, int style, const QString& title) {
    QMessageBox box(parent_);
    box.setWindowTitle(title);
    QString shown = text;
    // A lone carriage return and a CR-LF pair each become one line break.
    shown.replace("\r\n", "\n").replace('\r', '\n');
    box.setText(shown);
    switch (style & 0x70) {
    case vbCritical: box.setIcon(QMessageBox::Critical); break;
    case vbExclamation: box.setIcon(QMessageBox::Warning); break;
    case vbInformation: box.setIcon(QMessageBox::Information); break;
    case vbQuestion: box.setIcon(QMessageBox::Question); break;
    default: break;
    }
    switch (style & 0x0F) {
    case vbOKCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case vbYesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    default: box.setStandardButtons(QMessageBox::Ok); break;
    }
    // Any other result, Ok included, gives vbOK.
    switch (box.exec()) {
    case QMessageBox::Cancel: return vbCancel;
    case QMessageBox::Yes: return vbYes;
    case QMessageBox::No: return vbNo;
    default: return vbOK;
    }
}

} // namespace ui
