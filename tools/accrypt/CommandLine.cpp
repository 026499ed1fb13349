/*
 * Turns accrypt's arguments into a Request, or into nullopt with a message in error. A first pass
 * sorts each word into an option, which sets a Request field right away (a key file is read at
 * that point), or a positional word. Checks on combinations come after: stored-password excludes
 * every cipher, key and file option; the encrypt or decrypt word is required; file mode needs both
 * --in and --out and no TEXT, and text mode needs exactly one TEXT. --help returns at once, with
 * no further checks.
 */
#include "CommandLine.h"
#include <QFile>

namespace accrypt {

namespace {

// The file's text without its final line break.
std::optional<QString> readKeyFile(const QString& path, QString& error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read key file %1").arg(path);
        return std::nullopt;
    }
    // Only one final line break is removed: "abc\r\n" and "abc\n" both give "abc", while "abc\n\n"
    // keeps one "\n".
    QByteArray bytes = file.readAll();
    if (bytes.endsWith('\n'))
        bytes.chop(1);
    if (bytes.endsWith('\r'))
        bytes.chop(1);
    return QString::fromUtf8(bytes);
}

} // namespace

QString usage() {
    return QStringLiteral(
        "usage:\n"
        "  accrypt --cipher gost|blowfish [--key K | --key-file F] [--hex] encrypt|decrypt TEXT\n"
        "  accrypt --cipher gost|blowfish [--key K | --key-file F] --in FILE --out FILE [--overwrite]\n"
        "          encrypt|decrypt\n"
        "  accrypt [--config FILE] stored-password encrypt|decrypt TEXT\n"
        "TEXT \"-\" reads the text from standard input. Exit codes: 0 ok, 1 operation failed,\n"
        "2 usage or bad input.\n");
}

// Repeated options other than the key keep their last value: "--cipher gost --cipher blowfish"
// selects Blowfish.
std::optional<Request> parseArguments(const QStringList& arguments, QString& error) {
    Request r;
    QStringList positional;
    bool cipherGiven = false;
    bool keyGiven = false;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        // Only words beginning with "--" are options, so "-" and "-x" are positional; after "--"
        // every word is, which lets a TEXT begin with "--".
        if (optionsEnded || !arg.startsWith(QLatin1String("--"))) {
            positional.append(arg);
            continue;
        }
        if (arg == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        // Returns at once with whatever fields are set so far; later arguments are not looked at.
        if (arg == QLatin1String("--help")) {
            r.help = true;
            return r;
        }
        if (arg == QLatin1String("--hex")) {
            r.hex = true;
            continue;
        }
        if (arg == QLatin1String("--overwrite")) {
            r.overwrite = true;
            continue;
        }
        // Every other "--" word must be one of the six options that take a value.
        const bool takesValue = arg == QLatin1String("--cipher") || arg == QLatin1String("--key") ||
                                arg == QLatin1String("--key-file") || arg == QLatin1String("--in") ||
                                arg == QLatin1String("--out") || arg == QLatin1String("--config");
        if (!takesValue) {
            error = QStringLiteral("unknown option %1").arg(arg);
            return std::nullopt;
        }
        if (i + 1 >= arguments.size()) {
            error = QStringLiteral("%1 needs a value").arg(arg);
            return std::nullopt;
        }
        // The next word is taken as the value even when it begins with "--": "--key --hex" sets
        // the key to "--hex".
        const QString value = arguments[++i];
        if (arg == QLatin1String("--cipher")) {
            if (value == QLatin1String("gost"))
                r.cipher = Cipher::Gost;
            else if (value == QLatin1String("blowfish"))
                r.cipher = Cipher::Blowfish;
            else {
                error = QStringLiteral("unknown cipher %1 (gost or blowfish)").arg(value);
                return std::nullopt;
            }
            cipherGiven = true;
        } else if (arg == QLatin1String("--key") || arg == QLatin1String("--key-file")) {
            // A second key in either form is rejected, so "--key a --key-file f" fails before f is
            // read.
            if (keyGiven) {
                error = QStringLiteral("give one key, with --key or --key-file");
                return std::nullopt;
            }
            keyGiven = true;
            if (arg == QLatin1String("--key")) {
                r.key = value;
            } else {
                // readKeyFile has already written its own message into error.
                const auto key = readKeyFile(value, error);
                if (!key)
                    return std::nullopt;
                r.key = *key;
            }
        } else if (arg == QLatin1String("--in")) {
            r.inFile = value;
        } else if (arg == QLatin1String("--out")) {
            r.outFile = value;
        } else {
            r.configFile = value;
        }
    }

    // stored-password counts only as the first positional word, and it allows --config alone among
    // the options.
    if (!positional.isEmpty() && positional.front() == QLatin1String("stored-password")) {
        if (cipherGiven || keyGiven || r.hex || !r.inFile.isEmpty() || !r.outFile.isEmpty() || r.overwrite) {
            error = QStringLiteral("stored-password takes its key from the settings and works on text only");
            return std::nullopt;
        }
        r.cipher = Cipher::StoredPassword;
        positional.removeFirst();
    } else if (!cipherGiven) {
        error = QStringLiteral("--cipher gost|blowfish is required");
        return std::nullopt;
    }

    // Both modes need encrypt or decrypt as the next positional word.
    if (positional.isEmpty()) {
        error = QStringLiteral("encrypt or decrypt is required");
        return std::nullopt;
    }
    if (positional.front() == QLatin1String("encrypt"))
        r.operation = Operation::Encrypt;
    else if (positional.front() == QLatin1String("decrypt"))
        r.operation = Operation::Decrypt;
    else {
        error = QStringLiteral("unknown command %1 (encrypt or decrypt)").arg(positional.front());
        return std::nullopt;
    }
    positional.removeFirst();

    // Either file option switches to file mode, where both are then required.
    const bool fileMode = !r.inFile.isEmpty() || !r.outFile.isEmpty();
    if (fileMode) {
        if (r.inFile.isEmpty() || r.outFile.isEmpty()) {
            error = QStringLiteral("--in and --out go together");
            return std::nullopt;
        }
        if (r.hex || !positional.isEmpty()) {
            error = QStringLiteral("files take no TEXT and no --hex");
            return std::nullopt;
        }
        return r;
    }
    // In text mode the file-only switch has nothing to act on, so it is rejected.
    if (r.overwrite) {
        error = QStringLiteral("--overwrite applies to --out only");
        return std::nullopt;
    }
    // "encrypt a b" fails here; "-" is stored as the text like any other word.
    if (positional.size() != 1) {
        error = QStringLiteral("give exactly one TEXT");
        return std::nullopt;
    }
    r.text = positional.front();
    return r;
}

} // namespace accrypt
