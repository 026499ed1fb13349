#include "ProcessLauncher.h"
#include "platform/ui/EventPump.h"
#include "platform/ui/MessageService.h"
#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>

void showCannotOpen(const QString& fileName) {
    ui::MsgBox("Unable To open this file: \n " + fileName, ui::vbExclamation, QStringLiteral("Error Opening File"));
}

LaunchResult ShellExecuteAndWait(const QString& FileName, bool Wait, QObject* /*owner*/, const QStringList& Params,
                                 const std::optional<QString>& standardInput) {
    QProcess process;
    process.setProgram(FileName);
    process.setArguments(Params);
    if (!Wait) {
        // Nobody waits for it: it runs on by itself.
        if (!process.startDetached()) {
            showCannotOpen(FileName);
            return std::nullopt;
        }
        return -1;
    }
    // The program writes to the same terminal as this one; it reads nothing but the secret.
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QIODevice::ReadWrite);
    if (!process.waitForStarted(-1)) {
        showCannotOpen(FileName);
        return std::nullopt;
    }
    if (standardInput)
        process.write((*standardInput + '\n').toUtf8());
    process.closeWriteChannel();
    // Poll for the end, letting the window repaint between polls. The end may be noticed while
    // the events run, and waitForFinished answers false for a process that has already finished:
    // the state, not that answer, says when to stop.
    while (process.state() != QProcess::NotRunning)
        if (!process.waitForFinished(25))
            ui::DoEvents();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

std::optional<QStringList> splitShellWords(const QString& commandLine) {
    QStringList words;
    QString word;
    bool inWord = false;
    for (qsizetype i = 0; i < commandLine.size(); ++i) {
        const QChar c = commandLine[i];
        if (c == ' ' || c == '\t' || c == '\n') {
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
            continue;
        }
        inWord = true;
        if (c == '\\') {
            if (++i == commandLine.size())
                return std::nullopt;
            if (commandLine[i] != '\n') // a backslash-newline joins lines
                word += commandLine[i];
        } else if (c == '\'') {
            const qsizetype end = commandLine.indexOf('\'', i + 1);
            if (end < 0)
                return std::nullopt;
            word += commandLine.mid(i + 1, end - i - 1);
            i = end;
        } else if (c == '"') {
            for (++i;; ++i) {
                if (i == commandLine.size())
                    return std::nullopt;
                const QChar d = commandLine[i];
                if (d == '"')
                    break;
                if (d == '\\' && i + 1 < commandLine.size() && QStringLiteral("\"\\$`").contains(commandLine[i + 1]))
                    word += commandLine[++i];
                else
                    word += d;
            }
        } else {
            word += c;
        }
    }
    if (inWord)
        words << word;
    return words;
}

QString programFolder() {
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
}
