// EDiv's data operations on widgets: a picture read from a column, and the
// summary of a form's values.
#include "platform/ui/MousePointer.h"
#include "support/TempSite.h"
#include "util/EDiv.h"
#include "util/forms/EDivForms.h"
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

namespace {

// One QApplication serves the whole test program and is created on the first call; widgets and
// pixmaps need it to exist.
QApplication& app() {
    static int argc = 1;
    static char name[] = "ediv_forms_data_tests";
    static char* argv[] = {name, nullptr};
    static QApplication instance(argc, argv);
    return instance;
}

// Encodes a single-colour square as PNG bytes in memory, ready to store as a column value.
QByteArray png(QColor colour, int side) {
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Remembers every pointer the screen is given.
class PointerLog : public ui::PointerService {
public:
    // Records every pointer set, so a test can check the whole sequence and not only the final
    // pointer.
    void set(int pointer) override { seen.push_back(pointer); }
    std::vector<int> seen;
};

class EDivPicture : public testing::Test {
protected:
    // TMPDIR is pointed at tmp_ so any work file left by a picture read can be found; the old
    // value, or its absence, is kept for TearDown. Row 1 holds a real 8x8 red PNG, row 2 holds
    // bytes that are not a picture, and row 3 is NULL. The label starts with a green 4x4 picture,
    // copied into before_ for comparison.
    void SetUp() override {
        app();
        hadTmp_ = qEnvironmentVariableIsSet("TMPDIR");
        oldTmp_ = qgetenv("TMPDIR");
        qputenv("TMPDIR", tmp_.path().toLocal8Bit()); // where a work file would be left
        site_.createDatabase("Config");
        conn_ = site_.connect("Config");
        conn_->Execute("create table Fotos (Id int not null primary key, Foto image null)");
        store(1, png(Qt::red, 8));
        store(2, QByteArray("not a picture at all"));
        conn_->Execute("insert into Fotos (Id) values (3)");
        QImage blank(4, 4, QImage::Format_ARGB32);
        blank.fill(Qt::green);
        picture_ = std::make_unique<QLabel>();
        picture_->setPixmap(QPixmap::fromImage(blank));
        before_ = picture_->pixmap().toImage();
    }
    // Restores TMPDIR exactly, unsetting it if it was not set before, so later tests see the
    // original environment.
    void TearDown() override {
        if (hadTmp_)
            qputenv("TMPDIR", oldTmp_);
        else
            qunsetenv("TMPDIR");
    }

    // The row is inserted first because the write only updates a row matching the condition. The
    // file is closed first so all its bytes are on disk. A failed ASSERT_ here returns only from
    // store, not from the test.
    void store(int id, const QByteArray& bytes) {
        QFile f(files_.filePath("in.bin"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        f.close();
        conn_->Execute("insert into Fotos (Id) values (" + QString::number(id) + ")");
        ASSERT_TRUE(sharedEDiv().AddImagemToTable(f.fileName(), conn_, "Fotos", "Foto", "Id = " + QString::number(id)));
    }

    // True when nothing but . and .. is left in the redirected temp folder.
    bool tmpIsEmpty() const { return QDir(tmp_.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty(); }

    QTemporaryDir tmp_, files_;
    bool hadTmp_ = false;
    QByteArray oldTmp_;
    testsupport::TempSite site_;
    ado::ConnectionPtr conn_;
    EDivForms forms_;
    std::unique_ptr<QLabel> picture_;
    QImage before_;
};

// A successful read returns an invalid QVariant. The label then shows the stored 8x8 red picture,
// the work file is gone, and the pointer goes to hourglass and back to default, in that order.
TEST_F(EDivPicture, AStoredPictureIsShownAndItsWorkFileIsGone) {
    auto pointers = std::make_shared<PointerLog>();
    ui::ScopedPointerService scoped(pointers);
    EXPECT_FALSE(forms_.GetImagemFromTable(picture_.get(), conn_, "Fotos", "Foto", "Id = 1").isValid());
    const QImage shown = picture_->pixmap().toImage();
    ASSERT_EQ(shown.size(), QSize(8, 8));
    EXPECT_EQ(shown.pixelColor(3, 3), QColor(Qt::red));
    EXPECT_TRUE(tmpIsEmpty());
    EXPECT_EQ(pointers->seen, (std::vector<int>{ui::vbHourglass, ui::vbDefault}));
}

// Each failure must leave the label's picture, the temp folder and the pointer as they were. The
// failures are: no row, NULL, bytes that are not a picture, and a condition the server rejects.
TEST_F(EDivPicture, NoRowNullOrBadDataOrAFailingQueryLeaveThePictureAsItWas) {
    const std::vector<std::pair<const char*, QString>> cases = {
        {"no row", "Id = 99"}, {"NULL", "Id = 3"}, {"not a picture", "Id = 2"}, {"bad condition", "Id = = 1"}};
    for (const auto& [what, where] : cases) {
        SCOPED_TRACE(what);
        forms_.GetImagemFromTable(picture_.get(), conn_, "Fotos", "Foto", where);
        EXPECT_EQ(picture_->pixmap().toImage(), before_);
        EXPECT_TRUE(tmpIsEmpty());
        EXPECT_EQ(ui::screenMousePointer(), ui::vbDefault);
    }
}

// ---- the form summary

class EDivCheckSum : public testing::Test {
protected:
    void SetUp() override {
        app();
        form_ = std::make_unique<QWidget>();
    }

    // The widget is parented to form_, which owns and deletes it; its object name carries the
    // prefix the summary goes by.
    template <typename W> W* add(const char* name) {
        auto* w = new W(form_.get());
        w->setObjectName(QString::fromLatin1(name));
        return w;
    }
    QString sum(const QString& exclude = {}) { return forms_.CreateCheckSumForm(form_.get(), exclude); }

    std::unique_ptr<QWidget> form_;
    EDivForms forms_;
};

// Each value is written as its length, a colon and the text, in the order the widgets were added:
// 3:Ana, 4:12.5, 2:41, 4:True for the checked option, 1:2 for the partly checked box,
// 10:2024-03-05 and 2:S1. The label and the unprefixed field add nothing.
TEST_F(EDivCheckSum, EachPrefixGivesItsValueAndOthersAreIgnored) {
    add<QLineEdit>("txtNome")->setText("Ana");
    add<QWidget>("evalSalario")->setProperty("Valor", "12.5");
    add<QWidget>("eintIdade")->setProperty("Valor", 41);
    add<QRadioButton>("optSim")->setChecked(true);
    add<QCheckBox>("chkActivo")->setCheckState(Qt::PartiallyChecked);
    add<QWidget>("edatEntrada")->setProperty("ConteudoAMD", "2024-03-05");
    add<QWidget>("eselSeccao")->setProperty("Chave", "S1");
    add<QLabel>("lblNome")->setText("Nome:");
    add<QLineEdit>("nomeSemPrefixo")->setText("x");
    EXPECT_EQ(sum(), "3:Ana4:12.52:414:True1:210:2024-03-052:S1");
    // The exclusion list is split at commas, trimmed and matched in any case, so txtNome and
    // chkActivo drop out.
    EXPECT_EQ(sum(" TXTNOME , chkactivo"), "4:12.52:414:True10:2024-03-052:S1") << "excluded in any case";
}

// The length prefixes keep the fields apart: ab and c give 2:ab1:c, while a and bc give 1:a2:bc,
// though the joined text is the same. Restoring the values restores the summary.
TEST_F(EDivCheckSum, SummariesDifferExactlyWhenAValueChanged) {
    auto* a = add<QLineEdit>("txtA");
    auto* b = add<QLineEdit>("txtB");
    a->setText("ab");
    b->setText("c");
    const QString first = sum();
    a->setText("a");
    b->setText("bc");
    EXPECT_NE(sum(), first) << "the values are kept apart";
    a->setText("ab");
    b->setText("c");
    EXPECT_EQ(sum(), first);
}

// Pictures count by their pixels, not by their pixmap object: a copy gives the same summary, and
// one changed pixel gives a different one.
TEST_F(EDivCheckSum, APictureEntersByItsPixels) {
    auto* pic = add<QLabel>("picFoto");
    auto* img = add<QLabel>("imgLogo");
    const QString none = sum();
    QImage red(6, 6, QImage::Format_ARGB32);
    red.fill(Qt::red);
    pic->setPixmap(QPixmap::fromImage(red));
    const QString withRed = sum();
    EXPECT_NE(withRed, none);
    pic->setPixmap(QPixmap::fromImage(red.copy())); // another pixmap, the same picture
    EXPECT_EQ(sum(), withRed);
    QImage changed = red;
    changed.setPixelColor(5, 5, Qt::blue);
    pic->setPixmap(QPixmap::fromImage(changed));
    EXPECT_NE(sum(), withRed);
    img->setPixmap(QPixmap::fromImage(red));
    // With picFoto excluded only imgLogo is left, which adds 64: and a 64-digit hash, 67
    // characters in all.
    EXPECT_EQ(sum("picfoto").size(), 3 + 64) << "one hash: 64 hexadecimal digits with its length";
}

} // namespace
