/*
 * Implements the converter's view for a run from a terminal. The SQL settings given at
 * construction are returned as they stand. Progress, access-server details, prompts and the
 * summary become text passed to the Writer. Writer and ReadLine can be supplied, for example to
 * capture output or script answers; when left empty, the constructor falls back to stdout and
 * stdin.
 */
#include "HeadlessView.h"
#include "platform/ui/MessageService.h"
#include <cstdio>
#include <iostream>
#include <string>

HeadlessView::HeadlessView(QString server, QString login, QString password, bool remote, Writer out, ReadLine in)
    : server_(std::move(server)), login_(std::move(login)), password_(std::move(password)), remote_(remote),
      out_(std::move(out)), in_(std::move(in)) {
    if (!out_)
        out_ = [](const QString& line) {
            std::fputs(line.toUtf8().constData(), stdout);
            // Flushed after each write so progress shows at once even when stdout is a pipe.
            std::fflush(stdout);
        };
    if (!in_)
        in_ = [](QString& line) {
            std::string s;
            // getline fails at end of input or on a stream error; returning false then makes
            // operatorConfirms report no confirmation.
            if (!std::getline(std::cin, s))
                return false;
            line = QString::fromStdString(s);
            return true;
        };
}

void HeadlessView::setProgress(const QString& caption, int done, int total) {
    // With a total, e.g. done 3 and total 10, the line reads "[3/10] caption"; a total of 0 or
    // less prints the caption alone.
    out_(total > 0 ? QStringLiteral("[%1/%2] %3\n").arg(done).arg(total).arg(caption) : caption + '\n');
}

void HeadlessView::showAccessServer(const QString& address, const QString& port, const QString& password) {
    // The administrator's password is a secret: say only whether one was found.
    out_(QStringLiteral("Access Server: %1:%2 (password %3)\n")
             .arg(address, port, password.isEmpty() ? QStringLiteral("empty") : QStringLiteral("found")));
}

bool HeadlessView::operatorConfirms(const QString& text, const QString& title) {
    // The box comes first so the operator sees what to do; the text of the answer is ignored, only
    // whether a line could be read counts.
    ui::MsgBox(text, ui::vbInformation, title);
    out_(QStringLiteral("Press Enter when it is done: "));
    QString line;
    return in_(line);
}

void HeadlessView::showSummary(const QStringList& lines) { out_('\n' + lines.join('\n') + '\n'); }
