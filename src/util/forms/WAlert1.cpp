/*
 * Builds the modal alert list and records the operator's answer in AlertChoice(). Selecionar, a
 * double-click on an item and Enter in the list all reach GravarG_Click, which stores the selected
 * 1-based index, or 0 for an empty list. Cancelar, Escape and the close box reach CancelarG_Click,
 * which stores 0.
 */
#include "WAlert1.h"
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>

// A function-local static, made on the first call and shared by every WAlert1 in the process; it
// holds only the latest answer.
qint16& AlertChoice() {
    static qint16 choice = 0;
    return choice;
}

WAlert1::WAlert1(QWidget* parent) : QDialog(parent) {
    setObjectName("WAlert1");
    setModal(true);
    auto* tree = new QTreeWidget(this);
    tree->setObjectName("List1");
    tree->setHeaderHidden(true);
    list_ = new ui::QtListView(tree);
    list_->addHeader(QString(), 4000, 0);
    tree->header()->setStretchLastSection(true);
    gravar_ = new QPushButton(QStringLiteral("&Selecionar"), this);
    gravar_->setObjectName("GravarG");
    cancelar_ = new QPushButton(QStringLiteral("&Cancelar"), this);
    cancelar_->setObjectName("CancelarG");
    // Enter belongs to the list alone: a default button would confirm a second time.
    for (QPushButton* b : {gravar_, cancelar_}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    connect(gravar_, &QPushButton::clicked, this, &WAlert1::GravarG_Click);
    connect(cancelar_, &QPushButton::clicked, this, &WAlert1::CancelarG_Click);
    connect(tree, &QTreeWidget::itemDoubleClicked, this, [this] { GravarG_Click(); });
    connect(list_, &ui::ListViewControl::keyPressed, this, [this](int& keyAscii) {
        if (keyAscii != 13)
            return;
        // The key is zeroed through the reference before confirming, so the caller sees it as
        // already handled.
        keyAscii = 0;
        GravarG_Click();
    });
}

void WAlert1::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The first item is numbered 1, matching the 1-based answer that GravarG_Click stores.
    if (list_->itemCount() > 0)
        list_->setSelectedItem(1);
    list_->widget()->setFocus();
}

void WAlert1::GravarG_Click() {
    if (!isVisible())
        return; // hidden already: one confirmation per showing
    AlertChoice() = static_cast<qint16>(list_->itemCount() > 0 ? list_->selectedItem() : 0);
    hide();
    done(QDialog::Accepted);
}

void WAlert1::CancelarG_Click() {
    AlertChoice() = 0;
    hide();
    done(QDialog::Rejected);
}

void WAlert1::reject() { CancelarG_Click(); }
