#pragma once
// One terminal of the access server as the client caches it, and the
// collection of them (keyed "K" followed by the terminal ID).
#include "KeyedCollection.h"
#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace acserver {

class cAcServerTerm {
public:
    qint32 ID = 0;
    QString TermName;
    QString Description;
    qint32 Status = 0;
    QString IpAddr;
    QString MacAddr; // 12 upper-case hexadecimal digits
    qint32 HardwareID = 0;
    QString FWVersion;
    QString FWMinorVersion;
    QByteArray ImgNotice; // the notice picture as encoded image bytes; empty when cleared
    QDateTime DateEvent;
};

QString terminalKey(qint32 id); // "K7" for terminal 7

class cAcServerTermCOL {
public:
    // Adds under sKey when it is not empty; a failure (a taken key) is
    // swallowed and the record is still returned.
    std::shared_ptr<cAcServerTerm> add(qint32 ID, const QString& TermName, const QString& Description, qint32 Status,
                                       const QString& IpAddr, const QString& MacAddr, qint32 HardwareID,
                                       const QString& FWVersion, const QString& FWMinorVersion,
                                       const QString& sKey = {});
    // nullptr when there is no such record.
    std::shared_ptr<cAcServerTerm> Item(int position) const { return items_.find(position); }
    std::shared_ptr<cAcServerTerm> Item(const QString& key) const { return items_.find(key); }
    int Count() const { return items_.Count(); }
    void Remove(int position) { items_.remove(position); }
    void Remove(const QString& key) { items_.remove(key); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    KeyedCollection<cAcServerTerm> items_;
};

} // namespace acserver
