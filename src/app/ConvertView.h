#pragma once
// What the run needs of the window that drives it: the form, or the terminal front end.
#include "platform/core/Text.h"
#include "sql/SqlGlobals.h"
#include <QString>
#include <QStringList>

class ConvertView {
public:
    virtual ~ConvertView() = default;
    virtual QString sqlServerText() const = 0;
    virtual QString sqlLoginText() const = 0;
    virtual QString sqlPasswordText() const = 0;
    virtual bool remoteService() const = 0; // "Serviço Remoto" ticked
    // lblConverte, shown at once while the run goes on, with the stage's items
    // done out of its total (total 0: the caption has no count).
    virtual void setProgress(const QString& caption, int done, int total) = 0;
    // The access-server boxes filled by discovery.
    virtual void showAccessServer(const QString& address, const QString& port, const QString& password) = 0;
    virtual void setConvertEnabled(bool enabled) = 0;
    // Shows an instruction box and waits until the operator says it is done;
    // false when the operator can no longer answer (end of input).
    virtual bool operatorConfirms(const QString& text, const QString& title) = 0;
    // The run's closing summary.
    virtual void showSummary(const QStringList& lines) = 0;
};

// Takes the window's SQL server, login and password into the SQL globals. Blanks
// are spaces: a tab or line end belongs to the value.
inline void takeSqlFields(const ConvertView& view) {
    gSQLServer = textutil::trimBlanks(view.sqlServerText());
    gSQLLogin = textutil::trimBlanks(view.sqlLoginText());
    gSQLPassword = textutil::trimBlanks(view.sqlPasswordText());
}
