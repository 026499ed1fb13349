/*
 * Splits a stored-procedure script into the statements to send, and filters the procedures the
 * server lists. batches walks the script line by line and cuts at each line holding only "go".
 * procedureStatements keeps each batch from its first whole word "create" and drops batches
 * without one. createsProcedure tells whether a statement defines a procedure, while
 * isUserProcedure and procedureName clean the rows of sp_stored_procedures before they are
 * dropped.
 */
#include "ProcedureScript.h"
#include <QRegularExpression>

namespace sql {

namespace {

// Length of the line end at position at: 2 for CR LF, 1 for a lone CR or LF, and 0 past the end of
// the text, which also marks the last line.
qsizetype lineEndLength(const QString& text, qsizetype at) {
    if (at >= text.size())
        return 0;
    if (text[at] == u'\r' && at + 1 < text.size() && text[at + 1] == u'\n')
        return 2;
    return 1;
}

// Removes one trailing LF, then one trailing CR, so the line end before a "go" line (CR LF, LF or
// CR) stays out of the batch.
void chopLineEnd(QString& text) {
    if (text.endsWith(u'\n'))
        text.chop(1);
    if (text.endsWith(u'\r'))
        text.chop(1);
}

// The batches of the script, without their separator lines.
QStringList batches(const QString& script) {
    QStringList out;
    QString current;
    // Each pass takes one line [pos,end) and its line end [end,next). A "go" line closes the
    // batch; any other line is appended with its line end. For example, "a\ngo\n" gives the
    // batches "a" and "", and the empty batch is later dropped for lacking "create".
    for (qsizetype pos = 0;;) {
        qsizetype end = pos;
        while (end < script.size() && script[end] != u'\r' && script[end] != u'\n')
            ++end;
        const qsizetype next = end + lineEndLength(script, end);
        const QString line = script.mid(pos, end - pos);
        if (line.trimmed().compare(QLatin1String("go"), Qt::CaseInsensitive) == 0) {
            chopLineEnd(current);
            out << current;
            current.clear();
        } else {
            current += script.mid(pos, next - pos);
        }
        // The loop stops after the line that reaches the end of the text, so a last line without a
        // line end is still handled exactly once.
        if (end >= script.size())
            break;
        pos = next;
    }
    out << current;
    return out;
}

} // namespace

QStringList procedureStatements(const QString& script) {
    // a word, so that "recreated" in a comment does not start the statement
    static const QRegularExpression create(QStringLiteral("\\bcreate\\b"), QRegularExpression::CaseInsensitiveOption);
    QStringList statements;
    for (const QString& batch : batches(script)) {
        // For example, the batch "use db\ncreate proc p" is sent as "create proc p".
        const QRegularExpressionMatch m = create.match(batch);
        if (m.hasMatch())
            statements << batch.mid(m.capturedStart());
    }
    return statements;
}

bool createsProcedure(const QString& statement) {
    // The pattern is anchored at the start after optional blanks. "CREATE PROC p" and "create or
    // alter procedure p" match; "create table" and "create process" do not, because \b must follow
    // "proc" or "procedure".
    static const QRegularExpression proc(QStringLiteral("^\\s*create\\s+(or\\s+alter\\s+)?proc(edure)?\\b"),
                                         QRegularExpression::CaseInsensitiveOption);
    return proc.match(statement).hasMatch();
}

bool isUserProcedure(const QString& owner, const QString& name) {
    // System owners are compared ignoring case, and the sp_ and dt_ prefixes are matched in any
    // case; an empty name is never a user procedure.
    for (const char* systemOwner : {"sys", "INFORMATION_SCHEMA"})
        if (owner.compare(QLatin1String(systemOwner), Qt::CaseInsensitive) == 0)
            return false;
    for (const char* systemPrefix : {"sp_", "dt_"})
        if (name.startsWith(QLatin1String(systemPrefix), Qt::CaseInsensitive))
            return false;
    return !name.isEmpty();
}

QString procedureName(const QString& listed) {
    // Only a trailing ";digits" is removed, so "p;1" becomes "p" and "a;1b" stays unchanged.
    static const QRegularExpression group(QStringLiteral(";\\d+$"));
    QString name = listed;
    name.remove(group);
    return name;
}

} // namespace sql
