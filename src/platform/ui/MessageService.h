#pragma once
// Message boxes, reached through one replaceable service: a Qt implementation
// for the form, a terminal one for --no-gui, a recording one for tests.
#include "platform/core/ScopedHook.h"
#include <QString>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace ui {

// Styles and answers with the numbers of the original message box.
enum MsgBoxStyle {
    vbOKOnly = 0,
    vbOKCancel = 1,
    vbYesNo = 4,
    vbCritical = 16,
    vbQuestion = 32,
    vbExclamation = 48,
    vbInformation = 64,
};
enum MsgBoxResult { vbOK = 1, vbCancel = 2, vbYes = 6, vbNo = 7 };

class MessageService {
public:
    virtual ~MessageService() = default;
    // title is never empty here: MsgBox puts the program's title in when none is named.
    virtual int show(const QString& text, int style, const QString& title) = 0;
};

QString programTitle();
void setProgramTitle(const QString& title);

// Installs a service; returns the one it replaces (null: the terminal one on first use).
std::shared_ptr<MessageService> setMessageService(std::shared_ptr<MessageService> service);
MessageService& messageService();

// The one call the code makes; an empty title means the program's title.
int MsgBox(const QString& text, int style = vbOKOnly, const QString& title = {});

// Keeps every box shown; answers come from a queue (vbOK when it is empty).
class RecordingMessageService : public MessageService {
public:
    struct Entry {
        QString text;
        int style;
        QString title;
    };
    int show(const QString& text, int style, const QString& title) override;
    std::vector<Entry> entries() const;
    void clear();
    void queueAnswer(int answer);
    // Called after each box is recorded (lets a test act while the run waits on "OK").
    void setOnShow(std::function<void(const Entry&)> hook);

private:
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    std::deque<int> answers_;
    std::function<void(const Entry&)> onShow_;
};

// Prints boxes on standard error; a box with buttons to choose from reads the
// answer from the given input (standard input by default), so tests can feed it.
class TerminalMessageService : public MessageService {
public:
    using ReadLine = std::function<bool(QString&)>;
    explicit TerminalMessageService(ReadLine readLine = {}, std::function<void(const QString&)> write = {});
    int show(const QString& text, int style, const QString& title) override;
    // With confirmation on, an OK-only box waits for Enter (an operator at a terminal).
    void setConfirmOk(bool on) { confirmOk_ = on; }

private:
    bool confirmOk_ = false;
    ReadLine readLine_;
    std::function<void(const QString&)> write_;
};

// Installs a service for the life of a scope (tests).
using ScopedMessageService = core::ScopedHook<std::shared_ptr<MessageService>, &setMessageService>;

} // namespace ui
