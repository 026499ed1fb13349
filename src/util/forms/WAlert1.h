#pragma once
// The alert list dialog: a list of texts, "&Selecionar" and "&Cancelar". It
// never unloads itself; it hides and leaves the answer in AlertChoice() (the
// 1-based index of the chosen text, 0 when cancelled, closed or empty).
#include "platform/ui/widgets/QtListView.h"
#include <QDialog>

class QPushButton;

// The process-wide answer of the last alert list.
qint16& AlertChoice();

class WAlert1 : public QDialog {
    Q_OBJECT
public:
    explicit WAlert1(QWidget* parent = nullptr);

    ui::QtListView& List1() { return *list_; }
    QPushButton* GravarG() const { return gravar_; }
    QPushButton* CancelarG() const { return cancelar_; }

    void GravarG_Click();
    void CancelarG_Click();

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override; // Escape or the close box: as Cancelar

private:
    ui::QtListView* list_;
    QPushButton* gravar_;
    QPushButton* cancelar_;
};
