/*
 * Builds the client-side records of the server's terminals and files them in a keyed collection.
 * Keys come from terminalKey, so the cache is looked up by "K" plus the terminal ID.
 */
#include "cAcServerTerm.h"

namespace acserver {

QString terminalKey(qint32 id) { return QStringLiteral("K") + QString::number(id); }

std::shared_ptr<cAcServerTerm> cAcServerTermCOL::add(qint32 ID, const QString& TermName, const QString& Description,
                                                     qint32 Status, const QString& IpAddr, const QString& MacAddr,
                                                     qint32 HardwareID, const QString& FWVersion,
                                                     const QString& FWMinorVersion, const QString& sKey) {
    auto t = std::make_shared<cAcServerTerm>();
    t->ID = ID;
    t->TermName = TermName;
    t->Description = Description;
    t->Status = Status;
    t->IpAddr = IpAddr;
    t->MacAddr = MacAddr;
    t->HardwareID = HardwareID;
    t->FWVersion = FWVersion;
    t->FWMinorVersion = FWMinorVersion;
    // A key already in the collection makes add throw CollectionError. The cache then keeps the
    // earlier record under that key, and the record returned here belongs to no collection.
    try {
        items_.add(t, sKey);
    } catch (const CollectionError&) {
        // the terminal list reports each ID once; a repeat is left out of the cache
    }
    return t;
}

} // namespace acserver
