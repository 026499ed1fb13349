// EDiv's printers and folder chooser (acc_util_desktop), offscreen.
#include "util/EDiv.h"
#include <QApplication>
#include <QFileDialog>
#include <QPrinterInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

QApplication& app() {
    static int argc = 1;
    static char name[] = "test_ediv_desktop";
    static char* argv[] = {name, nullptr};
    static QApplication a(argc, argv);
    return a;
}

// Answers the folder chooser once it shows: picks `folder`, or cancels when it is empty.
void answerChooser(const QString& folder) {
    QTimer::singleShot(50, [folder] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return answerChooser(folder);
        if (folder.isEmpty()) {
            dialog->reject();
        } else {
            // Accepted with nothing typed, the chooser answers the folder it shows. Selecting
            // the folder by name instead races the dialog's own loading of the parent folder.
            dialog->setDirectory(folder);
            QMetaObject::invokeMethod(dialog, "accept");
        }
    });
}

} // namespace

TEST(EDivPrinters, MissingPrinterGivesFalseAndZeros) {
    app();
    EDiv e;
    qint16 size = 9, orientation = 1;
    EXPECT_FALSE(e.GetPrinterSettings("no printer by this name", 0, size, &orientation));
    EXPECT_EQ(size, 0);
    EXPECT_EQ(orientation, 0);
    size = 9;
    EXPECT_FALSE(e.GetPrinterSettings("no printer by this name", 0, size));
    EXPECT_EQ(size, 0);
    for (const QPrinterInfo& p : QPrinterInfo::availablePrinters()) { // a machine with printers checks them too
        EXPECT_TRUE(e.GetPrinterSettings(p.printerName(), 0, size, &orientation));
        EXPECT_TRUE(orientation == 1 || orientation == 2);
    }
}

TEST(EDivFolders, BrowseForFolderGivesTheChoiceOrNothing) {
    app();
    EDiv e;
    QTemporaryDir dir;
    answerChooser(dir.path());
    EXPECT_EQ(QDir(e.BrowseForFolder(0, "Pasta")).canonicalPath(), QDir(dir.path()).canonicalPath());
    answerChooser({});
    EXPECT_EQ(e.BrowseForFolder(0, "Pasta"), "");
}
