#include "platform/ui/MessageService.h"
#include "platform/ui/EventPump.h"
#include "support/ManualClock.h"
#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// A terminal service fed from a list of lines, writing into a string.
struct FedTerminal {
    QStringList input;
    QString written;
    // The reader hands out input lines in order and returns false once the list is empty, which
    // the service takes as the end of input; the writer appends everything shown to written.
    ui::TerminalMessageService service{[this](QString& line) {
                                           if (input.isEmpty())
                                               return false;
                                           line = input.takeFirst();
                                           return true;
                                       },
                                       [this](const QString& s) { written += s; }};
};

TEST(MessageBoxes, AnEmptyTitleMeansTheProgramsTitle) {
    // Routes MsgBox through whichever message service and clock the innermost ScopedMessageService
    // or ScopedClock has installed, checking each piece against recorded or scripted input. A
    // RecordingMessageService keeps every box and answers from a queue. The terminal service
    // prints one line per box and reads answers through the line reader it was built with. The
    // clock tests use a ScaledClock or a ManualClock to check pauses, counting of seconds and
    // waitWhilePumping without waiting in real time. Each test installs its hooks in a scope, so
    // the program's own service and clock come back when the scope ends.
    auto recorder = std::make_shared<ui::RecordingMessageService>();
    ui::ScopedMessageService scope(recorder);
    ui::setProgramTitle("acconvert");
    // An empty title is replaced by the one given to setProgramTitle.
    ui::MsgBox("one", ui::vbCritical);
    ui::MsgBox("two", ui::vbInformation, "Siga as Instruções:");
    const auto boxes = recorder->entries();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].title, "acconvert");
    EXPECT_EQ(boxes[1].title, QString::fromUtf8("Siga as Instruções:"));
    EXPECT_EQ(boxes[1].style, ui::vbInformation);
}

TEST(MessageBoxes, RecordingAnswersFromItsQueue) {
    auto recorder = std::make_shared<ui::RecordingMessageService>();
    ui::ScopedMessageService scope(recorder);
    recorder->queueAnswer(ui::vbNo);
    EXPECT_EQ(ui::MsgBox("q", ui::vbYesNo), ui::vbNo);
    // Only one answer was queued, so the second box finds the queue empty.
    EXPECT_EQ(ui::MsgBox("q", ui::vbYesNo), ui::vbOK) << "an empty queue answers OK";
}

TEST(TerminalBoxes, PrintIconTitleAndTextOnOneLine) {
    FedTerminal t;
    EXPECT_EQ(t.service.show("12 - text\rmore", ui::vbCritical, "Dados de Login Incorrectos:"), ui::vbOK);
    // The carriage return in the text comes out as a newline; the title is followed by a colon and
    // a space, which doubles the colon of a title that already ends in one.
    EXPECT_EQ(t.written, "[ERROR] Dados de Login Incorrectos:: 12 - text\nmore\n");
    t.written.clear();
    t.service.show("done", ui::vbInformation, "t");
    EXPECT_TRUE(t.written.startsWith("[INFO]"));
    t.written.clear();
    t.service.show("careful", ui::vbExclamation, "t");
    EXPECT_TRUE(t.written.startsWith("[WARNING]"));
}

TEST(TerminalBoxes, QuestionsReadAnswersUntilOneIsUnderstood) {
    FedTerminal t;
    // maybe is not understood, so another line is read; S with spaces around it is taken as yes.
    t.input = {"maybe", " S "};
    EXPECT_EQ(t.service.show("go on?", ui::vbYesNo, "t"), ui::vbYes);
    t.input = {"n"};
    EXPECT_EQ(t.service.show("go on?", ui::vbYesNo, "t"), ui::vbNo);
    EXPECT_EQ(t.service.show("go on?", ui::vbYesNo, "t"), ui::vbNo) << "no input left: the safe answer";
    t.input = {"c"};
    // c answers Cancel on an OK/Cancel box.
    EXPECT_EQ(t.service.show("ok?", ui::vbOKCancel, "t"), ui::vbCancel);
}

TEST(TerminalBoxes, ConfirmationWaitsForEnterOnOkBoxes) {
    FedTerminal t;
    // Without confirmation an OK box reads nothing; with it, the box reads one line, the empty
    // Enter, and leaves left over unread.
    t.input = {"", "left over"};
    t.service.show("instructions", ui::vbInformation, "t");
    EXPECT_EQ(t.input.size(), 2) << "without confirmation nothing is read";
    t.service.setConfirmOk(true);
    t.service.show("instructions", ui::vbInformation, "t");
    EXPECT_EQ(t.input, QStringList{"left over"});
}

TEST(Clock, ScaledClockRunsFaster) {
    // At a scale of 1000 the clock runs a thousand times faster than real time.
    ui::ScaledClock fast(1000.0);
    const QDateTime start = fast.now();
    fast.pause(5000); // five clock seconds are five real milliseconds
    EXPECT_GE(start.msecsTo(fast.now()), 5000);
}

TEST(Clock, SecondsBetweenCountsChangesOfTheSecond) {
    const QDateTime a(QDate(2026, 12, 13), QTime(10, 0, 0, 900));
    // Only changes of the whole second count: 0.9 to 1.1 crosses one boundary, 0.9 to 0.95 crosses
    // none.
    EXPECT_EQ(ui::secondsBetween(a, a.addMSecs(200)), 1) << "10:00:00.9 to 10:00:01.1";
    EXPECT_EQ(ui::secondsBetween(a, a.addMSecs(50)), 0);
}

TEST(Clock, WaitWhilePumpingLetsEventsRunAndWaitsMoreThanTheSeconds) {
    int argc = 1;
    char name[] = "test_ui";
    char* argv[] = {name, nullptr};
    // A QCoreApplication is needed so the zero-delay timer can be delivered while waitWhilePumping
    // runs the event loop.
    QCoreApplication app(argc, argv);
    // The manual clock starts on a whole second, so the waited milliseconds can be read off
    // elapsedMs.
    auto clock = std::make_shared<testsupport::ManualClock>(QDateTime(QDate(2026, 12, 13), QTime(10, 0, 0, 0)));
    ui::ScopedClock scopedClock(clock);
    bool fired = false;
    QTimer::singleShot(0, [&] { fired = true; });
    ui::waitWhilePumping(5);
    EXPECT_TRUE(fired);
    EXPECT_GE(clock->elapsedMs(), 6000) << "while the difference is at most 5 seconds, so past 6";
    EXPECT_LT(clock->elapsedMs(), 6100);
}

} // namespace

namespace {

// Scoped hooks nest: each scope sees its own, and leaving it brings back the one before.
TEST(ScopedHooks, NestedScopesPutBackTheHookTheyReplaced) {
    auto outerBoxes = std::make_shared<ui::RecordingMessageService>();
    auto innerBoxes = std::make_shared<ui::RecordingMessageService>();
    auto outerClock = std::make_shared<testsupport::ManualClock>();
    auto innerClock = std::make_shared<testsupport::ManualClock>();
    {
        ui::ScopedMessageService outer(outerBoxes);
        ui::ScopedClock outerTime(outerClock);
        {
            ui::ScopedMessageService inner(innerBoxes);
            ui::ScopedClock innerTime(innerClock);
            ui::MsgBox("inner");
            // Comparing addresses checks that the clock in use is the very object installed.
            EXPECT_EQ(&ui::clock(), innerClock.get());
        }
        ui::MsgBox("outer");
        EXPECT_EQ(&ui::clock(), outerClock.get());
    }
    ASSERT_EQ(innerBoxes->entries().size(), 1u);
    EXPECT_EQ(innerBoxes->entries()[0].text, "inner");
    ASSERT_EQ(outerBoxes->entries().size(), 1u);
    EXPECT_EQ(outerBoxes->entries()[0].text, "outer");
    EXPECT_NE(&ui::clock(), outerClock.get()) << "the program's own clock is back";
}

} // namespace
