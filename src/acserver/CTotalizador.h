#pragma once
// A code, a description, a third text and six money totals; and its keyed
// collection with a lookup by code and a column sum.
#include "KeyedCollection.h"
#include <QString>
#include <array>

namespace acserver {

// Fixed-point money with four decimal places (ten-thousandths).
class Currency {
public:
    constexpr Currency() = default;
    static constexpr Currency fromUnits(qint64 tenThousandths) { return Currency(tenThousandths); }
    static Currency fromDouble(double value);
    constexpr qint64 units() const { return units_; }
    double toDouble() const { return double(units_) / 10000.0; }
    constexpr Currency operator+(Currency o) const { return Currency(units_ + o.units_); }
    constexpr bool operator==(const Currency&) const = default;

private:
    constexpr explicit Currency(qint64 units) : units_(units) {}
    qint64 units_ = 0;
};

class CTotalizador {
public:
    QString Codigo;
    QString Descricao;
    QString Afecta;
    Currency Total1, Total2, Total3, Total4, Total5, Total6;

    // Total1 for 1 up to Total6 for 6; nullptr for any other column.
    const Currency* total(int column) const;
};

class CCTotalizador {
public:
    using Totals = std::array<Currency, 6>;

    // Adds under sKey when it is not empty (a taken key raises CollectionError).
    std::shared_ptr<CTotalizador> add(const QString& Codigo, const QString& Descricao, const QString& Afecta,
                                      const Totals& totals = {}, const QString& sKey = {});
    // A missing entry raises CollectionError.
    std::shared_ptr<CTotalizador> Item(int position) const { return items_.at(position); }
    std::shared_ptr<CTotalizador> Item(const QString& key) const { return items_.at(key); }
    int Count() const { return items_.Count(); }
    void Remove(int position) { items_.remove(position); }
    void Remove(const QString& key) { items_.remove(key); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

    // 1-based position of the first record whose trimmed Codigo equals Cod; -1 when none.
    qint16 Find(const QString& Cod) const;
    // Sum of one total column over all records; 0 for a column other than 1 to 6.
    Currency TotalVertical(qint16 Coluna) const;

private:
    KeyedCollection<CTotalizador> items_;
};

} // namespace acserver
