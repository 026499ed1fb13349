// The terminal list display: one row per cached terminal in the host's list view.
#include "cAcServer.h"
#include "listview/CListViewManager.h"
#include "platform/acsdk/AcServerErrorText.h"
#include <array>

namespace acserver {

namespace {

// One column of the terminal list: its header caption, its width, and the field name that
// SetColumnValue uses to find it.
struct TerminalColumn {
    const char* caption;
    qint32 width; // twips; 0 keeps the column hidden but readable
    const char* field;
};

// The columns in display order. The last two have width 0, so the hardware ID and the numeric
// status ride along on every row without being shown.
constexpr std::array<TerminalColumn, 8> kTerminalColumns{{
    {"ID", 600, "ID"},
    {"Nome", 1200, "Name"},
    {"Descrição", 1200, "Description"},
    {"Estado", 1500, "NodeStatus"},
    {"IP", 2000, "IPAddress"},
    {"MacAddr", 750, "MacAddr"},
    {"HardwareID", 0, "HardwareID"},
    {"TerminalStatus", 0, "TerminalStatusCode"},
}};

} // namespace

// Rebuilds the columns from scratch and returns an empty value. Old headers are cleared, a new
// manager is bound to the list view, and every entry of kTerminalColumns is appended. It does
// nothing without a list view.
QVariant cAcServer::Terminal_CreateLvwCols() {
    if (!lvwTerminais_)
        return {};
    if (lvwTerminais_->headerCount() > 0)
        lvwTerminais_->clearHeaders();
    clsLvwTerminais_ = std::make_shared<CListViewManager>();
    clsLvwTerminais_->setListView(lvwTerminais_);
    for (const TerminalColumn& c : kTerminalColumns)
        clsLvwTerminais_->AppendColumns(QString::fromUtf8(c.caption), c.width, 0, 0, 0, {}, QString::fromUtf8(c.field));
    return {};
}

// Terminal_CreateLvwCols must have run first, or this returns false for lack of a manager. The
// rows are cleared before the reload, so a failed Terminal_LoadTerminais leaves the list empty.
bool cAcServer::Terminal_LoadTerminaisToLvw() {
    if (!lvwTerminais_ || !clsLvwTerminais_)
        return false;
    lvwTerminais_->clearItems();
    if (!Terminal_LoadTerminais())
        return false;
    CListViewManager& lvw = *clsLvwTerminais_;
    // The terminal collection counts from 1, so positions run from 1 to Count().
    for (int i = 1; i <= terminais_->Count(); ++i) {
        const auto t = terminais_->Item(i);
        lvw.AddNewItem(0);
        lvw.SetColumnValue("ID", t->ID, 0);
        lvw.SetColumnValue("Name", t->TermName, 0);
        lvw.SetColumnValue("Description", t->Description, 0);
        // The status appears twice: as text in the visible Estado column and as its raw number in
        // the hidden TerminalStatusCode column.
        lvw.SetColumnValue("NodeStatus", acsdk::TerminalStatusText(t->Status), 0);
        lvw.SetColumnValue("IpAddress", t->IpAddr, 0);
        lvw.SetColumnValue("MacAddr", t->MacAddr, 0);
        lvw.SetColumnValue("HardwareID", t->HardwareID, 0);
        lvw.SetColumnValue("TerminalStatusCode", t->Status, 0);
    }
    return true;
}

} // namespace acserver
