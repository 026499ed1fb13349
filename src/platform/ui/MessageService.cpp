/*
 * Holds the current MessageService and the program title behind serviceMutex, and makes a
 * TerminalMessageService on first use. MsgBox fills in an empty title and forwards the call to the
 * current service. RecordingMessageService logs each box and answers from a queue.
 * TerminalMessageService writes each box as one line and, for boxes with a choice, keeps reading
 * lines until it recognises an answer or input ends.
 */
#include "MessageService.h"
#include <QTextStream>
#include <cstdio>
#include <iostream>
#include <string>

namespace ui {

namespace {
std::mutex serviceMutex;
std::shared_ptr<MessageService> currentService;
QString title = QStringLiteral("acconvert");

const char* iconWord(int style) {
    // Masking with 0x70 keeps only the icon value: vbYesNo | vbQuestion is 36, which masks to 32
    // and gives "QUESTION".
    switch (style & 0x70) {
    case vbCritical: return "ERROR";
    case vbExclamation: return "WARNING";
    case vbInformation: return "INFO";
    case vbQuestion: return "QUESTION";
    default: return "MESSAGE";
    }
}
} // namespace

QString programTitle() {
    std::lock_guard lock(serviceMutex);
    return title;
}

void setProgramTitle(const QString& t) {
    std::lock_guard lock(serviceMutex);
    title = t;
}

std::shared_ptr<MessageService> setMessageService(std::shared_ptr<MessageService> service) {
    std::lock_guard lock(serviceMutex);
    std::swap(currentService, service);
    return service;
}

MessageService& messageService() {
    std::lock_guard lock(serviceMutex);
    if (!currentService)
        currentService = std::make_shared<TerminalMessageService>();
    return *currentService;
}

int MsgBox(const QString& text, int style, const QString& boxTitle) {
    // The title is resolved before the call, so a service never sees an empty title from MsgBox.
    return messageService().show(text, style, boxTitle.isEmpty() ? programTitle() : boxTitle);
}

int RecordingMessageService::show(const QString& text, int style, const QString& boxTitle) {
    Entry entry{text, style, boxTitle};
    std::function<void(const Entry&)> hook;
    // When no answer is queued, the box is answered vbOK.
    int answer = vbOK;
    {
        std::lock_guard lock(mutex_);
        entries_.push_back(entry);
        if (!answers_.empty()) {
            answer = answers_.front();
            answers_.pop_front();
        }
        // The hook is copied under the lock and called after releasing it, so a hook that calls
        // back into this service, for example queueAnswer or entries, does not block on mutex_.
        hook = onShow_;
    }
    if (hook)
        hook(entry);
    return answer;
}

std::vector<RecordingMessageService::Entry> RecordingMessageService::entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

void RecordingMessageService::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

void RecordingMessageService::queueAnswer(int answer) {
    std::lock_guard lock(mutex_);
    answers_.push_back(answer);
}

void RecordingMessageService::setOnShow(std::function<void(const Entry&)> hook) {
    std::lock_guard lock(mutex_);
    onShow_ = std::move(hook);
}

TerminalMessageService::TerminalMessageService(ReadLine readLine, std::function<void(const QString&)> write)
    : readLine_(std::move(readLine)), write_(std::move(write)) {
    // The default reader takes lines from standard input and returns false at end of input.
    if (!readLine_)
        readLine_ = [](QString& line) {
            std::string s;
            if (!std::getline(std::cin, s))
                return false;
            line = QString::fromStdString(s);
            return true;
        };
    if (!write_)
        write_ = [](const QString& s) {
            std::fputs(s.toLocal8Bit().constData(), stderr);
            std::fflush(stderr);
        };
}

int TerminalMessageService::show(const QString& text, int style, const QString& boxTitle) {
    QString shown = text;
    // \r\n is replaced before a lone \r; in the other order each CRLF would become two line
    // breaks.
    shown.replace("\r\n", "\n").replace('\r', '\n');
    write_(QStringLiteral("[%1] %2: %3\n").arg(QString::fromLatin1(iconWord(style)), boxTitle, shown));
    // The low four bits select the button set.
    const int buttons = style & 0x0F;
    if (buttons == vbOKOnly) {
        if (confirmOk_) {
            write_(QStringLiteral("Press Enter to continue: "));
            QString line;
            readLine_(line);
        }
        return vbOK;
    }
    // A button value of 3 is also asked as a yes/no question.
    const bool yesNo = buttons == vbYesNo || buttons == 3;
    // An answer that is not recognised repeats the prompt.
    for (;;) {
        write_(yesNo ? QStringLiteral("Answer [y/n]: ") : QStringLiteral("Press Enter for OK, or type c to cancel: "));
        QString line;
        // When input has ended, the loop stops instead of prompting forever.
        if (!readLine_(line))
            return yesNo ? vbNo : vbCancel; // no input to ask: the safe answer
        // The answer is trimmed and lowercased, so " YES " counts as yes.
        line = line.trimmed().toLower();
        if (yesNo) {
            if (line == "y" || line == "yes" || line == "s" || line == "sim")
                return vbYes;
            if (line == "n" || line == "no" || line == "nao" || line == "não")
                return vbNo;
        } else {
            // An empty line, that is a bare Enter, accepts OK.
            if (line.isEmpty() || line == "ok")
                return vbOK;
            if (line == "c" || line == "cancel")
                return vbCancel;
        }
    }
}

} // namespace ui
