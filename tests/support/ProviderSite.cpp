/*
 * Gives a test one site, reached either directly through the embedded provider or through a
 * started acsqld over ODBC. The constructor sets exactly one of own_ and tds_, and connect and
 * site() choose their path by which one is set.
 */
#include "ProviderSite.h"
#include <sstream>
#include <stdexcept>

namespace testsupport {

// Test names reuse the text PrintTo writes: "Embedded" or "FreeTds".
std::string providerName(const testing::TestParamInfo<Provider>& info) {
    std::ostringstream name;
    PrintTo(info.param, &name);
    return name.str();
}

void PrintTo(Provider provider, std::ostream* os) { *os << (provider == Provider::FreeTds ? "FreeTds" : "Embedded"); }

ProviderSite::ProviderSite(Provider provider) {
    if (provider == Provider::Embedded) {
        own_ = std::make_unique<TempSite>();
        return;
    }
    tds_ = std::make_unique<SqlServerProcess>();
    QString why;
    if (!tds_->start(&why))
        throw std::runtime_error("acsqld did not start: " + why.toStdString());
}

ado::ConnectionPtr ProviderSite::connect(const QString& database) const {
    if (!tds_)
        return own_->connect(database);
    auto conn = ado::Connection::create();
    conn->setConnectionTimeout(10);
    // The password is passed separately because connectionString carries none.
    conn->Open(tds_->connectionString(database), {}, site().saPassword());
    return conn;
}

} // namespace testsupport
