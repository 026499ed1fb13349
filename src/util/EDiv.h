#pragma once
// General utilities shared by the whole program: running a statement, reading
// one value, testing a result set, waiting, padding and a few conversions.
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include <QObject>
#include <QString>
#include <QVariant>
#include <vector>

class EDiv {
public:
    EDiv();

    // Executes a statement that returns no rows; false on any failure, silently.
    bool RunSQL(const ado::ConnectionPtr& conn, const QString& strSQL);
    // The first row's value of strField; Empty for no row, Null for any failure.
    QVariant GetFieldValue(const ado::ConnectionPtr& connTemp, const QString& strSQL, const QString& strField);
    // True when the result set is at both its end and its beginning; false when unreadable.
    bool IsVazio(const ado::RecordsetPtr& rstRecordset);
    // Raises ado::Exception when the statement fails.
    bool VerSeExiste(const ado::ConnectionPtr& conn, const QString& strSQL);
    QVariant IsNulo(const QVariant& VAR, const QVariant& Default);

    // Statement builders; both arrays are read from index 1 (index 0 is ignored).
    // Booleans in values are replaced by -1 / 0 in the caller's array.
    QString InsertSQL(const QString& table, const std::vector<QString>& fields, std::vector<QVariant>& values);
    QString UpdateSQL(const QString& table, const std::vector<QString>& fields, std::vector<QVariant>& values,
                      const QString& condition);

    // Blocks for NSec whole seconds of the program's clock, without letting events run.
    void Espera(qint16 NSec);
    // Pads Texto on the left to Nchar characters with the first character of Caracter ("0" when empty);
    // Nchar grows to the text's length, Caracter becomes "0" when it was empty.
    QString Zerar(const QString& Texto, qint16& Nchar, QString& Caracter);
    QString Zerar(const QString& Texto, qint16& Nchar);
    // Gives the focus to an edit box and selects its whole text.
    void Sel(QObject* hWnd);
    bool GetMachineName(QVariant& rpsComputerName);
    // Splits text at delimiter into pieces (index 0 up); empty pieces are overwritten by the next one.
    bool FastStripString(const QString& text, const QString& delimiter, std::vector<QVariant>& pieces);
    QVariant Bip(qint32 Frequency, qint32 Duration);
    qint16 BoolToInt(bool MValor);
    bool IntToBool(qint16 MValor);

    // Month names, 1 to 12.
    QString MonthName(int month) const;

private:
    std::vector<QString> months_;
};

// The program's one shared instance, created on first use.
EDiv& sharedEDiv();
