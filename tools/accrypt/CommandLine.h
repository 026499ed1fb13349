#pragma once
// What accrypt was asked to do, read from its arguments.
#include <QString>
#include <QStringList>
#include <optional>

namespace accrypt {

enum class Cipher { Gost, Blowfish, StoredPassword };
enum class Operation { Encrypt, Decrypt };

struct Request {
    Cipher cipher = Cipher::Gost;
    Operation operation = Operation::Encrypt;
    QString key; // from --key or --key-file; empty: the cipher's unkeyed state
    bool hex = false;
    QString text;   // "-" reads standard input
    QString inFile; // file mode when set
    QString outFile;
    bool overwrite = false;
    QString configFile;
    bool help = false;
};

// The request, or nullopt with `error` saying what is wrong with the arguments.
// `arguments` excludes the program name.
std::optional<Request> parseArguments(const QStringList& arguments, QString& error);

QString usage();

} // namespace accrypt
