#pragma once
// A result set saved to a file in ADO's XML persistence form: an <xml> root holding
// an s:Schema (one s:ElementType whose s:AttributeType entries name the columns,
// rs:name giving the shown name and s:datatype dt:type the type) and an rs:data
// section whose z:row elements carry the values as attributes (an absent attribute
// is NULL). Pending changes (rs:insert, rs:update, rs:delete) are applied as the
// saved result set showed them. Any other file (the binary form included) is refused.
#include "Types.h"
#include <QByteArray>
#include <QString>

namespace ado {

class PersistedRecordset {
public:
    // The connection text that names this reader ("Provider=MSPersist;").
    static bool isPersistProvider(const QString& connectionText);

    // Raises ado::Exception (errc::PersistedFileUnreadable) for a file that cannot be
    // read, errc::PersistedFormatInvalid for a file not in the XML form.
    static ResultTable readFile(const QString& path);
    static ResultTable parse(const QByteArray& xml); // raises errc::PersistedFormatInvalid
};

} // namespace ado
