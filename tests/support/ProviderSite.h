#pragma once
// A temporary embedded site reached through one provider: the embedded provider
// itself, or ODBC + FreeTDS through an acsqld serving it. Tests written once run
// against both with INSTANTIATE_TEST_SUITE_P(Providers, Suite, kBothProviders, providerName).
#include "SqlServerProcess.h"
#include "TempSite.h"
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace testsupport {

enum class Provider { Embedded, FreeTds };

inline const auto kBothProviders = testing::Values(Provider::Embedded, Provider::FreeTds);
std::string providerName(const testing::TestParamInfo<Provider>& info);
void PrintTo(Provider provider, std::ostream* os);

class ProviderSite {
public:
    // Makes the site and, for FreeTds, starts acsqld on it; raises std::runtime_error with the reason.
    explicit ProviderSite(Provider provider);

    const TempSite& site() const { return tds_ ? tds_->site() : *own_; }
    bool throughTds() const { return tds_ != nullptr; }
    // The server name a connection string gives: "embedded:DIR" or "127.0.0.1,PORT".
    QString server() const { return tds_ ? tds_->serverName() : site().server(); }
    // A new session as sa on database through the provider; raises ado::Exception.
    ado::ConnectionPtr connect(const QString& database = "master") const;

private:
    std::unique_ptr<TempSite> own_;
    std::unique_ptr<SqlServerProcess> tds_;
};

} // namespace testsupport
