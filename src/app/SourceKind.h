#pragma once
// The two kinds of source database, told apart by name, and the user IDs made from them.
#include <QString>
#include <optional>

struct SourceKind {
    bool ardun;            // time-attendance (true) or payroll (false)
    QString prefix;        // "ArdunPonto" / "Vantiro"
    QString kindDigit;     // "1" / "0"
    QString configTable;   // "Configura" / "rp_Configura"
    QString employeeTable; // "Empregados" / "rp_emprelponto"
    QString keyColumn;     // "Codigo" / "Empregado"

    static const SourceKind& payroll();
    static const SourceKind& timeAttendance();
    // By database name: "vantiro..." in any letter case is payroll, anything else time-attendance.
    static const SourceKind& ofDatabase(const QString& name);
    // A product's own configuration database, never a source.
    static bool isConfigurationDatabase(const QString& name);
};

// The database and employee code a user ID names. Only IDs of ten characters whose
// company part is four letters or digits name a database; others name none.
struct UserSource {
    QString database; // prefix + company
    QString company;
    QString code; // last five characters
};
std::optional<UserSource> userSource(const QString& userId, const SourceKind& kind);
