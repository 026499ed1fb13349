#pragma once
// The run driven from a terminal: progress on standard output, boxes on standard error.
#include "ConvertView.h"
#include <functional>

class HeadlessView : public ConvertView {
public:
    using Writer = std::function<void(const QString&)>;
    HeadlessView(QString server, QString login, QString password, bool remote, Writer out = {});

    QString sqlServerText() const override { return server_; }
    QString sqlLoginText() const override { return login_; }
    QString sqlPasswordText() const override { return password_; }
    bool remoteService() const override { return remote_; }
    void setProgress(const QString& caption) override;
    void showAccessServer(const QString& address, const QString& port, const QString& password) override;
    void setConvertEnabled(bool) override {}

private:
    QString server_, login_, password_;
    bool remote_;
    Writer out_;
};
