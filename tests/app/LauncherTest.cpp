/*
 * Tests the shell-word splitter and ShellExecuteAndWait. Splitting follows POSIX quoting without
 * any expansion, and it returns nullopt on unterminated input. Launching reports a program that
 * cannot start as one warning box through the installed message service. It returns the exit code,
 * or -1 for a signal kill or a launch that does not wait. It can feed a secret on standard input,
 * and it keeps the event loop running while it waits. The fixture installs a fresh recorder before
 * each test and removes it after, so each test sees only its own boxes.
 */
#include "app/ProcessLauncher.h"
#include "platform/ui/MessageService.h"
#include "support/SimulatorProcess.h"
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// A command line paired with its expected words; std::nullopt marks input the splitter must
// reject.
struct SplitCase {
    const char* line;
    std::optional<QStringList> words;
};

TEST(SplitShellWords, FollowsThePosixWordRulesWithoutExpanding) {
    // Inside double quotes a backslash is dropped only before a quote or a backslash, so \n and \a
    // stay as written. Outside quotes it escapes any character. Adjacent quoted pieces join into
    // one word, so it'''s' '' gives its and an empty word. Operators, $ and backticks stay literal
    // words.
    const SplitCase cases[] = {
        {"tskill acserver", QStringList{"tskill", "acserver"}},
        {"  net   start\tAccessServerService  ", QStringList{"net", "start", "AccessServerService"}},
        {"'/opt/my tools/sim' stop", QStringList{"/opt/my tools/sim", "stop"}},
        {R"("a \"quoted\" \\ word" x)", QStringList{R"(a "quoted" \ word)", "x"}},
        {R"("keeps \n and \a")", QStringList{R"(keeps \n and \a)"}},
        {R"(back\ slash\'s)", QStringList{"back slash's"}},
        {"it'''s' ''", QStringList{"its", ""}},
        {"$HOME `id` ; rm -rf / && x | y > z",
         QStringList{"$HOME", "`id`", ";", "rm", "-rf", "/", "&&", "x", "|", "y", ">", "z"}},
        {"", QStringList{}},
        {"'open", std::nullopt},
        {"\"open", std::nullopt},
        {"trailing\\", std::nullopt},
    };
    for (const SplitCase& c : cases)
        EXPECT_EQ(splitShellWords(QString::fromUtf8(c.line)), c.words) << c.line;
}

class Launcher : public testing::Test {
protected:
    void SetUp() override {
        testsupport::ensureCoreApplication();
        ui::setMessageService(recorder_);
    }
    // Resetting to nullptr keeps later code from reporting into this fixture's recorder.
    void TearDown() override { ui::setMessageService(nullptr); }
    std::shared_ptr<ui::RecordingMessageService> recorder_ = std::make_shared<ui::RecordingMessageService>();
};

TEST_F(Launcher, AProgramThatCannotStartIsReportedInOneWarningBox) {
    // The argument a;b does not show in the box; only the program path does.
    EXPECT_EQ(ShellExecuteAndWait("/nonexistent/fidrelo", true, nullptr, {"a;b"}), std::nullopt);
    const auto boxes = recorder_->entries();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Unable To open this file: \n /nonexistent/fidrelo");
    EXPECT_EQ(boxes[0].style, ui::vbExclamation);
    EXPECT_EQ(boxes[0].title, "Error Opening File");
}

TEST_F(Launcher, AFailingProgramEndsTheWaitAndGivesItsCode) {
    // exit 3 comes back as 3; a program killed by a signal has no exit code and gives -1.
    EXPECT_EQ(ShellExecuteAndWait("/bin/sh", true, nullptr, {"-c", "exit 3"}), 3);
    EXPECT_EQ(ShellExecuteAndWait("/bin/sh", true, nullptr, {"-c", "kill -9 $$"}), -1);
    EXPECT_TRUE(recorder_->entries().empty());
}

TEST_F(Launcher, TheSecretArrivesOnStandardInputAsOneLine) {
    // The script gets sh as $0 and the output path as $1. The secret has a space, a semicolon and
    // a non-ASCII letter, so it must arrive as UTF-8, unsplit and uninterpreted.
    QTemporaryDir dir;
    const QString out = dir.filePath("line");
    // The program sees the secret as its first line and nothing after it (end of input).
    ASSERT_EQ(ShellExecuteAndWait("/bin/sh", true, nullptr,
                                  {"-c", "IFS= read -r x && printf '%s' \"$x\" > \"$1\" && ! read -r y", "sh", out},
                                  QStringLiteral("pa ss;wörd")),
              0);
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()), QStringLiteral("pa ss;wörd"));
}

TEST_F(Launcher, WindowEventsRunWhileItWaits) {
    bool fired = false;
    // A zero-delay timer fires only if the wait pumps the event loop; sleep 0.3 keeps the wait
    // open long enough.
    QTimer::singleShot(0, [&] { fired = true; });
    ASSERT_EQ(ShellExecuteAndWait("/bin/sh", true, nullptr, {"-c", "sleep 0.3"}), 0);
    EXPECT_TRUE(fired);
}

TEST_F(Launcher, WithoutWaitTheProgramRunsOnByItself) {
    QTemporaryDir dir;
    const QString go = dir.filePath("go"), done = dir.filePath("done");
    // The program finishes only once the test lets it, so the call cannot have waited for it.
    EXPECT_EQ(ShellExecuteAndWait("/bin/sh", false, nullptr,
                                  {"-c", "while [ ! -e \"$1\" ]; do sleep 0.05; done; touch \"$2\"", "sh", go, done}),
              -1);
    EXPECT_FALSE(QFile::exists(done));
    QFile(go).open(QIODevice::WriteOnly);
    // Poll up to 200 × 50 ms = 10 s for the detached program to see go and create done.
    for (int i = 0; i < 200 && !QFile::exists(done); ++i)
        QThread::msleep(50);
    EXPECT_TRUE(QFile::exists(done));
}

} // namespace
