#pragma once
// The run driven from a terminal: progress and the summary on standard output,
// boxes on standard error, the operator's answers from standard input.
#include "ConvertView.h"
#include <functional>

class HeadlessView : public ConvertView {
public:
    using Writer = std::function<void(const QString&)>;
    using ReadLine = std::function<bool(QString&)>; // false at the end of input
    HeadlessView(QString server, QString login, QString password, bool remote, Writer out = {}, ReadLine in = {});

    QString sqlServerText() const override { return server_; }
    QString sqlLoginText() const override { return login_; }
    QString sqlPasswordText() const override { return password_; }
    bool remoteService() const override { return remote_; }
    void setProgress(const QString& caption, int done, int total) override;
    void showAccessServer(const QString& address, const QString& port, const QString& password) override;
    void setConvertEnabled(bool) override {}
    bool operatorConfirms(const QString& text, const QString& title) override;
    void showSummary(const QStringList& lines) override;

private:
    QString server_, login_, password_;
    bool remote_;
    Writer out_;
    ReadLine in_;
};
