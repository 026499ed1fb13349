#pragma once
// The program's start window: SQL Server name, login and password, "Serviço Remoto",
// and the Convert command.
#include "app/ConversionRun.h"
#include "app/ConvertView.h"
#include "app/Rehearsal.h"
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTreeWidget;

// A plain window, not a dialog: Enter and Escape start or close nothing; only the
// buttons (and their accelerators) do.
class frmConvert : public QWidget, public ConvertView {
    Q_OBJECT
public:
    explicit frmConvert(QWidget* parent = nullptr);

    void InsertTelvaneLog(QString& Text, qint16 InvalidFPError = 0) { run_.InsertTelvaneLog(Text, InvalidFPError); }
    ConversionRun& run() { return run_; }
    Rehearsal& rehearsal() { return rehearsal_; }
    const RehearsalReport& lastReport() const { return lastReport_; }
    // Fills the SQL boxes (a demo site opens with them filled in).
    void fill(const QString& server, const QString& login, const QString& password);

    QString sqlServerText() const override;
    QString sqlLoginText() const override;
    QString sqlPasswordText() const override;
    bool remoteService() const override;
    void setProgress(const QString& caption, int done, int total) override;
    void showAccessServer(const QString& address, const QString& port, const QString& password) override;
    void setConvertEnabled(bool enabled) override;
    bool operatorConfirms(const QString& text, const QString& title) override;
    void showSummary(const QStringList& lines) override;

public slots:
    void cmdConverter_Click();
    // The rehearsal: the run's first steps without changing anything; its findings in the list.
    void cmdVerificar_Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* addBox(const QString& name, const QString& caption, bool masked, int row);
    void showReport(const RehearsalReport& report);

    QLineEdit* txtSQLServer;
    QLineEdit* txtSQLLogin;
    QLineEdit* txtSQLPassword;
    QLineEdit* txtACServerIP;
    QLineEdit* txtACServerPort;
    QLineEdit* txtACServerPwd;
    QCheckBox* chkServicoRemoto;
    QLabel* lblConverte;
    QProgressBar* prgConverte;
    QPlainTextEdit* txtResumo;
    QLabel* lblVerificacao;
    QTreeWidget* lstVerificacao;
    QPushButton* cmdVerificar;
    QPushButton* cmdConverter;
    QPushButton* cmdFechar;
    ConversionRun run_;
    Rehearsal rehearsal_;
    RehearsalReport lastReport_;
};
