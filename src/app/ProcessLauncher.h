#pragma once
// Starting an outside program (fidrelo, the switch-over commands) and waiting
// for its end while the window keeps painting. Programs are started directly,
// never through a shell.
#include <QString>
#include <QStringList>
#include <optional>

class QObject;

// How a launched program ended: nullopt when it could not be started (the
// operator was told), else its exit code (-1 when it crashed or was not waited for).
using LaunchResult = std::optional<int>;

// Starts FileName with Params. With Wait, returns only when the program has
// ended, letting window events run meanwhile. When standardInput is given it
// is written to the program's input followed by a line end (a secret never
// goes on a command line). "Unable To open this file: " is shown, with a
// warning icon, when the program cannot be started. Without Wait the program
// is started on its own and gets no input.
LaunchResult ShellExecuteAndWait(const QString& FileName, bool Wait, QObject* owner = nullptr,
                                 const QStringList& Params = {},
                                 const std::optional<QString>& standardInput = std::nullopt);

// The launcher's own message for a program that cannot be started.
void showCannotOpen(const QString& fileName);

// A command line split into words the way a POSIX shell splits them (blanks
// separate; '...' is literal; "..." keeps blanks and honours \" \\ \$ \`; a
// backslash outside quotes takes the next character as is). No expansion of
// any kind. nullopt for an unterminated quote or a trailing backslash.
std::optional<QStringList> splitShellWords(const QString& commandLine);

// The folder of the running program, where its sibling programs lie.
QString programFolder();
