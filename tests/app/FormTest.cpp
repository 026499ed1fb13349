/*
 * Widget tests for the conversion form, all sharing one process-wide QApplication that defaults to
 * the offscreen platform. Each test builds its own frmConvert and finds controls by object name
 * through child(). It then checks the initial captions and echo modes, the focus-driven select-all
 * of the SQL boxes, and how the Convert button drives the form's ConversionRun. Where a run is
 * started, the reader check is replaced by a lambda and message boxes are captured by a
 * RecordingMessageService installed through a ScopedMessageService, so no real dialog blocks the
 * test.
 */
#include "app/gui/frmConvert.h"
#include "platform/ui/MessageService.h"
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Creates the application on the first call and returns that same instance afterwards. Every test
// calls it before making a widget, because widgets need a QApplication. argc and argv are static
// because QApplication keeps references to them for its whole lifetime.
QApplication& app() {
    static int argc = 1;
    static char name[] = "test_form";
    static char* argv[] = {name, nullptr};
    // A value already in QT_QPA_PLATFORM is kept, so the tests can still be watched on a real
    // display. Otherwise offscreen lets them run without one. It must be set before the
    // QApplication is constructed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: tearing Qt down during static destruction crashes.
    static auto* instance = new QApplication(argc, argv);
    return *instance;
}

// EXPECT_NE is non-fatal, so a missing control is reported with its object name and the null
// pointer is still returned to the caller.
template <typename T> T* child(QWidget& form, const char* name) {
    T* w = form.findChild<T*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
}

TEST(FormConvert, ShowsEveryControlWithItsCaption) {
    app();
    frmConvert form;
    EXPECT_EQ(form.windowTitle(), QString::fromUtf8("Conversão para o AccessServer Service"));
    EXPECT_EQ(child<QLineEdit>(form, "txtACServerPort")->text(), "7331");
    // Every other text box starts empty; only the port has a default value.
    for (const char* name : {"txtSQLServer", "txtSQLLogin", "txtSQLPassword", "txtACServerIP", "txtACServerPwd"})
        EXPECT_TRUE(child<QLineEdit>(form, name)->text().isEmpty()) << name;
    EXPECT_EQ(child<QLineEdit>(form, "txtSQLPassword")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(child<QLineEdit>(form, "txtACServerPwd")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(child<QLineEdit>(form, "txtSQLServer")->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(child<QCheckBox>(form, "chkServicoRemoto")->text(), QString::fromUtf8("Serviço Remoto"));
    EXPECT_FALSE(child<QCheckBox>(form, "chkServicoRemoto")->isChecked());
    EXPECT_EQ(child<QPushButton>(form, "cmdConverter")->text(), "&Converter");
    EXPECT_EQ(child<QPushButton>(form, "cmdFechar")->text(), "&Fechar");
    EXPECT_TRUE(child<QLabel>(form, "lblConverte")->text().isEmpty());

    // Six labels share the object name Label1, so the captions are compared as one list in the
    // order findChildren yields them.
    QStringList captions;
    for (QLabel* label : form.findChildren<QLabel*>("Label1"))
        captions << label->text();
    EXPECT_EQ(
        captions,
        (QStringList{"Servidor SQL :", "Login :", "Password :", "IP Access Server :", "Porta :", "Password Admin. :"}));
}

TEST(FormConvert, SqlBoxesSelectTheirWholeTextOnFocus) {
    app();
    frmConvert form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    for (const char* name : {"txtSQLServer", "txtSQLLogin", "txtSQLPassword"}) {
        auto* box = child<QLineEdit>(form, name);
        box->setText("some text");
        // Clears the selection setText may leave, so the check below passes only if gaining focus
        // selects the text.
        box->deselect();
        // Moves focus away first, so the setFocus on the box below is a real focus-in.
        child<QPushButton>(form, "cmdFechar")->setFocus();
        QApplication::processEvents();
        box->setFocus(Qt::MouseFocusReason); // a tab would select all by itself
        // QTRY_COMPARE keeps processing events while it polls, because the select-all may happen
        // only after the focus-in event has been handled.
        QTRY_COMPARE(box->selectedText(), QString("some text"));
    }
    // The access-server boxes are only written by the run: no select-all there.
    auto* ip = child<QLineEdit>(form, "txtACServerIP");
    ip->setText("10.0.0.1");
    ip->deselect();
    ip->setFocus(Qt::MouseFocusReason);
    // Two event rounds give a deferred select-all, had one been queued, the chance to run before
    // the check.
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_TRUE(ip->selectedText().isEmpty());
}

TEST(FormConvert, ConvertCannotStartASecondRunWhileOneIsGoingOn) {
    app();
    frmConvert form;
    auto recorder = std::make_shared<ui::RecordingMessageService>();
    ui::ScopedMessageService scope(recorder);
    // A reader check that returns false makes the run stop with the critical message shown below.
    form.run().setReaderCheck([] { return false; });
    auto* convert = child<QPushButton>(form, "cmdConverter");
    bool disabledDuringRun = false;
    ConversionRun::Outcome secondPress = ConversionRun::Outcome::NotRun;
    // The message box is the one moment inside the run where the test can act. So the hook records
    // the button state there and tries a second Convert while the first run is still going.
    recorder->setOnShow([&](const ui::RecordingMessageService::Entry&) {
        disabledDuringRun = !convert->isEnabled();
        secondPress = form.run().Convert();
    });
    QTest::mouseClick(convert, Qt::LeftButton);
    EXPECT_TRUE(disabledDuringRun);
    EXPECT_EQ(secondPress, ConversionRun::Outcome::AlreadyRunning);
    ASSERT_EQ(recorder->entries().size(), 1u);
    EXPECT_EQ(recorder->entries()[0].text,
              QString::fromUtf8("Para Realizar a Conversão, tem que ter um Hamster Instalado!"));
    EXPECT_EQ(recorder->entries()[0].style, ui::vbCritical);
    EXPECT_EQ(recorder->entries()[0].title, ui::programTitle());
    // Checked after mouseClick has returned, which is after the run has ended.
    EXPECT_TRUE(convert->isEnabled()) << "enabled again once the run has ended";
    EXPECT_EQ(form.run().lastOutcome(), ConversionRun::Outcome::Ended);
}

TEST(FormConvert, EnterAndEscapeInTheBoxesStartAndCloseNothing) {
    app();
    frmConvert form;
    auto recorder = std::make_shared<ui::RecordingMessageService>();
    ui::ScopedMessageService scope(recorder);
    int checks = 0;
    // Each started run consults the reader check, so checks counts the runs that were started.
    form.run().setReaderCheck([&] { return ++checks, false; });
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    for (const char* name : {"txtSQLServer", "txtSQLLogin", "txtSQLPassword", "txtACServerIP"}) {
        auto* box = child<QLineEdit>(form, name);
        box->setFocus();
        // Return, Enter and Escape are each sent to every box in turn. None of them may trigger
        // the default button or close the dialog.
        QTest::keyClick(box, Qt::Key_Return);
        QTest::keyClick(box, Qt::Key_Enter);
        QTest::keyClick(box, Qt::Key_Escape);
        QApplication::processEvents();
    }
    EXPECT_EQ(checks, 0) << "no run was started";
    EXPECT_TRUE(form.isVisible()) << "the window was not closed";
    // The button itself still starts one.
    QTest::mouseClick(child<QPushButton>(form, "cmdConverter"), Qt::LeftButton);
    EXPECT_EQ(checks, 1);
}

TEST(FormConvert, FocusMovedQuicklyBetweenTheSqlBoxesSettlesOnTheLastOne) {
    app();
    frmConvert form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    auto* server = child<QLineEdit>(form, "txtSQLServer");
    auto* login = child<QLineEdit>(form, "txtSQLLogin");
    auto* password = child<QLineEdit>(form, "txtSQLPassword");
    for (QLineEdit* box : {server, login, password})
        box->setText("text");
    server->setFocus(Qt::MouseFocusReason);
    // Two focus changes in one batch of events, as two quick clicks give: each box's
    // deferred select-all must not take the focus back.
    login->setFocus(Qt::MouseFocusReason);
    password->setFocus(Qt::MouseFocusReason);
    // Twenty rounds let every deferred select-all queued by the three quick focus changes run out.
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), password);
    EXPECT_EQ(password->selectedText(), "text");
}

} // namespace
