#pragma once
// What the run needs of the window that drives it: the form, or the terminal front end.
#include <QString>

class QObject;

class ConvertView {
public:
    virtual ~ConvertView() = default;
    virtual QString sqlServerText() const = 0;
    virtual QString sqlLoginText() const = 0;
    virtual QString sqlPasswordText() const = 0;
    virtual bool remoteService() const = 0; // "Serviço Remoto" ticked
    // lblConverte: shown at once, while the run goes on.
    virtual void setProgress(const QString& caption) = 0;
    // The access-server boxes filled by discovery.
    virtual void showAccessServer(const QString& address, const QString& port, const QString& password) = 0;
    virtual void setConvertEnabled(bool enabled) = 0;
};
