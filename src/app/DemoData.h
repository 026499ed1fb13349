#pragma once
// What a demo or benchmark site holds: the companion products' databases with their
// employees, and the terminals with their users as the access server (the simulator in
// app mode) reports them. A layout is plain data; populate() writes its databases and
// simulatorSeed() its terminals, so that tests can check one against the other.
#include "platform/ado/Connection.h"
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace demo {

inline const QString kAdminUserId = QStringLiteral("9999999999");

struct Employee {
    QString code; // 5 characters: Codigo / Empregado, the last five of the user ID
    QString name;
    QString pin;          // clear; stored enciphered in Pin
    QString rf1, rf2;     // decimal card numbers, unique across the site; "" = none
    qint16 privilege = 2; // 1 administrator, 2 user
    qint16 authType = 0;
    QString templateText; // stored template text; "" = no fingerprint (Impressao1 NULL)
};

enum class DatabaseKind {
    Payroll,        // "Vantiro" + company: RP_Configura, Empregados with rp_emprelponto
    TimeAttendance, // "ArdunPonto" + company: Configura, Empregados
    ProductConfig,  // a product's own "...config" database: no configuration table, no employees
};

struct SourceDatabase {
    QString name; // "Vantiro0001", "ArdunPonto0002", "Vantiroconfig"
    DatabaseKind kind = DatabaseKind::Payroll;
    bool hasConfigRow = true; // false: the configuration table exists but is empty
    QString ipAddr;
    quint16 port = 0;      // stored in the int column Port
    QString adminPassword; // clear; stored enciphered in NacAdminPwd
    qint16 adminAuthType = 0;
    QString adminRf1, adminRf2;
    QString adminTemplateText;
    std::vector<Employee> employees;
};

struct SeedTerminal {
    qint32 id = 0;
    QString name, description;
    QStringList userIds; // in the order the application lists them; the administrator last
};

struct SiteLayout {
    std::vector<SourceDatabase> databases;
    std::vector<SeedTerminal> terminals;
    QString adminPassword; // the access server's administrator (kAdminUserId), clear
    qint16 adminAuthType = 0;
    // Cases a demo carries on purpose; empty in a generated layout.
    QString missingUserId;    // on terminals, but no employee row in its database
    QString damagedUserId;    // an employee whose template text the library refuses (bad checksum)
    QString noTemplateUserId; // an employee with no fingerprint
    QString longNameUserId;   // an employee whose name is longer than the service's 29 characters
};

// Kind digit ("0" payroll, "1" time-attendance) + last four characters of the database name + code.
QString userId(const SourceDatabase& db, const Employee& employee);

struct EmployeeRef {
    const SourceDatabase* database = nullptr;
    const Employee* employee = nullptr;
    explicit operator bool() const { return employee != nullptr; }
};
// The employee a user ID names in the layout; empty when none (the administrator, the missing user).
EmployeeRef findEmployee(const SiteLayout& layout, const QString& userId);

// Vantiro0001 (payroll, 20 employees), ArdunPonto0002 (time-attendance, 20 employees) and
// Vantiroconfig; three terminals; the access server at 127.0.0.1:port. Always the same contents.
SiteLayout demoLayout(quint16 port, const QString& adminPassword);

// For benchmarks: `databases` source databases alternating payroll / time-attendance (companies
// 0001, 0002, ...), employees spread evenly, each on 1 to 3 of `terminals` terminals, all templates
// valid, all cards unique. The same arguments give the same layout. Raises std::invalid_argument
// for employees < 0, databases outside 1 to 9999, terminals < 1, or more than 99,999 employees in
// one database.
SiteLayout generatedLayout(int employees, int databases, int terminals, quint16 port, const QString& adminPassword,
                           quint32 seed);

// Creates the layout's databases with their tables and rows through master, an open connection
// as a sysadmin (sa) to the site's server; one transaction per database. The connection is back
// on master afterwards. Raises std::runtime_error naming the database and the server's error
// (for example 1801 when a database exists already); a database whose rows failed has none.
void populate(const ado::ConnectionPtr& master, const SiteLayout& layout);

// The JSON seed of `acserver-sim --mode app`: the administrator with its clear password and
// the terminals with their users.
QByteArray simulatorSeed(const SiteLayout& layout);
// Writes simulatorSeed to path, readable by its owner only (it holds a password).
// Raises std::runtime_error when the file cannot be written.
void writeSimulatorSeed(const QString& path, const SiteLayout& layout);

} // namespace demo
