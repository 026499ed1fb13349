#pragma once
// One authentication recorded by a terminal, as the capture and the log
// query hand it over, and the keyed collection of them ("K" + LogIndex for
// the capture's buffer).
#include "KeyedCollection.h"
#include <QDateTime>
#include <QString>

namespace acserver {

class cAcServerLoginLog {
public:
    qint32 Processado = 0; // -1 (True) once delivered
    qint32 LogIndex = 0;
    qint32 TerminalID = 0;
    QString TerminalName;
    qint32 EventType = 0;
    qint32 AuthType = 0;
    qint32 SystemLogType = 0;
    qint16 FunctionKey = 0;
    QString UserID;
    QDateTime EventTime;
    // EventTime as "yyyy-MM-dd HH:mm:ss" followed by the decimal LogIndex.
    QString SortKey;
};

QString loginLogKey(qint32 logIndex); // "K12" for index 12

class cAcServerLoginLogCOL {
public:
    // Builds the record and adds it under sKey when that is not empty; a taken
    // key leaves the collection unchanged (the record is still returned).
    std::shared_ptr<cAcServerLoginLog> add(qint32 LogIndex, qint32 TerminalID, const QString& TerminalName,
                                           qint32 EventType, qint32 AuthType, qint32 SystemLogType, qint16 FunctionKey,
                                           const QString& UserID, const QDateTime& EventTime, const QString& sKey = {});
    // nullptr when there is no such record.
    std::shared_ptr<cAcServerLoginLog> Item(int position) const { return items_.find(position); }
    std::shared_ptr<cAcServerLoginLog> Item(const QString& key) const { return items_.find(key); }
    int Count() const { return items_.Count(); }
    void Remove(int position) { items_.remove(position); }
    void Remove(const QString& key) { items_.remove(key); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

    // Ascending by SortKey (character codes): an insertion sort over gaps that
    // start at Count / 2 and halve, each rounded half to even, down to 1.
    void Sort();

private:
    KeyedCollection<cAcServerLoginLog> items_;
};

// A whole number rounded half to even, as the collection's gaps are.
int roundHalfEven(double value);

} // namespace acserver
