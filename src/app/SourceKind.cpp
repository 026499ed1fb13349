/*
 * Defines the two fixed kinds of source database and chooses between them by database name.
 * userSource splits a ten-character user ID into the source database's name and the employee code.
 */
#include "SourceKind.h"

const SourceKind& SourceKind::payroll() {
    static const SourceKind k{false, "Vantiro", "0", "rp_Configura", "rp_emprelponto", "Empregado"};
    return k;
}

const SourceKind& SourceKind::timeAttendance() {
    static const SourceKind k{true, "ArdunPonto", "1", "Configura", "Empregados", "Codigo"};
    return k;
}

const SourceKind& SourceKind::ofDatabase(const QString& name) {
    // A name starting with "vantiro" in any case is payroll; every other name is time attendance.
    return name.toLower().left(7) == QLatin1String("vantiro") ? payroll() : timeAttendance();
}

bool SourceKind::isConfigurationDatabase(const QString& name) {
    return name.toLower().right(6) == QLatin1String("config");
}

std::optional<UserSource> userSource(const QString& userId, const SourceKind& kind) {
    // The first character is not read: characters 1-4 name the company and the last five the
    // employee, so "01A2B00042" gives company "1A2B" and code "00042".
    if (userId.size() != 10)
        return std::nullopt;
    const QString company = userId.mid(1, 4);
    for (const QChar c : company)
        if (c.unicode() > 127 || !c.isLetterOrNumber())
            return std::nullopt;
    return UserSource{kind.prefix + company, company, userId.right(5)};
}
