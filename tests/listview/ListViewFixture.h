#pragma once
// A manager bound to a Qt list view offscreen, boxes recorded, and one embedded
// site with a table of rows of every kind of column, shared by a suite.
#include "listview/CListViewManager.h"
#include "platform/ado/Recordset.h"
#include "platform/ui/MessageService.h"
#include "platform/ui/widgets/QtListView.h"
#include "support/TempSite.h"
#include <QApplication>
#include <gtest/gtest.h>
#include <memory>

namespace lvtest {

inline QApplication& app() {
    static int argc = 1;
    static char name[] = "listview_tests";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: tearing Qt down during static destruction crashes.
    static auto* instance = new QApplication(argc, argv);
    return *instance;
}

inline void exec(const ado::ConnectionPtr& c, const QString& sql) { c->Execute(sql, nullptr, ado::adExecuteNoRecords); }

// Table Pessoas: NumRegisto, Nome, Valor (decimals and negatives), Nascido (date), Tipo (a code), Obs (may be Null).
struct SharedSite {
    testsupport::TempSite site;
    ado::ConnectionPtr conn;
    SharedSite() {
        site.createDatabase("Listas");
        conn = site.connect("Listas");
        exec(conn, "create table Pessoas (NumRegisto numeric(18,0) identity(1,1) not null, Nome nvarchar(40), "
                   "Valor float null, Nascido datetime null, Tipo nvarchar(2) null, Obs nvarchar(20) null)");
        const char* rows[] = {
            "'Beatriz', 10, '2001-03-15', 'B', 'x'", "'ana', -2.5, '1999-12-31', 'A', null",
            "'Carlos', 2, '2001-01-02', 'C', 'z'",   "'Duarte', 100, '1980-07-09', 'A', 'y'",
            "'Eva', null, null, null, null",
        };
        for (const char* r : rows)
            exec(conn, QString("insert into Pessoas (Nome, Valor, Nascido, Tipo, Obs) values (%1)").arg(r));
    }
};

class ListViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        app();
        shared_ = new SharedSite;
    }
    static void TearDownTestSuite() {
        delete shared_;
        shared_ = nullptr;
    }
    void SetUp() override {
        view = std::make_unique<ui::QtListView>();
        lvw = std::make_unique<CListViewManager>();
        lvw->setListView(view.get());
    }
    void TearDown() override {
        lvw.reset();
        view.reset();
    }

    ado::ConnectionPtr conn() const { return shared_->conn; }

    // The columns of Pessoas as an owner defines them; codes shown through a value list.
    void definePessoas() {
        lvw->AppendColumns("Nome", 1500, 0, 0, 0, {}, "Nome");
        lvw->AppendColumns("Valor", 900, 1, 1, 2, {}, "Valor");
        lvw->AppendColumns("Nascido", 1200, 0, 3, 0, {}, "Nascido");
        lvw->AppendColumns("Tipo", 1200, 0, 4, 0, "A:Zulu;B:Alfa;C:Mike;", "Tipo");
        lvw->AppendColumns("Obs", 900, 0, 2, 0, {}, "Obs");
    }

    // Column `column` (0 = the text) of every item, top to bottom.
    QStringList column(int col) const {
        QStringList out;
        for (int i = 1; i <= view->itemCount(); ++i)
            out << view->text(i, col);
        return out;
    }

    std::shared_ptr<ui::RecordingMessageService> boxes = std::make_shared<ui::RecordingMessageService>();
    ui::ScopedMessageService scopedBoxes{boxes};
    std::unique_ptr<ui::QtListView> view;
    std::unique_ptr<CListViewManager> lvw;

private:
    static inline SharedSite* shared_ = nullptr;
};

} // namespace lvtest
