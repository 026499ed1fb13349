/*
 * Splits the ten semicolon-separated parameter fields into a Job, then converts the stored
 * template text of each selected row into a block and a count that are written back into the same
 * row. run connects with the job's server, database and login. It selects the source, destination
 * and count columns, plus the key column when one is given, from the bracket-quoted table. It
 * walks the rows with a keyset cursor under optimistic locking and updates each row in place. Any
 * ado::Exception from the connection or the statements reaches the caller unhandled.
 */
#include "FidreloJob.h"
#include "bio/TemplateBlock.h"
#include "platform/ado/ConnectionString.h"
#include "platform/ado/Recordset.h"
#include "platform/core/Variant.h"

namespace fidrelo {

namespace {

// The parameter string must split into exactly this many fields; split does no escaping, so no
// field can hold a ';' of its own.
constexpr int kFieldCount = 10;

} // namespace

// Each ']' inside the name is doubled before the brackets are added, so "a]b" becomes "[a]]b]".
QString quoteName(const QString& name) { return "[" + QString(name).replace("]", "]]") + "]"; }

std::optional<Job> parseParameters(const QString& text, QString& error) {
    const QStringList f = text.split(u';');
    if (f.size() != kFieldCount) {
        error = QString("expected %1 fields separated by ';', got %2").arg(kFieldCount).arg(f.size());
        return std::nullopt;
    }
    // Field 2 is the password slot, and it must be empty; an empty slot still counts toward the
    // ten fields.
    if (!f[2].isEmpty()) {
        error = "the password must come on standard input, not in the parameters";
        return std::nullopt;
    }
    // f[2] is skipped, so the remaining fields fill Job's members in declaration order.
    Job job{f[0], f[1], f[3], f[4], f[5], f[6], f[7], f[8], f[9]};
    const std::pair<const QString*, const char*> required[] = {
        {&job.server, "server"},
        {&job.database, "database"},
        {&job.table, "table"},
        {&job.sourceColumn, "source column"},
        {&job.destinationColumn, "destination column"},
        {&job.countColumn, "count column"},
    };
    // Login, key column and key value may be empty. A required field that holds only whitespace
    // counts as missing.
    for (const auto& [value, name] : required)
        if (value->trimmed().isEmpty()) {
            error = QString("the %1 is missing").arg(name);
            return std::nullopt;
        }
    return job;
}

Outcome run(const Job& job, const QString& password) {
    ado::ConnectionString cs;
    cs.set("Data Source", job.server);
    cs.set("Initial Catalog", job.database);
    cs.set("User ID", job.login);
    auto conn = ado::Connection::create();
    conn->Open(cs.toString(), job.login, password);

    const bool keyed = !job.keyColumn.isEmpty();
    QString sql = QString("SELECT %1, %2, %3")
                      .arg(quoteName(job.sourceColumn), quoteName(job.destinationColumn), quoteName(job.countColumn));
    std::vector<ado::Parameter> params;
    if (keyed) {
        // %1 is used twice, so the key column is selected as field 3 and also filtered on. For
        // example: SELECT [src], [dst], [cnt], [id] FROM [t] WHERE [id] = ?
        sql += QString(", %1 FROM %2 WHERE %1 = ?").arg(quoteName(job.keyColumn), quoteName(job.table));
        // The declared size is at least 1, so an empty key value still binds with a usable size.
        params.push_back(
            {"@key", ado::adVarWChar, ado::adParamInput, std::max<qint64>(1, job.keyValue.size()), job.keyValue});
    } else {
        sql += " FROM " + quoteName(job.table);
    }

    // Each row is written through its own handle, so rows without a key (the configuration
    // table) and rows sharing a key each get the block of their own template.
    ado::BatchResult batch = conn->session().execute(sql, params, ado::adCmdText, conn->CommandTimeout());
    auto rows = ado::Recordset::fromBatch(conn, std::move(batch), ado::adOpenKeyset, ado::adLockOptimistic);
    Outcome out;
    // rowNumber starts at 1 and follows cursor order; it names a refused row only when no key
    // column is given.
    for (int rowNumber = 1; rows->State() == ado::ObjectState::Open && !rows->Eof(); rows->MoveNext(), ++rowNumber) {
        const QVariant source = rows->Fields(0).Value();
        // A null source is converted as an empty string rather than being skipped.
        const bio::TextConversion c = bio::convertTemplateText(var::hasValue(source) ? source.toString() : QString());
        const bool converted = c.status == bio::TextConversion::Converted;
        // Any status other than Converted, refused or not, leaves a null destination and a count
        // of 0.
        rows->Fields(1).setValue(converted ? QVariant(c.block.bytes) : var::null());
        rows->Fields(2).setValue(converted ? c.block.templateCount : 0);
        if (c.status == bio::TextConversion::Refused) {
            const QString row = keyed ? QString("%1 %2").arg(job.keyColumn, rows->Fields(3).Value().toString())
                                      : QString("row %1").arg(rowNumber);
            out.refusals << QString("%1: template refused: %2").arg(row, c.errorText);
        }
        // Each row is written back before the cursor moves, so a failing update aborts the job
        // with the earlier rows already saved.
        rows->Update();
    }
    conn->Close();
    return out;
}

} // namespace fidrelo
