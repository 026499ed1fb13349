// EDiv's form and control helpers and the alert list dialog, offscreen.
#include "platform/core/Settings.h"
#include "platform/ui/MessageService.h"
#include "util/forms/EDivForms.h"
#include "util/forms/WAlert1.h"
#include <QApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Builds one QApplication on first call and hands back the same one afterwards; the platform
// variable is set before construction because Qt reads it then, and it is left alone when the
// environment already names a platform. argc and argv are static since Qt requires them to outlive
// the application object.
QApplication& app() {
    static int argc = 1;
    static char name[] = "forms_tests";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A function-local static, so construction happens once per process; the object is
    // heap-allocated and never deleted.
    static auto* instance = new QApplication(argc, argv);
    return *instance;
}

class Forms : public ::testing::Test {
protected:
    // Each test points the settings at an ini file inside its own temporary directory, so saved
    // values such as form positions start out absent.
    void SetUp() override {
        app();
        settings::setConfigFile(config.filePath("acconvert.ini"));
    }

    // Shows an alert and, once it is up, does what the operator does.
    qint16 alert(const std::vector<QString>& lines, std::function<void(WAlert1&)> operatorActs) {
        // The zero-delay timer only fires once forms.Alert below has entered its modal event loop,
        // so the dialog is already visible when the operator's action runs. Capturing by reference
        // holds because alert stays blocked inside Alert until this lambda has run.
        QTimer::singleShot(0, [&] {
            WAlert1* dlg = forms.alertDialog();
            ASSERT_NE(dlg, nullptr);
            ASSERT_TRUE(dlg->isVisible());
            operatorActs(*dlg);
        });
        // Blocks until the dialog closes and returns the chosen line number, or 0.
        return forms.Alert("Escolha", lines);
    }

    // Members are built in declaration order: boxes exists before scopedBoxes installs it, so
    // message boxes raised by forms are recorded rather than shown for the fixture's lifetime.
    QTemporaryDir config;
    EDivForms forms;
    std::shared_ptr<ui::RecordingMessageService> boxes = std::make_shared<ui::RecordingMessageService>();
    ui::ScopedMessageService scopedBoxes{boxes};
};

TEST_F(Forms, AlertAnswersWithTheChosenLineOrZero) {
    // Element 0 is an empty string that the dialog does not list (three lines give an item count
    // of 2 elsewhere), so choices count from 1 and a list holding only that element offers nothing
    // to pick.
    const std::vector<QString> three{"", "Primeira", "Segunda", "Terceira"};
    const struct {
        const char* what;
        std::vector<QString> lines;
        std::function<void(WAlert1&)> act;
        qint16 choice;
    } cases[] = {
        {"Enter at once", three, [](WAlert1& d) { QTest::keyClick(d.List1().widget(), Qt::Key_Return); }, 1},
        {"Down, then Enter", three,
         [](WAlert1& d) {
             QTest::keyClick(d.List1().widget(), Qt::Key_Down);
             QTest::keyClick(d.List1().widget(), Qt::Key_Return);
         },
         2},
        {"Selecionar on the last", three,
         [](WAlert1& d) {
             d.List1().setSelectedItem(3);
             QTest::mouseClick(d.GravarG(), Qt::LeftButton);
         },
         3},
        {"Cancelar", three,
         [](WAlert1& d) {
             d.List1().setSelectedItem(2);
             QTest::mouseClick(d.CancelarG(), Qt::LeftButton);
         },
         0},
        {"Escape", three, [](WAlert1& d) { QTest::keyClick(d.List1().widget(), Qt::Key_Escape); }, 0},
        {"closed", three, [](WAlert1& d) { d.close(); }, 0},
        {"empty list, Enter", {""}, [](WAlert1& d) { QTest::keyClick(d.List1().widget(), Qt::Key_Return); }, 0},
    };
    // Every case reuses the same forms object, and AlertChoice() must agree with the value Alert
    // returned.
    for (const auto& c : cases) {
        EXPECT_EQ(alert(c.lines, c.act), c.choice) << c.what;
        EXPECT_EQ(AlertChoice(), c.choice) << c.what;
    }
}

// The dialog exists only while Alert runs: alertDialog() is null before the call and null again
// after it.
TEST_F(Forms, TheAlertIsMadeWhenNeededAndEnterConfirmsOnce) {
    EXPECT_EQ(forms.alertDialog(), nullptr);
    int finished = 0;
    const qint16 choice = alert({"", "Um", "Dois"}, [&](WAlert1& d) {
        // Counting finished signals shows that one Return closes the dialog exactly once.
        QObject::connect(&d, &QDialog::finished, [&] { ++finished; });
        EXPECT_EQ(d.windowTitle(), "Escolha");
        // Two items for three strings, because the leading empty one is not listed.
        EXPECT_EQ(d.List1().itemCount(), 2);
        EXPECT_EQ(d.GravarG()->text(), "&Selecionar");
        EXPECT_EQ(d.CancelarG()->text(), "&Cancelar");
        QTest::keyClick(d.List1().widget(), Qt::Key_Return);
    });
    EXPECT_EQ(choice, 1);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(forms.alertDialog(), nullptr); // unloaded after use
}

TEST_F(Forms, ALongAlertListScrollsAndKeepsItsButtonsOnTheScreen) {
    std::vector<QString> lines{""};
    for (int i = 1; i <= 300; ++i)
        lines.push_back(QString("Linha %1").arg(i));
    const qint16 choice = alert(lines, [](WAlert1& d) {
        const QRect screen = QApplication::primaryScreen()->availableGeometry();
        EXPECT_LE(d.height(), screen.height());
        EXPECT_GE(d.y(), screen.top());
        // Button geometry is relative to the dialog, so a bottom edge within the dialog's height
        // means Cancelar is not cut off.
        EXPECT_LE(d.CancelarG()->geometry().bottom(), d.height());
        EXPECT_GT(d.GravarG()->geometry().top(), d.List1().widget()->geometry().bottom());
        EXPECT_GT(d.List1().widget()->verticalScrollBar()->maximum(), 0);
        // End moves to the last line and Return picks it, so the answer is 300.
        QTest::keyClick(d.List1().widget(), Qt::Key_End);
        QTest::keyClick(d.List1().widget(), Qt::Key_Return);
    });
    EXPECT_EQ(choice, 300);
}

// ControlEnter receives the key by reference and may rewrite it. In these cases 39 becomes 96;
// 126, 180 and 168 become 0 whatever the tag. Key 13 is kept and focus stays put when the tag is
// not a number such as "abc", but with " 2 " it is cleared and focus moves on to second. Key 65 is
// untouched, and 27 with tag "2" is cleared and sends focus back from second to first.
TEST_F(Forms, ControlEnterKeepsQuotesOutAndMovesOnWithANumericTag) {
    QWidget form;
    auto* first = new QLineEdit(&form);
    auto* second = new QLineEdit(&form);
    first->move(0, 0);
    second->move(0, 40);
    // The form has to be shown and active, because QApplication::focusWidget() only follows focus
    // inside the active window.
    form.show();
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));

    const struct {
        int key;
        QString tag;
        int after;
        QLineEdit* focusAfter;
    } cases[] = {
        {39, "", 96, first},    {126, "", 0, first},  {180, "1", 0, first},   {168, "x", 0, first},
        {13, "abc", 13, first}, {65, "1", 65, first}, {13, " 2 ", 0, second}, {27, "2", 0, first},
    };
    for (const auto& c : cases) {
        // Each case starts with focus on first, or on second for key 27, and processEvents lets
        // that focus change take effect before ControlEnter reads it.
        first->setFocus();
        if (c.key == 27)
            second->setFocus();
        QApplication::processEvents();
        int key = c.key;
        forms.ControlEnter(key, c.tag);
        EXPECT_EQ(key, c.after) << c.key << " tag " << c.tag.toStdString();
        EXPECT_EQ(QApplication::focusWidget(), c.focusAfter) << c.key << " tag " << c.tag.toStdString();
    }
}

// EnableFrame acts only on the frame's own controls. It skips those with Tag "0" and the buttons
// named cmdFechar and cmdCancelar, and leaves a nested group box alone unless the fourth argument
// is true. With that argument the nested box's controls are disabled while the box itself stays
// enabled.
TEST_F(Forms, EnableFrameLeavesCloseButtonsAndTagZeroAlone) {
    QWidget form;
    auto* frame = new QGroupBox(&form);
    auto* edit = new QLineEdit(frame);
    auto* keep = new QLineEdit(frame);
    // The tag is stored as the string "0" in a dynamic property named Tag.
    keep->setProperty("Tag", "0");
    auto* close = new QPushButton(frame);
    close->setObjectName("cmdFechar");
    auto* cancel = new QPushButton(frame);
    cancel->setObjectName("cmdCancelar");
    auto* ok = new QPushButton(frame);
    ok->setObjectName("cmdOK");
    auto* inner = new QGroupBox(frame);
    auto* innerEdit = new QLineEdit(inner);
    auto* outside = new QLineEdit(&form);

    forms.EnableFrame(&form, frame, false);
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_FALSE(ok->isEnabled());
    EXPECT_TRUE(keep->isEnabled());
    EXPECT_TRUE(close->isEnabled());
    EXPECT_TRUE(cancel->isEnabled());
    EXPECT_TRUE(innerEdit->isEnabled());
    EXPECT_TRUE(outside->isEnabled());
    forms.EnableFrame(&form, frame, false, true);
    EXPECT_FALSE(innerEdit->isEnabled());
    EXPECT_TRUE(inner->isEnabled());

    // Disabling the frame makes innerEdit report disabled through its ancestor. isEnabled() can
    // only read true again if EnableControlContainer also enables the disabled containers above
    // it.
    frame->setEnabled(false);
    forms.EnableControlContainer(&form, innerEdit);
    EXPECT_TRUE(innerEdit->isEnabled());
}

// make gives each edit a TabIndex property and an optional disabled state; the search works on
// that property, not on Qt's own tab order.
TEST_F(Forms, GetControlDisponivelAndTheCustomFields) {
    QWidget form;
    auto make = [&](const char* name, int tab, bool enabled = true) {
        auto* w = new QLineEdit(&form);
        w->setObjectName(name);
        w->setProperty("TabIndex", tab);
        w->setEnabled(enabled);
        return w;
    };
    make("txtA", 4);
    QWidget* low = make("txtB", 2);
    make("txtC", 1, false);
    QWidget* high = make("evalValor", 9);
    QWidget* eint = make("eintIdade", 7);
    make("deciTaxa", 8);
    // With direction 1 the enabled "txt" control with the lowest TabIndex wins: txtC at 1 is
    // disabled, so txtB at 2 is chosen over txtA at 4.
    EXPECT_EQ(forms.GetControlDisponivel(&form, 0, 20, 1, "txt"), low);
    // The prefix list is split at semicolons, and direction 2 picks the highest TabIndex, so
    // evalValor at 9 beats txtA at 4.
    EXPECT_EQ(forms.GetControlDisponivel(&form, 0, 20, 2, "txt;eva"), high);
    // No "txt" control has a TabIndex between 5 and 6, so the answer is null.
    EXPECT_EQ(forms.GetControlDisponivel(&form, 5, 6, 1, "txt"), nullptr);

    // Only the "eval" control receives Decimais 3 and Comprimento 18; deciTaxa still has no
    // Decimais property afterwards.
    forms.SetCasasDecimaisEmValores(&form, 3);
    EXPECT_EQ(high->property("Decimais").toInt(), 3);
    EXPECT_EQ(high->property("Comprimento").toInt(), 18);
    EXPECT_FALSE(form.findChild<QWidget*>("deciTaxa")->property("Decimais").isValid());
    // The control name is given in upper case and still matches deciTaxa.
    forms.SetCasasDecimaisEmDecimais(&form, 1, "DECITAXA");
    EXPECT_EQ(form.findChild<QWidget*>("deciTaxa")->property("Decimais").toInt(), 1);
    // With the last argument true, Valor is also set to the minimum, 18.
    forms.SetMinMaxEmInteiros(&form, 18, 65, true);
    EXPECT_EQ(eint->property("Minimo").toInt(), 18);
    EXPECT_EQ(eint->property("Maximo").toInt(), 65);
    EXPECT_EQ(eint->property("Valor").toInt(), 18);
    // A control counts as an array only once it carries an Index property, and 0 is enough.
    EXPECT_FALSE(EDivForms::ControlIsArray(eint));
    eint->setProperty("Index", 0);
    EXPECT_TRUE(EDivForms::ControlIsArray(eint));
}

// With nothing saved for frmTeste the form goes to the corner at (0, 0) and gets the stays-on-top
// flag.
TEST_F(Forms, FormAlwaysOnTopUsesTheSavedPlaceOrTheCorner) {
    QWidget form;
    form.setObjectName("frmTeste");
    forms.FormAlwaysOnTop(&form);
    EXPECT_EQ(form.pos(), QPoint(0, 0));
    EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
    // The keys are the form's object name plus /X and /Y. The saved 1440 and 720 come out as
    // logicalDpiX and logicalDpiY / 2 pixels, so each saved unit is dpi/1440 pixels.
    settings::setValue("frmTeste/X", 1440);
    settings::setValue("frmTeste/Y", 720);
    forms.FormAlwaysOnTop(&form);
    EXPECT_EQ(form.pos(), QPoint(form.logicalDpiX(), form.logicalDpiY() / 2));
}

TEST_F(Forms, TextBoxLineInformation) {
    QPlainTextEdit text;
    text.setPlainText("um\ndois\ntrês");
    QTextCursor c = text.textCursor();
    // Offsets 0 to 2 are "um" and the line break, and 3 onward is "dois", so offset 5 falls
    // between its "o" and "i".
    c.setPosition(5); // "do|is"
    text.setTextCursor(c);
    const struct {
        int info, line, answer;
    } cases[] = {
        {0, 0, 3}, {1, 0, 6}, {2, 0, 2}, {3, 0, 4}, {4, 0, 3}, {5, 0, 4},
        {6, 0, 0}, {7, 3, 9}, {8, 3, 4}, {8, 9, 0}, {9, 0, 2}, {10, 0, 0},
    };
    for (const auto& k : cases)
        EXPECT_EQ(forms.txtgetLineInfo(&text, k.info, k.line), k.answer) << "info " << k.info;
    // txtGetLineText also selects the line it returns, which the next check relies on.
    EXPECT_EQ(forms.txtGetLineText(&text, 2), "dois");
    EXPECT_EQ(text.textCursor().selectedText(), "dois");
    // Info 6 answered 0 with no selection and now answers 4 with "dois" selected.
    EXPECT_EQ(forms.txtgetLineInfo(&text, 6), 4);
    QLineEdit line("uma linha");
    EXPECT_EQ(forms.txtgetLineInfo(&line, 0), 1);
    EXPECT_EQ(forms.txtGetLineText(&line, 1), "uma linha");
}

TEST_F(Forms, ListViewChecksAndRowMoves) {
    ui::QtListView lvw;
    // Columns are given as flat caption, width and alignment triples; alignment 1 makes header 2
    // right-aligned.
    forms.CreateListViewCol(&lvw, {"Nome", 1000, 0, "Valor", 800, 1});
    ASSERT_EQ(lvw.headerCount(), 2);
    EXPECT_EQ(lvw.headerAlign(2), ui::lvwColumnRight);
    for (int i = 1; i <= 3; ++i) {
        const int at = lvw.addItem();
        lvw.setText(at, 0, QString("L%1").arg(i));
        lvw.setText(at, 1, QString::number(i * 10));
        lvw.setTag(at, i);
    }
    // Without check boxes IsTodosChecked answers false and records one message box instead of
    // checking rows.
    EXPECT_FALSE(forms.IsTodosChecked(&lvw));
    ASSERT_EQ(boxes->entries().size(), 1u);
    EXPECT_EQ(boxes->entries()[0].text, "O Listview não tem CheckBoxes!");

    lvw.setCheckBoxes(true);
    forms.CheckListView(&lvw, true);
    EXPECT_TRUE(forms.IsTodosChecked(&lvw));
    lvw.setChecked(3, false);
    EXPECT_FALSE(forms.IsTodosChecked(&lvw));

    // Moving row 3 with direction 2 swaps it upward with row 2, carrying text, subitem, tag and
    // checked state: the unchecked L3 lands at 2 and the checked L2 at 3.
    forms.MoveListViewItem(&lvw, 3, 2); // up
    EXPECT_EQ(lvw.text(2, 0), "L3");
    EXPECT_EQ(lvw.text(2, 1), "30");
    EXPECT_EQ(lvw.tag(2).toInt(), 3);
    EXPECT_FALSE(lvw.checked(2));
    EXPECT_TRUE(lvw.checked(3));
    // Neither edge move changes anything, so L1 and L2 remain at rows 1 and 3.
    forms.MoveListViewItem(&lvw, 1, 2); // the first cannot go up
    forms.MoveListViewItem(&lvw, 3, 1); // the last cannot go down
    EXPECT_EQ(lvw.text(1, 0), "L1");
    EXPECT_EQ(lvw.text(3, 0), "L2");
}

} // namespace
