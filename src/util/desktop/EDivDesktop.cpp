// EDiv: the operations that need Qt's print support or a window. They live in
// acc_util_desktop so that the programs that link acc_util (fidrelo, the
// simulator) start without either.
#include "util/EDiv.h"
#include <QApplication>
#include <QFileDialog>
#include <QPageLayout>
#include <QPrinter>
#include <QPrinterInfo>

namespace {

constexpr qint16 kPortrait = 1; // the device mode's orientation values
constexpr qint16 kLandscape = 2;

} // namespace

bool EDiv::GetPrinterSettings(const QString& szPrinterName, qint32 /*hDC*/, qint16& PaperSize,
                              qint16* PaperOrientation) {
    PaperSize = 0;
    if (PaperOrientation)
        *PaperOrientation = 0;
    const QPrinterInfo info = QPrinterInfo::printerInfo(szPrinterName);
    if (info.isNull())
        return false;
    QPrinter printer(info);
    const QPageLayout layout = printer.pageLayout();
    PaperSize = qint16(layout.pageSize().windowsId());
    if (PaperOrientation)
        *PaperOrientation = layout.orientation() == QPageLayout::Landscape ? kLandscape : kPortrait;
    return true;
}

QString EDiv::BrowseForFolder(qint32 /*lngHwnd*/, const QString& strPrompt) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return {}; // no window can be shown
    return QFileDialog::getExistingDirectory(QApplication::activeWindow(), strPrompt, QString(),
                                             QFileDialog::ShowDirsOnly);
}
