/*
 * Builds sample site layouts and writes them out. demoLayout gives one fixed site with named edge
 * cases, and generatedLayout gives a seeded random site of any size. populate creates every source
 * database of a layout on SQL Server with its tables and rows, and simulatorSeed and
 * writeSimulatorSeed turn the layout's terminals and administrator into JSON. User IDs join the
 * database kind, the four-digit end of the database name and the employee code. The same IDs tie
 * employees to the terminals that list them.
 */
#include "DemoData.h"
#include "crypto/StoredPassword.h"
#include "platform/ado/Command.h"
#include "platform/ado/Error.h"
#include "platform/core/Variant.h"
#include "platform/nbio/Generator.h"
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <random>
#include <stdexcept>

namespace demo {

namespace {

// Card numbers: the administrator's far above the employees' so that no layout size can collide.
const QString kAdminRf1 = QStringLiteral("90001");
const QString kAdminRf2 = QStringLiteral("90002");
// Small enough that both parts of a card (first * 2^24 + second) stay a plain decimal number.
constexpr qint64 kFirstEmployeeCard = 100001;

// Pads to five digits, e.g. 17 gives "00017". The result is both the employee code and the tail of
// every user ID.
QString code5(int n) { return QStringLiteral("%1").arg(n, 5, 10, QChar(u'0')); }
// Pads to four digits, e.g. 2 gives "0002", so every source database name ends in exactly the four
// digits that userId takes with right(4).
QString company4(int n) { return QStringLiteral("%1").arg(n, 4, 10, QChar(u'0')); }

// Payroll databases are named Vantiro plus four digits, the others ArdunPonto plus four. All point
// at the local address and the given port and share the administrator's password, auth type and
// cards.
SourceDatabase sourceDatabase(DatabaseKind kind, int company, quint16 port, const QString& adminPassword,
                              qint16 adminAuthType) {
    SourceDatabase db;
    db.kind = kind;
    db.name =
        (kind == DatabaseKind::Payroll ? QStringLiteral("Vantiro") : QStringLiteral("ArdunPonto")) + company4(company);
    db.ipAddr = QStringLiteral("127.0.0.1");
    db.port = port;
    db.adminPassword = adminPassword;
    db.adminAuthType = adminAuthType;
    db.adminRf1 = kAdminRf1;
    db.adminRf2 = kAdminRf2;
    // One administrator for the whole server: every database carries the same template.
    db.adminTemplateText = nbio::generateTemplateText(2, 9999);
    return db;
}

// A valid text whose checksum no longer matches its data, so that import refuses it.
QString withBadChecksum(const QString& text) {
    // '0' becomes '1' and any other last character becomes '0', so the text always differs in
    // exactly one place. Empty text is not handled.
    QString damaged = text;
    const qsizetype last = damaged.size() - 1;
    damaged[last] = damaged[last] == u'0' ? u'1' : u'0';
    return damaged;
}

} // namespace

// The ID is 0 for payroll or 1 otherwise, then the name's last four digits, then the code.
// Employee 00003 of ArdunPonto0002 gives "1000200003".
QString userId(const SourceDatabase& db, const Employee& employee) {
    return (db.kind == DatabaseKind::Payroll ? QStringLiteral("0") : QStringLiteral("1")) + db.name.right(4) +
           employee.code;
}

// Product-config databases are skipped. With no match the result is a default EmployeeRef;
// otherwise its pointers point into layout, which must outlive it.
EmployeeRef findEmployee(const SiteLayout& layout, const QString& id) {
    for (const SourceDatabase& db : layout.databases) {
        if (db.kind == DatabaseKind::ProductConfig)
            continue;
        for (const Employee& e : db.employees)
            if (userId(db, e) == id)
                return {&db, &e};
    }
    return {};
}

// ---- the demo

SiteLayout demoLayout(quint16 port, const QString& adminPassword) {
    SiteLayout site;
    site.adminPassword = adminPassword;
    site.adminAuthType = 0;

    // Accents, apostrophes and one name over the service's 29 characters (code 00017).
    static const char16_t* payrollNames[] = {u"João Silva",
                                             u"Maria da Conceição Santos",
                                             u"António Gonçalves",
                                             u"Ana Rita D'Almeida",
                                             u"José Manuel Ferreira",
                                             u"Inês Carvalho",
                                             u"Luís Miguel Sá",
                                             u"Sofia Gonçalves Pereira",
                                             u"Rui D'Oliveira",
                                             u"Beatriz Conceição Lopes",
                                             u"Tiago Araújo",
                                             u"Catarina Simões",
                                             u"Gonçalo Magalhães",
                                             u"Margarida Assunção",
                                             u"Nuno Brandão",
                                             u"Francisca Lourenço",
                                             u"Maria Leonor de Albuquerque e Vasconcelos Sottomayor",
                                             u"Duarte Falcão",
                                             u"Mariana Gaspar",
                                             u"Vítor Hugo Antunes"};
    static const char16_t* timeNames[] = {
        u"Joana Fonseca",    u"Pedro Gonçalves", u"Conceição Ribeiro", u"Sebastião Pinto",  u"Marta D'Ávila",
        u"Ricardo Esteves",  u"Helena Mourão",   u"André Guimarães",   u"Patrícia Frazão",  u"Bruno Salgueiro",
        u"Cláudia Patrício", u"Fábio Gouveia",   u"Raquel Brás",       u"Hélder Conceição", u"Lúcia Calçada",
        u"Sérgio Leitão",    u"Teresa Branco",   u"Diogo Teixeira",    u"Filipa Quintão",   u"Jorge O'Neill"};

    // One card counter serves both databases, so payroll starts at 100001 and time attendance
    // continues where payroll stopped.
    qint64 card = kFirstEmployeeCard;
    auto fill = [&](SourceDatabase& db, const char16_t* const* names, int count, int dbNo) {
        for (int i = 1; i <= count; ++i) {
            Employee e;
            e.code = code5(i);
            e.name = QString::fromUtf16(names[i - 1]);
            // The PIN is (i * 7919 + dbNo * 131) mod 10000 in four digits. Payroll employee 1
            // gives 7919 + 131 = "8050", and time-attendance employee 1 gives "8181".
            e.pin = QStringLiteral("%1").arg((i * 7919 + dbNo * 131) % 10000, 4, 10, QChar(u'0'));
            e.rf1 = QString::number(card++);
            // Employees 4, 8, 12, 16 and 20 take a second card from the same counter. Payroll
            // employee 4 gets 100004 and 100005, so employee 5 starts at 100006.
            if (i % 4 == 0) // a second card for some
                e.rf2 = QString::number(card++);
            e.privilege = 2;
            // The auth type cycles 1, 2, 0 from employee 1 on.
            e.authType = static_cast<qint16>(i % 3);
            // The first argument cycles through 1 to 4 with i + dbNo. The second differs for every
            // employee, e.g. 2003 for time-attendance employee 3.
            e.templateText = nbio::generateTemplateText(1 + (i + dbNo) % 4, static_cast<quint32>(dbNo * 1000 + i));
            db.employees.push_back(std::move(e));
        }
    };

    SourceDatabase payroll = sourceDatabase(DatabaseKind::Payroll, 1, port, adminPassword, site.adminAuthType);
    fill(payroll, payrollNames, 20, 1);
    // Indices count from 0, so employees[0] is code 00001 and employees[4] below is 00005; these
    // two are the privilege-1 users.
    payroll.employees[0].privilege = 1;
    payroll.employees[14].templateText.clear(); // 00015 uses a card only
    SourceDatabase timeAtt = sourceDatabase(DatabaseKind::TimeAttendance, 2, port, adminPassword, site.adminAuthType);
    fill(timeAtt, timeNames, 20, 2);
    timeAtt.employees[4].privilege = 1;
    timeAtt.employees[10].templateText = withBadChecksum(timeAtt.employees[10].templateText); // 00011

    // employees[16] is code 00017, the name over 29 characters; [14] is 00015 and [10] is 00011.
    site.longNameUserId = userId(payroll, payroll.employees[16]);
    site.noTemplateUserId = userId(payroll, payroll.employees[14]);
    site.damagedUserId = userId(timeAtt, timeAtt.employees[10]);
    // Reads as 0, 0001, 99999: a payroll user of Vantiro0001 whose code no employee has.
    site.missingUserId = QStringLiteral("0000199999");

    SeedTerminal entrance{1, QStringLiteral("Entrada"), QStringLiteral("Porta principal"), {}};
    SeedTerminal store{2, QStringLiteral("Armazém"), QStringLiteral("Portão do armazém"), {}};
    SeedTerminal office{3, QStringLiteral("Escritório"), QStringLiteral("Escritório do 1.º andar"), {}};
    for (const Employee& e : payroll.employees)
        entrance.userIds << userId(payroll, e);
    for (const Employee& e : timeAtt.employees)
        store.userIds << userId(timeAtt, e);
    // Some users on two terminals, and the missing one twice: the run looks it up again each time.
    entrance.userIds.insert(5, site.missingUserId);
    // The office gets payroll employees 00003, 00008 and 00013, the missing ID, then
    // time-attendance employees 00004, 00010 and 00017.
    for (int i : {2, 7, 12})
        office.userIds << userId(payroll, payroll.employees[static_cast<std::size_t>(i)]);
    office.userIds << site.missingUserId;
    for (int i : {3, 9, 16})
        office.userIds << userId(timeAtt, timeAtt.employees[static_cast<std::size_t>(i)]);
    // The administrator goes last on every terminal, and each terminal is copied into the site
    // only after that.
    for (SeedTerminal* t : {&entrance, &store, &office}) {
        t->userIds << kAdminUserId;
        site.terminals.push_back(*t);
    }

    // It has no employees and no administrator data; insertRows writes only its two Parametros
    // rows.
    SourceDatabase productConfig;
    productConfig.name = QStringLiteral("Vantiroconfig");
    productConfig.kind = DatabaseKind::ProductConfig;
    productConfig.hasConfigRow = false;

    // Databases are created in this order: payroll, product config, time attendance.
    site.databases.push_back(std::move(payroll));
    site.databases.push_back(std::move(productConfig));
    site.databases.push_back(std::move(timeAtt));
    return site;
}

// ---- generated layouts

SiteLayout generatedLayout(int employees, int databases, int terminals, quint16 port, const QString& adminPassword,
                           quint32 seed) {
    if (employees < 0)
        throw std::invalid_argument("the number of employees cannot be negative");
    if (databases < 1 || databases > 9999)
        throw std::invalid_argument("the number of databases must be 1 to 9999");
    if (terminals < 1)
        throw std::invalid_argument("there must be at least one terminal");
    // The busiest database holds the employee count divided by the database count, rounded up.
    // 200000 employees in 2 databases gives 100000 and is refused.
    if ((employees + databases - 1) / databases > 99999)
        throw std::invalid_argument("more than 99999 employees in one database do not fit a 5-digit code");

    static const char16_t* firstNames[] = {u"João",      u"Maria",     u"António", u"Ana",     u"José",   u"Inês",
                                           u"Luís",      u"Sofia",     u"Rui",     u"Beatriz", u"Tiago",  u"Catarina",
                                           u"Gonçalo",   u"Margarida", u"Nuno",    u"Joana",   u"Pedro",  u"Conceição",
                                           u"Sebastião", u"Marta",     u"Hélder",  u"Lúcia",   u"Sérgio", u"Filipa"};
    static const char16_t* surnames[] = {
        u"Silva",      u"Santos", u"Gonçalves", u"D'Almeida", u"Ferreira",  u"Carvalho", u"Sá",        u"Pereira",
        u"D'Oliveira", u"Lopes",  u"Araújo",    u"Simões",    u"Magalhães", u"Assunção", u"Brandão",   u"Lourenço",
        u"Falcão",     u"Gaspar", u"Antunes",   u"Fonseca",   u"Ribeiro",   u"Mourão",   u"Guimarães", u"O'Neill"};
    constexpr quint32 nFirst = std::size(firstNames);
    constexpr quint32 nSur = std::size(surnames);

    // mt19937's raw output is fixed by the standard; the distributions are not, so none is used.
    std::mt19937 rng(seed);
    // Every value comes from rng() % n in a fixed order, so a seed gives the same site on every
    // platform. Adding or moving a draw changes every value after it.
    SiteLayout site;
    site.adminPassword = adminPassword;
    site.adminAuthType = 0;
    // Names pad the number to two digits ("Terminal 01"); descriptions do not ("Porta 1").
    for (int t = 1; t <= terminals; ++t)
        site.terminals.push_back(
            {t, QStringLiteral("Terminal %1").arg(t, 2, 10, QChar(u'0')), QStringLiteral("Porta %1").arg(t), {}});

    // Caps each employee at three terminals, or fewer when fewer exist, so the loop below can
    // always find k distinct ones.
    const quint32 perTerminalMax = static_cast<quint32>(std::min(3, terminals));
    qint64 card = kFirstEmployeeCard;
    for (int d = 0; d < databases; ++d) {
        // Databases alternate payroll and time attendance, numbered from 1, so names end in 0001,
        // 0002 and so on.
        SourceDatabase db = sourceDatabase(d % 2 == 0 ? DatabaseKind::Payroll : DatabaseKind::TimeAttendance, d + 1,
                                           port, adminPassword, site.adminAuthType);
        // The remainder goes to the first databases: 10 employees in 3 databases gives 4, 3 and 3.
        const int count = employees / databases + (d < employees % databases ? 1 : 0);
        for (int i = 1; i <= count; ++i) {
            Employee e;
            e.code = code5(i);
            const QString first = QString::fromUtf16(firstNames[rng() % nFirst]);
            const QString s1 = QString::fromUtf16(surnames[rng() % nSur]);
            const QString s2 = QString::fromUtf16(surnames[rng() % nSur]);
            e.name = first + u' ' + s1 + u' ' + s2;
            // Over the 29-character limit, the first surname is dropped.
            if (e.name.size() > 29)
                e.name = first + u' ' + s2;
            e.pin = QStringLiteral("%1").arg(rng() % 10000, 4, 10, QChar(u'0'));
            e.rf1 = QString::number(card++);
            if (rng() % 4 == 0)
                e.rf2 = QString::number(card++);
            // About one draw in forty makes privilege 1, and the rest are 2.
            e.privilege = rng() % 40 == 0 ? 1 : 2;
            e.authType = static_cast<qint16>(rng() % 3);
            e.templateText = nbio::generateTemplateText(1 + static_cast<int>(rng() % 4), rng());

            // 1 to 3 distinct terminals.
            const quint32 k = 1 + rng() % perTerminalMax;
            std::vector<int> chosen;
            // Draws until k distinct terminal indices are found. Sorting them puts each ID into
            // its terminals in ascending order.
            while (chosen.size() < k) {
                const int t = static_cast<int>(rng() % static_cast<quint32>(terminals));
                if (std::find(chosen.begin(), chosen.end(), t) == chosen.end())
                    chosen.push_back(t);
            }
            std::sort(chosen.begin(), chosen.end());
            const QString id = userId(db, e);
            for (int t : chosen)
                site.terminals[static_cast<std::size_t>(t)].userIds << id;
            db.employees.push_back(std::move(e));
        }
        site.databases.push_back(std::move(db));
    }
    // The administrator is appended after all employees, so it ends every terminal's list.
    for (SeedTerminal& t : site.terminals)
        t.userIds << kAdminUserId;
    return site;
}

// ---- writing a layout

namespace {

// Empty text becomes a database NULL, e.g. the cleared template of employee 00015 lands as NULL in
// Impressao1.
QVariant textOrNull(const QString& s) { return s.isEmpty() ? var::null() : QVariant(s); }

class Writer {
public:
    explicit Writer(ado::ConnectionPtr conn) : conn_(std::move(conn)) {}

    void exec(const QString& statement) { conn_->Execute(statement, nullptr, ado::adExecuteNoRecords); }

    // One parameterised statement, so no value can change what it does.
    void insert(const QString& statement, const std::vector<QVariant>& values) {
        ado::Command cmd;
        cmd.setActiveConnection(conn_);
        cmd.setCommandText(statement);
        // Each parameter's type follows its QVariant. A short becomes adSmallInt and an int
        // adInteger, which is why port is cast to int. Anything else is sent as adVarWChar.
        for (const QVariant& v : values)
            cmd.appendParameter(cmd.CreateParameter({},
                                                    v.typeId() == QMetaType::Short ? ado::adSmallInt
                                                    : v.typeId() == QMetaType::Int ? ado::adInteger
                                                                                   : ado::adVarWChar,
                                                    ado::adParamInput, 0, v));
        cmd.Execute(nullptr, ado::adExecuteNoRecords);
    }

private:
    ado::ConnectionPtr conn_;
};

QString bracketed(const QString& name) {
    // Doubles every closing bracket inside the name, e.g. a]b becomes [a]]b].
    return u'[' + QString(name).replace(QStringLiteral("]"), QStringLiteral("]]")) + u']';
}

// Both kinds of configuration table share these columns.
const QString kConfigColumns = QStringLiteral(
    "(IpAddr varchar(50) null, Port int null, NacAdminPwd varchar(255) null, NacAdminTipoAut smallint null, "
    "NacAdminRf1 varchar(20) null, NacAdminRf2 varchar(20) null, NacAdminFir text null)");
const QString kTimeColumns =
    QStringLiteral("NacPrevilege smallint null, Pin varchar(255) null, Impressao1 text null, NacRf1 varchar(20) null, "
                   "NacRf2 varchar(20) null, NacTipoAut smallint null");

// Payroll keeps the time fields in rp_emprelponto, keyed by employee code, while time attendance
// keeps them in Empregados itself.
void createTables(Writer& w, const SourceDatabase& db) {
    switch (db.kind) {
    case DatabaseKind::Payroll:
        w.exec("Create Table RP_Configura " + kConfigColumns);
        w.exec("Create Table Empregados (Codigo varchar(5) not null, Nome varchar(100) null, "
               "Constraint PK_Empregados Primary Key (Codigo))");
        w.exec("Create Table rp_emprelponto (Empregado varchar(5) not null, " + kTimeColumns +
               ", Constraint PK_rp_emprelponto Primary Key (Empregado))");
        break;
    case DatabaseKind::TimeAttendance:
        w.exec("Create Table Configura " + kConfigColumns);
        w.exec("Create Table Empregados (Codigo varchar(5) not null, Nome varchar(100) null, " + kTimeColumns +
               ", Constraint PK_Empregados Primary Key (Codigo))");
        break;
    case DatabaseKind::ProductConfig:
        w.exec("Create Table Parametros (Nome varchar(50) not null, Valor varchar(255) null, "
               "Constraint PK_Parametros Primary Key (Nome))");
        break;
    }
}

void insertRows(Writer& w, const SourceDatabase& db) {
    if (db.kind == DatabaseKind::ProductConfig) {
        w.insert("Insert Into Parametros (Nome, Valor) Values (?, ?)",
                 {QStringLiteral("Versao"), QStringLiteral("7.2")});
        w.insert("Insert Into Parametros (Nome, Valor) Values (?, ?)",
                 {QStringLiteral("Idioma"), QStringLiteral("pt-PT")});
        return;
    }
    const bool payroll = db.kind == DatabaseKind::Payroll;
    // The payroll row goes to RP_Configura and the other to Configura. The administrator password,
    // like each PIN below, goes through EncryptStoredPassword.
    if (db.hasConfigRow)
        w.insert(QStringLiteral("Insert Into %1 (IpAddr, Port, NacAdminPwd, NacAdminTipoAut, NacAdminRf1, NacAdminRf2, "
                                "NacAdminFir) Values (?, ?, ?, ?, ?, ?, ?)")
                     .arg(payroll ? "RP_Configura" : "Configura"),
                 {db.ipAddr, static_cast<int>(db.port), EncryptStoredPassword(db.adminPassword),
                  QVariant::fromValue(db.adminAuthType), db.adminRf1, db.adminRf2, textOrNull(db.adminTemplateText)});
    for (const Employee& e : db.employees) {
        // These six values follow the column order of kTimeColumns; only the leading key columns
        // differ between the two kinds.
        const std::vector<QVariant> time{
            QVariant::fromValue(e.privilege), EncryptStoredPassword(e.pin), textOrNull(e.templateText), e.rf1, e.rf2,
            QVariant::fromValue(e.authType)};
        if (payroll) {
            w.insert("Insert Into Empregados (Codigo, Nome) Values (?, ?)", {e.code, e.name});
            std::vector<QVariant> values{e.code};
            values.insert(values.end(), time.begin(), time.end());
            w.insert("Insert Into rp_emprelponto (Empregado, NacPrevilege, Pin, Impressao1, NacRf1, NacRf2, "
                     "NacTipoAut) Values (?, ?, ?, ?, ?, ?, ?)",
                     values);
        } else {
            std::vector<QVariant> values{e.code, e.name};
            values.insert(values.end(), time.begin(), time.end());
            w.insert("Insert Into Empregados (Codigo, Nome, NacPrevilege, Pin, Impressao1, NacRf1, NacRf2, "
                     "NacTipoAut) Values (?, ?, ?, ?, ?, ?, ?, ?)",
                     values);
        }
    }
}

// The message reads like "Vantiro0001: Use failed: <number> - <text>".
std::runtime_error failure(const QString& database, const QString& step, const ado::Exception& e) {
    return std::runtime_error(QStringLiteral("%1: %2 failed: %3 - %4")
                                  .arg(database, step)
                                  .arg(e.number())
                                  .arg(e.description())
                                  .toStdString());
}

} // namespace

void populate(const ado::ConnectionPtr& master, const SiteLayout& layout) {
    if (!master || master->State() != ado::ObjectState::Open)
        throw std::runtime_error("populate needs an open connection to master");
    Writer w(master);
    for (const SourceDatabase& db : layout.databases) {
        if (db.name.isEmpty())
            throw std::runtime_error("a database of the layout has no name");
        // step is set before each stage, so the error names the stage that failed.
        QString step = QStringLiteral("Create Database");
        bool inTransaction = false;
        try {
            w.exec("Create Database " + bracketed(db.name));
            step = QStringLiteral("Use");
            w.exec("Use " + bracketed(db.name));
            step = QStringLiteral("creating the tables");
            createTables(w, db);
            step = QStringLiteral("inserting the rows");
            // One transaction per database: all its rows or none, and one commit instead of thousands.
            master->BeginTrans();
            // The transaction is begun on master, but after Use it covers the rows of the database
            // being filled.
            inTransaction = true;
            insertRows(w, db);
            master->CommitTrans();
            inTransaction = false;
            w.exec("Use master");
        } catch (const ado::Exception& e) {
            // Rolls back only a transaction that was begun, then switches back to master. A
            // failure here is dropped, so the original error is the one thrown.
            try {
                if (inTransaction)
                    master->RollbackTrans();
                w.exec("Use master");
            } catch (const ado::Exception&) {
                // The first failure is the one worth reporting.
            }
            // The first failure ends populate. Databases already created, including this one if
            // its Create succeeded, are left in place.
            throw failure(db.name, step, e);
        }
    }
}

// The JSON holds an admin object with its id, password and authType, and one entry per terminal
// with its id, name, description and users, indented.
QByteArray simulatorSeed(const SiteLayout& layout) {
    QJsonArray terminals;
    for (const SeedTerminal& t : layout.terminals)
        terminals.append(QJsonObject{{"id", t.id},
                                     {"name", t.name},
                                     {"description", t.description},
                                     {"users", QJsonArray::fromStringList(t.userIds)}});
    const QJsonObject admin{
        {"id", kAdminUserId}, {"password", layout.adminPassword}, {"authType", layout.adminAuthType}};
    return QJsonDocument(QJsonObject{{"admin", admin}, {"terminals", terminals}}).toJson(QJsonDocument::Indented);
}

void writeSimulatorSeed(const QString& path, const SiteLayout& layout) {
    // Created owner-only, never readable by others even for a moment.
    const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    QFile file(path);
    const QByteArray json = simulatorSeed(layout);
    // Qt applies the permissions given to open only when it creates the file, so setPermissions
    // also covers a file that already existed. A short write or a failed flush throws too, with
    // the file's error string.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate, ownerOnly) || !file.setPermissions(ownerOnly) ||
        file.write(json) != json.size() || !file.flush())
        throw std::runtime_error(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()).toStdString());
}

} // namespace demo
