// fidrelo: converts the stored fingerprint templates of one table into the
// access server's blocks. One argument, the ten-field parameter string; the
// SQL password, one line, on standard input.
#include "FidreloJob.h"
#include "platform/ado/Error.h"
#include <cstdio>
#include <iostream>
#include <string>

namespace {

void printError(const QString& text) { std::fprintf(stderr, "fidrelo: %s\n", text.toLocal8Bit().constData()); }

QString readPassword() {
    std::string line;
    if (!std::getline(std::cin, line))
        return {};
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return QString::fromUtf8(line);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        printError("usage: fidrelo "
                   "'server;login;;database;table;key column;key;source column;destination column;count column' "
                   "(the password on standard input)");
        return fidrelo::BadParameters;
    }
    QString error;
    const auto job = fidrelo::parseParameters(QString::fromLocal8Bit(argv[1]), error);
    if (!job) {
        printError(error);
        return fidrelo::BadParameters;
    }
    try {
        const fidrelo::Outcome out = fidrelo::run(*job, readPassword());
        for (const QString& line : out.refusals)
            printError(line);
        return out.refusals.isEmpty() ? fidrelo::Success : fidrelo::TemplatesRefused;
    } catch (const ado::Exception& e) {
        printError(QString("%1 %2").arg(e.number()).arg(e.description()));
        return fidrelo::DatabaseError;
    }
}
