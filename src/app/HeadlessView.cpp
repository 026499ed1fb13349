#include "HeadlessView.h"
#include <cstdio>

HeadlessView::HeadlessView(QString server, QString login, QString password, bool remote, Writer out)
    : server_(std::move(server)), login_(std::move(login)), password_(std::move(password)), remote_(remote),
      out_(std::move(out)) {
    if (!out_)
        out_ = [](const QString& line) {
            std::fputs(line.toUtf8().constData(), stdout);
            std::fflush(stdout);
        };
}

void HeadlessView::setProgress(const QString& caption) { out_(caption + '\n'); }

void HeadlessView::showAccessServer(const QString& address, const QString& port, const QString& password) {
    // The administrator's password is a secret: say only whether one was found.
    out_(QStringLiteral("Access Server: %1:%2 (password %3)\n")
             .arg(address, port, password.isEmpty() ? QStringLiteral("empty") : QStringLiteral("found")));
}
