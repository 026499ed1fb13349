#pragma once
// What a rehearsal found: each database's verdict, what the application server
// holds, and every finding that would make the run refuse or lose something.
// Holds IDs, names and the library's and servers' texts, never a password or a template.
#include "SourcePass.h"
#include <QByteArray>
#include <QStringList>
#include <vector>

struct Finding {
    enum class Kind {
        NoReader,
        LoginRefused,
        DatabaseRefused,
        InventoryFailed,
        MissingDatabase,
        MissingEmployee,
        IdLayout,
        TemplateRefused,
        NoTemplate,
        DuplicateCard,
        LongName,
        Privilege,
        TerminalRefused,
    };
    Kind kind;
    QString subject; // a user ID, a terminal ID or a database name
    QString detail;

    // True when the run would refuse or lose something; false for what it only changes or notes.
    bool fails() const;
    // A short stable name for scripts ("template-refused").
    QString code() const;
    // The operator's label, in the form's language.
    QString label() const;
};

struct RehearsalReport {
    std::vector<SourceVerdict> databases;
    int terminals = 0;
    int users = 0; // the administrator aside
    int employeesChecked = 0;
    std::vector<Finding> findings;

    int failures() const;
    int notes() const { return static_cast<int>(findings.size()) - failures(); }
    bool passes() const { return failures() == 0; }
    // A plain-text table for the terminal.
    QStringList table() const;
    QByteArray toJson() const;
};
