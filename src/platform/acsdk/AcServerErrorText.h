#pragma once
// The operator's texts for the access server's numbers: SDK error codes and
// terminal status codes. Fixed tables; nothing here talks to the server.
#include <QString>

namespace acsdk {

// "<code in upper-case hexadecimal> - <message>"; a code that is not in the
// table (0 included) gets "Erro não Especificado [?]".
QString AcServerErrorText(qint32 code);

// The status text, or an empty string for a status that is not in the table.
QString TerminalStatusText(qint32 status);

// How many error codes the table holds.
int errorTextCount();

} // namespace acsdk
