#pragma once
// Salted, stretched password hashes; the simulator never keeps a password in clear.
#include <QString>

namespace sim {

QString hashPassword(const QString& password); // empty for an empty password
bool verifyPassword(const QString& password, const QString& stored);

} // namespace sim
