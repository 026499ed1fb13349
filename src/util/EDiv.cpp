/*
 * Gathers EDiv's helpers: running statements and reading single values over ADO, building INSERT
 * and UPDATE text from field and value arrays, padding and splitting text, waiting, focusing a
 * widget, and small conversions. sharedEDiv hands out one instance, made on first use. The
 * statement builders share renderValue, which writes each value as NULL, a bare number or quoted
 * text, and rewrites Booleans in the caller's array as -1 or 0. Most database helpers catch
 * ado::Exception and answer false or null; VerSeExiste lets errors through.
 */
#include "EDiv.h"
#include "platform/ado/Command.h"
#include "platform/core/Text.h"
#include "platform/core/Variant.h"
#include "platform/ui/EventPump.h"
#include "platform/ui/MessageService.h"
#include <QDateTime>
#include <QMetaObject>
#include <QSysInfo>
#include <cstdio>

// Index 0 is empty, so a month number from 1 to 12 indexes its name directly.
EDiv::EDiv()
    : months_{"",      "Janeiro", "Fevereiro", "Março",   "Abril",    "Maio",    "Junho",
              "Julho", "Agosto",  "Setembro",  "Outubro", "Novembro", "Dezembro"} {}

EDiv& sharedEDiv() {
    // A function-local static, made on the first call and shared by every caller after that.
    static EDiv instance;
    return instance;
}

QString EDiv::MonthName(int month) const {
    if (month < 1 || month > 12)
        return {};
    return months_[month];
}

// Returns true only when Execute finishes without an ado::Exception; the statement is sent with
// adExecuteNoRecords.
bool EDiv::RunSQL(const ado::ConnectionPtr& conn, const QString& strSQL) {
    try {
        ado::Command cmd;
        cmd.setActiveConnection(conn);
        cmd.setCommandText(strSQL);
        cmd.setCommandType(ado::adCmdText);
        cmd.Execute(nullptr, ado::adExecuteNoRecords);
        cmd.setActiveConnection(nullptr);
        return true;
    } catch (const ado::Exception&) {
        return false;
    }
}

QVariant EDiv::GetFieldValue(const ado::ConnectionPtr& connTemp, const QString& strSQL, const QString& strField) {
    // Pending UI events are processed before the query. An empty result gives a default QVariant,
    // while an ADO failure gives var::null(), so the two outcomes can be told apart.
    ui::DoEvents();
    try {
        auto rs = ado::Recordset::create();
        rs->Open(strSQL, connTemp, ado::adOpenDynamic, ado::adLockOptimistic);
        QVariant result;
        if (!IsVazio(rs))
            result = rs->Fields(strField).Value();
        rs->Close();
        return result;
    } catch (const ado::Exception&) {
        return var::null();
    }
}

// A null recordset counts as not empty. Eof and Bof both true means there are no rows, and a
// failure while asking counts as not empty.
bool EDiv::IsVazio(const ado::RecordsetPtr& rstRecordset) {
    if (!rstRecordset)
        return false;
    try {
        return rstRecordset->Eof() && rstRecordset->Bof();
    } catch (const ado::Exception&) {
        return false;
    }
}

// A null connection throws error 3709, and errors from Execute propagate to the caller.
bool EDiv::VerSeExiste(const ado::ConnectionPtr& conn, const QString& strSQL) {
    if (!conn)
        throw ado::Exception(3709, "The connection cannot be used to perform this operation.");
    auto rs = conn->Execute(strSQL);
    // A statement that returns no result set at all counts as empty.
    if (!rs || rs->State() != ado::ObjectState::Open)
        return false;
    const bool found = !IsVazio(rs);
    rs->Close();
    return found;
}

// Default replaces VAR only when var::isNull is true for it.
QVariant EDiv::IsNulo(const QVariant& VAR, const QVariant& Default) { return var::isNull(VAR) ? Default : VAR; }

namespace {

enum class Render { Quoted, Plain, Null };

// Only the listed numeric types count, so a number held as text is written quoted.
bool isNumber(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Long: return true;
    default: return false;
    }
}

// Renders one value as the statement builders write it; Booleans are first
// replaced in the caller's array, as the callers expect.
std::pair<Render, QString> renderValue(QVariant& v) {
    // The element is rewritten in place: true becomes -1 and renders as the bare text "-1".
    if (v.typeId() == QMetaType::Bool)
        v = v.toBool() ? -1 : 0;
    if (var::isEmpty(v) || var::isNull(v))
        return {Render::Null, QStringLiteral("NULL")};
    if (isNumber(v))
        return {Render::Plain, textutil::trimBlanks(v.toString())};
    if (v.typeId() == QMetaType::QDateTime)
        return {Render::Quoted, v.toDateTime().toString("yyyy-MM-dd HH:mm:ss")};
    if (v.typeId() == QMetaType::QDate)
        return {Render::Quoted, v.toDate().toString("yyyy-MM-dd")};
    return {Render::Quoted, v.toString()};
}

} // namespace

QString EDiv::InsertSQL(const QString& table, const std::vector<QString>& fields, std::vector<QVariant>& values) {
    QStringList names;
    // Element 0 of fields and of values is skipped. For example, fields {"", "A", "B"} with values
    // {x, 5, "o"} give "INSERT INTO T (A,B) VALUES (5 , 'o' )".
    for (std::size_t i = 1; i < fields.size(); ++i)
        names << fields[i];
    const QString head = "INSERT INTO " + textutil::trimBlanks(table) + " (" + names.join(',') + ") VALUES (";
    QString list;
    for (std::size_t i = 1; i < values.size(); ++i) {
        const auto [kind, text] = renderValue(values[i]);
        list += kind == Render::Quoted ? "'" + text + "' , " : text + " , ";
    }
    list.chop(2);
    return head + list + ")";
}

QString EDiv::UpdateSQL(const QString& table, const std::vector<QString>& fields, std::vector<QVariant>& values,
                        const QString& condition) {
    QString assignments;
    for (std::size_t i = 1; i < fields.size(); ++i) {
        QVariant dummy;
        // When values is shorter than fields, a default QVariant is used, so every field still
        // gets an assignment.
        QVariant& v = i < values.size() ? values[i] : dummy;
        const auto [kind, text] = renderValue(v);
        // For example, fields {"", "A"} with values {x, true} give "UPDATE T SET A=-1 " followed
        // by the condition as given.
        assignments += fields[i] + "=" + (kind == Render::Quoted ? "'" + text + "'" : text) + ",";
    }
    assignments.chop(1);
    return "UPDATE " + table + " SET " + assignments + " " + condition;
}

void EDiv::Espera(qint16 NSec) {
    if (NSec <= 0)
        return;
    ui::Clock& clock = ui::clock();
    // Kept to the second, as a date noted in text would be.
    const QDateTime start = QDateTime::fromSecsSinceEpoch(clock.now().toSecsSinceEpoch());
    // Waits until NSec whole seconds have passed, pausing 10 ms between checks; NSec of zero or
    // less returns at once.
    while (ui::secondsBetween(start, clock.now()) < NSec)
        clock.pause(10);
}

// An empty Caracter is set to "0" in the caller's variable, and only its first character is used.
// For example, "  7 " with Nchar 3 gives "007"; "12345" with Nchar 3 raises Nchar to 5 and returns
// "12345".
QString EDiv::Zerar(const QString& Texto, qint16& Nchar, QString& Caracter) {
    if (Caracter.isEmpty())
        Caracter = QStringLiteral("0");
    const QString text = textutil::trimBlanks(Texto);
    const auto length = static_cast<qint16>(text.size());
    if (length > Nchar)
        Nchar = length;
    return QString(Nchar - length, Caracter.at(0)) + text;
}

// Pads with "0", since the empty pad is filled in by the overload above.
QString EDiv::Zerar(const QString& Texto, qint16& Nchar) {
    QString pad;
    return Zerar(Texto, Nchar, pad);
}

// Events are processed before the calls and between them. The methods are invoked by name, so an
// object without them is left as it was.
void EDiv::Sel(QObject* hWnd) {
    ui::DoEvents();
    if (!hWnd)
        return;
    QMetaObject::invokeMethod(hWnd, "setFocus");
    ui::DoEvents();
    QMetaObject::invokeMethod(hWnd, "selectAll");
}

bool EDiv::GetMachineName(QVariant& rpsComputerName) {
    // An empty host name returns false and leaves rpsComputerName untouched; otherwise the name is
    // cut to 255 characters.
    const QString name = QSysInfo::machineHostName();
    if (name.isEmpty())
        return false;
    rpsComputerName = name.left(255);
    return true;
}

// pieces starts as one empty element, and blank text returns false with just that element. An
// empty piece is overwritten by the next one, so "a;b;;c" split at ";" gives "a", "b", "c", and a
// trailing delimiter adds nothing. An empty delimiter gives the whole text as one piece.
bool EDiv::FastStripString(const QString& text, const QString& delimiter, std::vector<QVariant>& pieces) {
    pieces.assign(1, QString());
    if (textutil::isBlank(text))
        return false;
    const auto lastIsEmpty = [&] { return pieces.back().toString().isEmpty(); };
    qsizetype position = 0;
    while (position < text.size()) {
        const qsizetype found = delimiter.isEmpty() ? -1 : text.indexOf(delimiter, position, Qt::CaseSensitive);
        if (!lastIsEmpty())
            pieces.emplace_back(QString());
        if (found < 0) {
            pieces.back() = text.mid(position);
            break;
        }
        pieces.back() = text.mid(position, found - position);
        position = found + delimiter.size();
    }
    return true;
}

// Both arguments are ignored, and the result is always an empty QVariant.
QVariant EDiv::Bip(qint32, qint32) {
    // A terminal bell is the only sound every Linux console has.
    std::fputc('\a', stderr);
    std::fflush(stderr);
    return {};
}

qint16 EDiv::BoolToInt(bool MValor) { return MValor ? 1 : 0; }

// Any value other than 0 or 1 shows a message and returns false.
bool EDiv::IntToBool(qint16 MValor) {
    if (MValor == 0)
        return false;
    if (MValor == 1)
        return true;
    ui::MsgBox(QStringLiteral("Esta Função só deve ser utilizada com valores de 1 e 0"), ui::vbOKOnly);
    return false;
}
