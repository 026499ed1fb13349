#include "FidreloJob.h"
#include "bio/TemplateBlock.h"
#include "platform/ado/Command.h"
#include "platform/ado/ConnectionString.h"
#include "platform/core/Variant.h"

namespace fidrelo {

namespace {

constexpr int kFieldCount = 10;

QString rowName(const Job& job, const QVariant& key, int rowNumber) {
    if (job.keyColumn.isEmpty())
        return QString("row %1").arg(rowNumber);
    return QString("%1 %2").arg(job.keyColumn, var::hasValue(key) ? key.toString() : QString("NULL"));
}

} // namespace

QString quoteName(const QString& name) { return "[" + QString(name).replace("]", "]]") + "]"; }

std::optional<Job> parseParameters(const QString& text, QString& error) {
    const QStringList f = text.split(u';');
    if (f.size() != kFieldCount) {
        error = QString("expected %1 fields separated by ';', got %2").arg(kFieldCount).arg(f.size());
        return std::nullopt;
    }
    if (!f[2].isEmpty()) {
        error = "the password must come on standard input, not in the parameters";
        return std::nullopt;
    }
    Job job{f[0], f[1], f[3], f[4], f[5], f[6], f[7], f[8], f[9]};
    const std::pair<const QString*, const char*> required[] = {
        {&job.server, "server"},
        {&job.database, "database"},
        {&job.table, "table"},
        {&job.sourceColumn, "source column"},
        {&job.destinationColumn, "destination column"},
        {&job.countColumn, "count column"},
    };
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

    QString sql = QString("SELECT %1, %2, %3").arg(quoteName(job.sourceColumn), quoteName(job.destinationColumn),
                                                   quoteName(job.countColumn));
    std::vector<ado::Parameter> params;
    if (!job.keyColumn.isEmpty()) {
        sql += ", " + quoteName(job.keyColumn);
        params.push_back({"@key", ado::adVarWChar, ado::adParamInput, std::max<qint64>(1, job.keyValue.size()), job.keyValue});
    }
    sql += " FROM " + quoteName(job.table);
    if (!job.keyColumn.isEmpty())
        sql += QString(" WHERE %1 = ?").arg(quoteName(job.keyColumn));

    // Each row is written through its own handle, so rows without a key (the configuration
    // table) and rows sharing a key each get the block of their own template.
    auto rows = ado::Recordset::fromBatch(conn, conn->session().execute(sql, params, ado::adCmdText,
                                                                        conn->CommandTimeout()),
                                          ado::adOpenKeyset, ado::adLockOptimistic);
    Outcome out;
    int rowNumber = 0;
    for (; rows->State() == ado::ObjectState::Open && !rows->Eof(); rows->MoveNext()) {
        ++rowNumber;
        const QVariant source = rows->Fields(0).Value();
        const bio::TextConversion c = bio::convertTemplateText(var::hasValue(source) ? source.toString() : QString());
        if (c.status == bio::TextConversion::Converted) {
            rows->Fields(1).setValue(c.block.bytes);
            rows->Fields(2).setValue(c.block.templateCount);
            ++out.converted;
        } else {
            rows->Fields(1).setValue(var::null());
            rows->Fields(2).setValue(0);
            if (c.status == bio::TextConversion::Refused)
                out.refusals << QString("%1: template refused: %2")
                                    .arg(rowName(job, job.keyColumn.isEmpty() ? QVariant() : rows->Fields(3).Value(),
                                                 rowNumber),
                                         c.errorText);
            else
                ++out.empty;
        }
        rows->Update();
    }
    conn->Close();
    return out;
}

} // namespace fidrelo
