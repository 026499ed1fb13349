#pragma once
// Reading a password the way installers expect: from an environment variable,
// else from a prompt on the terminal with echo off, else one line of standard input.
#include <QString>
#include <optional>

namespace secrets {

// The value of envName when set (even empty); otherwise prompts. nullopt when
// there is neither a variable nor any input to read.
std::optional<QString> readPassword(const char* envName, const QString& prompt);

// One line of standard input without echo when it is a terminal.
std::optional<QString> promptHidden(const QString& prompt);

// The first line of a file that only its owner may read or write (a secret handed
// to a program started by a command line that must not carry it). nullopt, with
// the reason, when the file cannot be read or others may read or change it.
std::optional<QString> readPasswordFile(const QString& path, QString* why);

// Writes such a file, created readable and writable by its owner only.
bool writePasswordFile(const QString& path, const QString& password, QString* why);

// A random password of letters and digits for new sites.
QString generatePassword(int length = 16);

} // namespace secrets
