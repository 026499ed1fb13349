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

// A random password of letters and digits for new sites.
QString generatePassword(int length = 16);

} // namespace secrets
