/*
 * Describes each finding kind and renders a rehearsal's report. A constant table gives each kind
 * three things: whether the run would fail on it, a stable code and a label. Finding's accessors
 * look the kind up in that table, and the report's failure count comes from the same lookups.
 * table() and toJson() lay out the same content, as fixed-width text for the terminal or as
 * indented JSON. Both take notes as the findings minus the failures, so their totals always agree.
 */
#include "RehearsalReport.h"
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

namespace {

// One row of kKinds; code is plain ASCII and label may hold accented characters, so each is
// converted with the matching decoder.
struct KindEntry {
    Finding::Kind kind;
    bool fails;
    const char* code;
    const char* label;
};

// One entry per kind: whether the run would fail on it, its name for scripts and its label.
constexpr KindEntry kKinds[] = {
    {Finding::Kind::NoReader, true, "no-reader", "Sem leitor de impressões digitais"},
    {Finding::Kind::LoginRefused, true, "login-refused", "Login SQL recusado"},
    {Finding::Kind::DatabaseRefused, true, "database-refused", "Base de dados não qualificada"},
    {Finding::Kind::InventoryFailed, true, "inventory-failed", "Inventário impossível"},
    {Finding::Kind::MissingDatabase, true, "missing-database", "Base de dados em falta"},
    {Finding::Kind::MissingEmployee, true, "missing-employee", "Empregado em falta"},
    {Finding::Kind::IdLayout, true, "id-layout", "ID fora do formato de dez caracteres"},
    {Finding::Kind::TemplateRefused, true, "template-refused", "Impressão digital recusada"},
    {Finding::Kind::NoTemplate, false, "no-template", "Sem impressão digital"},
    {Finding::Kind::DuplicateCard, true, "duplicate-card", "Cartão repetido"},
    {Finding::Kind::LongName, false, "long-name", "Nome com mais de 29 caracteres"},
    {Finding::Kind::Privilege, false, "privilege", "Privilégio diferente de 1 ou 2"},
    {Finding::Kind::TerminalRefused, true, "terminal-refused", "Terminal recusado pelo serviço"},
};

// Linear search over the thirteen rows; every Finding accessor goes through it, so a kind needs a
// row here before it is used.
const KindEntry& entryOf(Finding::Kind kind) {
    return *std::find_if(std::begin(kKinds), std::end(kKinds), [kind](const KindEntry& e) { return e.kind == kind; });
}

// leftJustified pads with spaces but never truncates, so a value wider than its column pushes the
// rest of the row right; padded("FAIL", 5) gives "FAIL ".
QString padded(const QString& text, int width) { return text.leftJustified(width, ' '); }

} // namespace

bool Finding::fails() const { return entryOf(kind).fails; }
QString Finding::code() const { return QString::fromLatin1(entryOf(kind).code); }
// fromUtf8 because the labels contain non-Latin-1-safe literals such as accented letters; code()
// can use fromLatin1 since codes are ASCII.
QString Finding::label() const { return QString::fromUtf8(entryOf(kind).label); }

// Counted on each call from the kind table, not stored, so passes() and notes() always reflect the
// current findings vector.
int RehearsalReport::failures() const {
    return static_cast<int>(
        std::count_if(findings.begin(), findings.end(), [](const Finding& f) { return f.fails(); }));
}

QStringList RehearsalReport::table() const {
    QStringList out;
    out << QStringLiteral("Databases:");
    for (const SourceVerdict& v : databases)
        out << QStringLiteral("  %1 %2").arg(padded(v.database, 24),
                                             v.qualifies ? QStringLiteral("qualifies") : "does not qualify: " + v.why);
    out << QStringLiteral("Access server (desktop application): %1 terminals, %2 users").arg(terminals).arg(users);
    out << QStringLiteral("Templates checked: %1").arg(employeesChecked);
    // The header and rows appear only when there are findings; the columns are 5, 18 and 16 wide,
    // then the free-width detail.
    if (!findings.empty()) {
        out << QString();
        out << QStringLiteral("%1 %2 %3 %4").arg(padded("", 5), padded("finding", 18), padded("subject", 16), "detail");
        for (const Finding& f : findings)
            out << QStringLiteral("%1 %2 %3 %4")
                       .arg(padded(f.fails() ? "FAIL" : "note", 5), padded(f.code(), 18), padded(f.subject, 16),
                            f.detail);
    }
    out << QString();
    // The totals line is always printed; with 3 findings of which 2 fail, it reads "3 findings: 2
    // would fail, 1 notes".
    out << QStringLiteral("%1 findings: %2 would fail, %3 notes").arg(findings.size()).arg(failures()).arg(notes());
    return out;
}

// Findings are keyed by their stable code rather than the label, so scripts reading the JSON do
// not depend on the form's language.
QByteArray RehearsalReport::toJson() const {
    QJsonArray dbs;
    for (const SourceVerdict& v : databases)
        dbs.append(QJsonObject{{"database", v.database}, {"qualifies", v.qualifies}, {"why", v.why}});
    QJsonArray list;
    for (const Finding& f : findings)
        list.append(
            QJsonObject{{"kind", f.code()}, {"fails", f.fails()}, {"subject", f.subject}, {"detail", f.detail}});
    const QJsonObject root{
        {"databases", dbs},       {"terminals", terminals}, {"users", users},  {"templatesChecked", employeesChecked},
        {"failures", failures()}, {"notes", notes()},       {"findings", list}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}
