#pragma once
// fidrelo's work: the ten-field parameter string, and the conversion of the
// stored templates of the rows it selects into their blocks and counts.
#include <QString>
#include <QStringList>
#include <optional>

namespace fidrelo {

// server;login;password;database;table;key column;key value;source;destination;count
// The password field must stay empty: the password comes on standard input.
struct Job {
    QString server;
    QString login;
    QString database;
    QString table;
    QString keyColumn; // empty: every row of the table
    QString keyValue;  // compared as text
    QString sourceColumn;
    QString destinationColumn;
    QString countColumn;
};

// The job, or an error text saying what is wrong with the parameters.
std::optional<Job> parseParameters(const QString& text, QString& error);

// Written as SQL Server names in brackets, so a name cannot change the statement.
QString quoteName(const QString& name);

struct Outcome {
    QStringList refusals; // one line per refused template, naming the row's key
};

// Raises ado::Exception when the database cannot be reached or a statement fails.
Outcome run(const Job& job, const QString& password);

enum ExitCode { Success = 0, TemplatesRefused = 1, BadParameters = 2, DatabaseError = 3 };

} // namespace fidrelo
