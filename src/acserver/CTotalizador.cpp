/*
 * Keeps money as exact fixed-point ten-thousandths in a qint64 and lets a keyed collection of
 * records be searched by code and summed by column. add stores six totals in a new record under an
 * optional key, Find walks the records in insertion order, and TotalVertical adds one column
 * across all of them.
 */
#include "CTotalizador.h"
#include "platform/core/Text.h"
#include <cmath>

namespace acserver {

// Rounds to the nearest ten-thousandth, halves away from zero: 1.23456 becomes 12346 units and
// -0.00005 becomes -1.
Currency Currency::fromDouble(double value) { return Currency(qint64(std::llround(value * 10000.0))); }

const Currency* CTotalizador::total(int column) const {
    switch (column) {
    case 1: return &Total1;
    case 2: return &Total2;
    case 3: return &Total3;
    case 4: return &Total4;
    case 5: return &Total5;
    case 6: return &Total6;
    default: return nullptr;
    }
}

std::shared_ptr<CTotalizador> CCTotalizador::add(const QString& Codigo, const QString& Descricao, const QString& Afecta,
                                                 const Totals& totals, const QString& sKey) {
    auto r = std::make_shared<CTotalizador>();
    r->Codigo = Codigo;
    r->Descricao = Descricao;
    r->Afecta = Afecta;
    r->Total1 = totals[0];
    r->Total2 = totals[1];
    r->Total3 = totals[2];
    r->Total4 = totals[3];
    r->Total5 = totals[4];
    r->Total6 = totals[5];
    items_.add(r, sKey);
    return r;
}

// Only the stored Codigo is trimmed; Cod is compared exactly as given.
qint16 CCTotalizador::Find(const QString& Cod) const {
    qint16 position = 1;
    for (const auto& r : items_) {
        if (textutil::trimBlanks(r->Codigo) == Cod)
            return position;
        ++position;
    }
    return -1;
}

// Currency addition is integer addition of units, so the sum picks up no rounding along the way.
Currency CCTotalizador::TotalVertical(qint16 Coluna) const {
    Currency sum;
    for (const auto& r : items_)
        if (const Currency* t = r->total(Coluna))
            sum = sum + *t;
    return sum;
}

} // namespace acserver
