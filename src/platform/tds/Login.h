#pragma once
// The two messages that open a connection: PRELOGIN and LOGIN7.
#include "Wire.h"
#include <QByteArray>
#include <QString>
#include <optional>

namespace tds {

enum class Encryption : std::uint8_t { Off = 0, On = 1, NotSupported = 2, Required = 3 };

struct Prelogin {
    std::uint32_t version = 0; // client's or server's product version, big-endian on the wire
    std::uint16_t subBuild = 0;
    Encryption encryption = Encryption::NotSupported;
    bool hasEncryption = false;
    bool mars = false;

    static Prelogin parse(const QByteArray& payload);
    // The server's answer: version, encryption, instance (empty = default), thread id, MARS off.
    QByteArray encode() const;
};

struct Login7 {
    std::uint32_t tdsVersion = 0;
    std::uint32_t packetSize = 0;
    bool integratedSecurity = false;
    bool readOnlyIntent = false;
    QString hostName;
    QString userName;
    QString password;
    QString appName;
    QString serverName;
    QString library;
    QString language;
    QString database;

    static Login7 parse(const QByteArray& payload);
};

// The LOGIN7 password is stored nibble-swapped and XORed with 0xA5, byte by byte.
QByteArray obfuscatePassword(const QString& password);
QString deobfuscatePassword(const QByteArray& bytes);

} // namespace tds
