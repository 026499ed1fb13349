/*
 * The conversion window, with boxes for the SQL server and the access server, a progress label and
 * bar, a summary box and a verification list. It passes itself to both run_ and rehearsal_. They
 * call back into it to read the SQL boxes and the remote-service check box, report progress, show
 * the access-server settings they find, ask the operator, and show the summary. Converter starts
 * the run; Verificar runs the rehearsal and lists its findings, with both buttons off meanwhile.
 */
#include "frmConvert.h"
#include "platform/ui/MessageService.h"
#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

// run_ and rehearsal_ are given this window before any of its widgets exist; the body creates the
// widgets next.
frmConvert::frmConvert(QWidget* parent) : QWidget(parent), run_(*this), rehearsal_(*this) {
    setObjectName("frmConvert");
    setWindowTitle(QStringLiteral("Conversão para o AccessServer Service"));
    // Created on this widget first, because addBox finds the grid through layout().
    auto* grid = new QGridLayout(this);
    txtSQLServer = addBox("txtSQLServer", QStringLiteral("Servidor SQL :"), false, 0);
    txtSQLLogin = addBox("txtSQLLogin", QStringLiteral("Login :"), false, 1);
    txtSQLPassword = addBox("txtSQLPassword", QStringLiteral("Password :"), true, 2);
    txtACServerIP = addBox("txtACServerIP", QStringLiteral("IP Access Server :"), false, 3);
    txtACServerPort = addBox("txtACServerPort", QStringLiteral("Porta :"), false, 4);
    txtACServerPwd = addBox("txtACServerPwd", QStringLiteral("Password Admin. :"), true, 5);
    // The port box starts with a fixed default text; the other boxes start empty until fill or
    // showAccessServer sets them.
    txtACServerPort->setText(QStringLiteral("7331"));

    chkServicoRemoto = new QCheckBox(QStringLiteral("Serviço Remoto"), this);
    chkServicoRemoto->setObjectName("chkServicoRemoto");
    grid->addWidget(chkServicoRemoto, 6, 1);

    lblConverte = new QLabel(this);
    lblConverte->setObjectName("lblConverte");
    grid->addWidget(lblConverte, 7, 0, 1, 2);
    prgConverte = new QProgressBar(this);
    prgConverte->setObjectName("prgConverte");
    // Starts as an empty bar, because a range of 0 to 0 would make QProgressBar show a busy
    // indicator instead.
    prgConverte->setRange(0, 1);
    prgConverte->setValue(0);
    grid->addWidget(prgConverte, 8, 0, 1, 2);
    txtResumo = new QPlainTextEdit(this);
    txtResumo->setObjectName("txtResumo");
    txtResumo->setReadOnly(true);
    // Hidden until showSummary; the verification label and list likewise stay hidden until
    // showReport.
    txtResumo->setVisible(false);
    grid->addWidget(txtResumo, 9, 0, 1, 2);

    lblVerificacao = new QLabel(this);
    lblVerificacao->setObjectName("lblVerificacao");
    lblVerificacao->setVisible(false);
    grid->addWidget(lblVerificacao, 10, 0, 1, 2);
    lstVerificacao = new QTreeWidget(this);
    lstVerificacao->setObjectName("lstVerificacao");
    lstVerificacao->setHeaderLabels(
        {QString(), QStringLiteral("Verificação"), QStringLiteral("Sujeito"), QStringLiteral("Detalhe")});
    lstVerificacao->setRootIsDecorated(false);
    lstVerificacao->setVisible(false);
    grid->addWidget(lstVerificacao, 11, 0, 1, 2);

    cmdVerificar = new QPushButton(QStringLiteral("&Verificar"), this);
    cmdVerificar->setObjectName("cmdVerificar");
    cmdConverter = new QPushButton(QStringLiteral("&Converter"), this);
    cmdConverter->setObjectName("cmdConverter");
    cmdFechar = new QPushButton(QStringLiteral("&Fechar"), this);
    cmdFechar->setObjectName("cmdFechar");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdVerificar);
    buttons->addWidget(cmdConverter);
    buttons->addWidget(cmdFechar);
    grid->addLayout(buttons, 12, 0, 1, 2);

    connect(cmdVerificar, &QPushButton::clicked, this, &frmConvert::cmdVerificar_Click);
    connect(cmdConverter, &QPushButton::clicked, this, &frmConvert::cmdConverter_Click);
    connect(cmdFechar, &QPushButton::clicked, this, &QWidget::close);
}

QLineEdit* frmConvert::addBox(const QString& name, const QString& caption, bool masked, int row) {
    auto* grid = static_cast<QGridLayout*>(layout());
    auto* label = new QLabel(caption, this);
    label->setObjectName("Label1");
    auto* box = new QLineEdit(this);
    box->setObjectName(name);
    if (masked)
        box->setEchoMode(QLineEdit::Password);
    label->setBuddy(box);
    grid->addWidget(label, row, 0);
    grid->addWidget(box, row, 1);
    // The three SQL boxes select their whole text when they get the focus.
    if (row <= 2)
        box->installEventFilter(this);
    return box;
}

bool frmConvert::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn) {
        // After the focus event is done, so a mouse click does not undo the selection.
        // It only selects: moving the focus or running events from here would let two
        // boxes hand the focus back and forth without end.
        auto* box = static_cast<QLineEdit*>(watched);
        // Tied to the box, so the call is dropped if the box is destroyed first; the focus check
        // skips the selection if the focus has already moved on.
        QTimer::singleShot(0, box, [box] {
            if (QApplication::focusWidget() == box)
                box->selectAll();
        });
    }
    // Returns the base result, so the focus event still reaches the box.
    return QWidget::eventFilter(watched, event);
}

void frmConvert::fill(const QString& server, const QString& login, const QString& password) {
    txtSQLServer->setText(server);
    txtSQLLogin->setText(login);
    txtSQLPassword->setText(password);
}

QString frmConvert::sqlServerText() const { return txtSQLServer->text(); }
QString frmConvert::sqlLoginText() const { return txtSQLLogin->text(); }
QString frmConvert::sqlPasswordText() const { return txtSQLPassword->text(); }
bool frmConvert::remoteService() const { return chkServicoRemoto->isChecked(); }

void frmConvert::setProgress(const QString& caption, int done, int total) {
    lblConverte->setText(caption);
    // For example, total 0 gives range 0 to 1 and value 0, the same empty bar the constructor
    // sets; total 5 and done 2 show 2 of 5.
    prgConverte->setRange(0, total > 0 ? total : 1);
    prgConverte->setValue(total > 0 ? done : 0);
    // repaint paints at once, so the caption and bar change even while long work in this thread
    // keeps the event loop from running.
    lblConverte->repaint();
    prgConverte->repaint();
}

void frmConvert::showAccessServer(const QString& address, const QString& port, const QString& password) {
    txtACServerIP->setText(address);
    txtACServerPort->setText(port);
    txtACServerPwd->setText(password);
}

void frmConvert::setConvertEnabled(bool enabled) {
    cmdConverter->setEnabled(enabled);
    cmdVerificar->setEnabled(enabled);
}

bool frmConvert::operatorConfirms(const QString& text, const QString& title) {
    ui::MsgBox(text, ui::vbInformation, title);
    // Always true once the message box is closed, so SwitchOver goes on to its connection check
    // instead of ending the run.
    return true;
}

void frmConvert::showSummary(const QStringList& lines) {
    txtResumo->setPlainText(lines.join('\n'));
    txtResumo->setVisible(true);
}

void frmConvert::cmdConverter_Click() { run_.Convert(); }

void frmConvert::cmdVerificar_Click() {
    // Skipped while a conversion runs, or while a rehearsal already has the buttons off.
    if (run_.running() || !cmdVerificar->isEnabled())
        return;
    // Both buttons stay off for the whole rehearsal and come back on only after its report is
    // shown.
    setConvertEnabled(false);
    lastReport_ = rehearsal_.run();
    showReport(lastReport_);
    setConvertEnabled(true);
}

void frmConvert::showReport(const RehearsalReport& report) {
    lstVerificacao->clear();
    // One row per finding, marked Falha when it fails and Aviso otherwise.
    for (const Finding& f : report.findings)
        new QTreeWidgetItem(lstVerificacao, {f.fails() ? QStringLiteral("Falha") : QStringLiteral("Aviso"), f.label(),
                                             f.subject, f.detail});
    for (int column = 0; column < lstVerificacao->columnCount(); ++column)
        lstVerificacao->resizeColumnToContents(column);
    // Counts the databases whose verdict qualifies, shown against the number of all databases
    // listed.
    int qualified = 0;
    for (const SourceVerdict& v : report.databases)
        qualified += v.qualifies ? 1 : 0;
    lblVerificacao->setText(QStringLiteral("%1 falhas, %2 avisos — %3 de %4 bases de dados qualificadas, %5 terminais, "
                                           "%6 utilizadores, %7 impressões digitais verificadas")
                                .arg(report.failures())
                                .arg(report.notes())
                                .arg(qualified)
                                .arg(report.databases.size())
                                .arg(report.terminals)
                                .arg(report.users)
                                .arg(report.employeesChecked));
    lblVerificacao->setVisible(true);
    lstVerificacao->setVisible(true);
}
