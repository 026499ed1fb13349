// acsql: a small sqlcmd-style client over the project's database layer.
//   acsql -S server -U login [-d database] (-Q "text" | -i file) [-s sep] [-W] [-h -1] [-b] [-t seconds]
// Batches end at lines holding GO, or GO n to run one n times; after SET NOCOUNT ON no
// "(n rows affected)" lines are printed, as sqlcmd prints none.
// The password comes from SQLCMDPASSWORD or a prompt, never from the command line.
#include "platform/ado/Command.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/ado/embedded/Lexer.h"
#include "platform/core/Secrets.h"
#include "platform/core/Settings.h"
#include "platform/core/Variant.h"
#include "sql/CSql.h"
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QTextStream>
#include <cstdio>

namespace {

// Settings from the command line. database defaults to master and separator to one space.
// loginTimeout goes to CreateDBConnection, and queryTimeout becomes the connection's command
// timeout.
struct Options {
    QString server, login, database = "master", query, inputFile, separator = " ";
    bool trim = false, noHeaders = false, exitOnError = false;
    int queryTimeout = 0, loginTimeout = 8;
};

// out and err send UTF-8 text unchanged, with no newline added; every caller supplies its own
// "\n".
void out(const QString& s) { std::fputs(s.toUtf8().constData(), stdout); }
void err(const QString& s) { std::fputs(s.toUtf8().constData(), stderr); }

// The reason, when one is given, is printed before the usage text. The returned 2 is main's exit
// code for bad arguments and for a missing password.
int usage(const QString& why) {
    if (!why.isEmpty())
        err("acsql: " + why + "\n");
    err("usage: acsql -S server -U login [-d database] (-Q \"text\" | -i file) [-s sep] [-W] [-h -1] [-b] "
        "[-t seconds] [-l seconds] [--config file]\n"
        "       the password comes from SQLCMDPASSWORD or a prompt\n");
    return 2;
}

// Null and empty variants print as NULL. Byte arrays print as uppercase hex, so bytes 0x0a 0xff
// give "0x0AFF". Date-times keep milliseconds, bools print as 1 or 0, and every other type uses
// toString.
QString render(const QVariant& v) {
    if (var::isNull(v) || var::isEmpty(v))
        return QStringLiteral("NULL");
    switch (v.typeId()) {
    case QMetaType::QByteArray: return "0x" + QString::fromLatin1(v.toByteArray().toHex().toUpper());
    case QMetaType::QDateTime: return v.toDateTime().toString("yyyy-MM-dd HH:mm:ss.zzz");
    case QMetaType::Bool: return v.toBool() ? "1" : "0";
    default: return v.toString();
    }
}

// Every row is read into memory before anything is printed, because a column's width depends on
// all of its cells.
void printResult(ado::Recordset& rs, const Options& o, bool noCount) {
    std::vector<QString> headers;
    for (int i = 0; i < rs.FieldCount(); ++i)
        headers.push_back(rs.Fields(i).Name());
    std::vector<std::vector<QString>> rows;
    while (!rs.Eof()) {
        std::vector<QString> row;
        for (int i = 0; i < rs.FieldCount(); ++i)
            row.push_back(render(rs.Fields(i).Value()));
        rows.push_back(std::move(row));
        rs.MoveNext();
    }
    // With -W every width stays 0 and no padding is applied. Otherwise a width is the longest of
    // the header (unless -h -1) and the cells: header "id" with cells "7" and "1234" gives 4.
    std::vector<qsizetype> widths(headers.size(), 0);
    if (!o.trim) {
        for (std::size_t i = 0; i < headers.size(); ++i) {
            widths[i] = o.noHeaders ? 0 : headers[i].size();
            for (const auto& r : rows)
                widths[i] = std::max(widths[i], r[i].size());
        }
    }
    // Cells are joined by the separator. They are padded to their widths unless -W is given, in
    // which case trailing spaces are chopped instead, including any that end the last cell's
    // value.
    const auto line = [&](const std::vector<QString>& cells) {
        QString text;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (i)
                text += o.separator;
            text += o.trim ? cells[i] : cells[i].leftJustified(widths[i]);
        }
        if (o.trim)
            while (text.endsWith(' '))
                text.chop(1);
        out(text + "\n");
    };
    if (!o.noHeaders) {
        line(headers);
        std::vector<QString> dashes;
        for (std::size_t i = 0; i < headers.size(); ++i)
            dashes.push_back(QString(std::max<qsizetype>(o.trim ? headers[i].size() : widths[i], 1), '-'));
        line(dashes);
    }
    for (const auto& r : rows)
        line(r);
    // The count line needs headers shown and NOCOUNT off; it also prints "(0 rows affected)" for
    // an empty result.
    if (!o.noHeaders && !noCount)
        out(QStringLiteral("\n(%1 rows affected)\n").arg(rows.size()));
}

// Errors 18456 and 4060 are reported at level 14 and every other number at 16. State and line are
// always printed as 1.
void printError(const ado::Exception& e, const Options& o) {
    const int level = e.number() == 18456 || e.number() == 4060 ? 14 : 16;
    err(QStringLiteral("Msg %1, Level %2, State 1, Server %3, Line 1\n%4\n")
            .arg(e.number())
            .arg(level)
            .arg(o.server, e.description()));
}

// One batch of a script and how many times GO asked for it.
struct ScriptBatch {
    QString text;
    // Taken from "GO n"; it is 1 for a bare GO and for text after the last GO.
    int repeat = 1;
};

// Splits a script into batches at lines holding only GO, or GO n to run the batch n times.
std::vector<ScriptBatch> batches(const QString& script) {
    std::vector<ScriptBatch> parts;
    QString current;
    // GO matches in any case, with surrounding whitespace allowed. "go 3" sets repeat to 3, while
    // "GO x" does not match and stays in the batch text.
    static const QRegularExpression go(QStringLiteral("^\\s*go(?:\\s+(\\d+))?\\s*$"),
                                       QRegularExpression::CaseInsensitiveOption);
    for (const QString& l : script.split('\n')) {
        const auto m = go.match(l);
        if (m.hasMatch()) {
            // A GO with only whitespace before it adds nothing, so its count is lost. A count too
            // large for int makes toInt return 0, and that batch then runs zero times.
            if (!current.trimmed().isEmpty())
                parts.push_back({current, m.captured(1).isEmpty() ? 1 : m.captured(1).toInt()});
            current.clear();
        } else {
            current += l + '\n';
        }
    }
    // Text after the last GO, or a script with no GO at all, becomes one final batch run once.
    if (!current.trimmed().isEmpty())
        parts.push_back({current, 1});
    return parts;
}

// SET NOCOUNT as the batch leaves it, read from its tokens so that strings and
// comments do not count; the server then sends no counts, and sqlcmd prints none.
bool noCountAfter(const QString& batch, bool noCount) {
    std::vector<ado::embedded::Token> tokens;
    try {
        tokens = ado::embedded::tokenize(batch);
    } catch (const ado::Exception&) {
        return noCount; // the server reports the broken batch
    }
    // Every SET NOCOUNT ON/OFF in the batch is applied in order and the last one wins. A SET
    // NOCOUNT followed by anything else keeps the incoming value.
    for (std::size_t i = 0; i + 2 < tokens.size(); ++i)
        if (tokens[i].isWord("SET") && tokens[i + 1].isWord("NOCOUNT"))
            noCount = tokens[i + 2].isWord("ON") ? true : tokens[i + 2].isWord("OFF") ? false : noCount;
    return noCount;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    Options o;
    for (int i = 1; i < args.size(); ++i) {
        const QString a = args[i];
        // next consumes the following argument. When there is none it returns false, the branch
        // fails, and control reaches the "unknown or incomplete option" usage.
        const auto next = [&](QString& into) {
            if (i + 1 >= args.size())
                return false;
            into = args[++i];
            return true;
        };
        QString v;
        // These branches are empty because next already stored the value while testing the
        // condition.
        if (a == "-S" && next(o.server)) {
        } else if (a == "-U" && next(o.login)) {
        } else if (a == "-d" && next(o.database)) {
        } else if (a == "-Q" && next(o.query)) {
        } else if (a == "-i" && next(o.inputFile)) {
        } else if (a == "-s" && next(o.separator)) {
        } else if (a == "-W") {
            o.trim = true;
        } else if (a == "-h" && next(v)) {
            // Any -h value other than -1 turns headers back on.
            o.noHeaders = v.toInt() == -1;
        } else if (a == "-b") {
            o.exitOnError = true;
        } else if (a == "-t" && next(v)) {
            o.queryTimeout = v.toInt();
        } else if (a == "-l" && next(v)) {
            o.loginTimeout = v.toInt();
        } else if (a == "--config" && next(v)) {
            settings::setConfigFile(v);
        } else if (a == "-P") {
            return usage("-P is refused: a password on the command line can be read by other users; "
                         "use SQLCMDPASSWORD or the prompt");
        } else {
            return usage("unknown or incomplete option " + a);
        }
    }
    if (o.server.isEmpty() || o.login.isEmpty())
        return usage("-S and -U are required");
    // Comparing the two emptiness tests rejects both having neither option and having both.
    if (o.query.isEmpty() == o.inputFile.isEmpty())
        return usage("give exactly one of -Q and -i");

    QString script = o.query;
    if (!o.inputFile.isEmpty()) {
        QFile f(o.inputFile);
        if (!f.open(QIODevice::ReadOnly)) {
            err("acsql: cannot read " + o.inputFile + ": " + f.errorString() + "\n");
            return 1;
        }
        script = QString::fromUtf8(f.readAll());
    }
    // The password is read only after the arguments and the script have passed their checks, so a
    // bad command line never prompts.
    const auto password = secrets::readPassword("SQLCMDPASSWORD", "Password: ");
    if (!password)
        return usage("no password: set SQLCMDPASSWORD or type it at the prompt");

    auto conn = ado::Connection::create();
    qint32 code = 0;
    QString text;
    // On failure CreateDBConnection leaves its number and text in code and text, which are printed
    // through the same format as server errors.
    if (!CSql().CreateDBConnection(conn, o.server, o.database, o.login, *password, o.loginTimeout, code, text, 1)) {
        printError(ado::Exception(code, text), o);
        return 1;
    }
    conn->setCommandTimeout(o.queryTimeout);
    bool failed = false;
    // noCount starts off and carries from batch to batch, as the setting would persist in the
    // session.
    bool noCount = false;
    for (const ScriptBatch& batch : batches(script)) {
        // The setting is worked out once before a batch runs, so it governs the count lines for
        // all of that batch's results and all of its repeats.
        noCount = noCountAfter(batch.text, noCount);
        for (int run = 0; run < batch.repeat; ++run) {
            try {
                qint64 affected = -1;
                // affected stays -1 unless Execute reports a count.
                auto rs = conn->Execute(batch.text, &affected);
                bool printed = false;
                // A statement's error between two result sets is printed where it came, and the
                // batch's later results still follow, as the server sent them.
                while (rs && rs->State() == ado::ObjectState::Open) {
                    // When headers are shown, consecutive result sets are separated by a blank
                    // line.
                    if (printed && !o.noHeaders)
                        out("\n");
                    printResult(*rs, o, noCount);
                    printed = true;
                    // NextRecordset is retried after each error so that the results after the
                    // failing statement still arrive. Under -b the first such error ends the
                    // program with 1.
                    for (;;) {
                        try {
                            rs = rs->NextRecordset();
                            break;
                        } catch (const ado::Exception& e) {
                            printError(e, o);
                            failed = true;
                            if (o.exitOnError)
                                return 1;
                        }
                    }
                }
                // The count from Execute is printed only when the batch returned no result set to
                // print.
                if (!printed && affected >= 0 && !o.noHeaders && !noCount)
                    out(QStringLiteral("\n(%1 rows affected)\n").arg(affected));
                // PRINT and low-severity RAISERROR texts, after the batch's results.
                for (const ado::Error& message : conn->Errors())
                    out(message.description + "\n");
            } catch (const ado::Exception& e) {
                printError(e, o);
                failed = true;
                if (o.exitOnError)
                    return 1;
            }
        }
    }
    // Under -b every error has already returned 1, so the program reaches this line only after a
    // run without errors or without -b.
    return failed && o.exitOnError ? 1 : 0;
}
