// EDiv: dates and calendar names (fixed Portuguese names: stored texts and reports use them).
#include "EDiv.h"
#include <QDateTime>
#include <array>

namespace {

// UTF-8 literals, converted by nameOf with fromUtf8 so accented names such as "Março" keep their
// characters.
struct Names {
    const char* full;
    const char* brief;
};

// Index 0 is January; nameOf subtracts 1 from the 1-based month.
const std::array<Names, 12> kMonths{{{"Janeiro", "Jan"},
                                     {"Fevereiro", "Fev"},
                                     {"Março", "Mar"},
                                     {"Abril", "Abr"},
                                     {"Maio", "Mai"},
                                     {"Junho", "Jun"},
                                     {"Julho", "Jul"},
                                     {"Agosto", "Ago"},
                                     {"Setembro", "Set"},
                                     {"Outubro", "Out"},
                                     {"Novembro", "Nov"},
                                     {"Dezembro", "Dez"}}};

const std::array<Names, 7> kWeekdays{{{"Domingo", "Dom"},
                                      {"Segunda Feira", "Seg"},
                                      {"Terça Feira", "Ter"},
                                      {"Quarta Feira", "Qua"},
                                      {"Quinta Feira", "Qui"},
                                      {"Sexta Feira", "Sex"},
                                      {"Sábado", "Sáb"}}};

// For index 3 with full true the result is "Março". Index 0 or 13 gives "0 - Não Definido" or "13
// - Não Definido". Each caller passes its own suffix text.
template <std::size_t N>
QString nameOf(const std::array<Names, N>& names, qint16 index, bool full, const char* undefined) {
    if (index < 1 || std::size_t(index) > N)
        return QString::number(index) + QString::fromUtf8(undefined);
    const Names& n = names[std::size_t(index - 1)];
    return QString::fromUtf8(full ? n.full : n.brief);
}

// Only ASCII digits count, and an empty view fails, so a space or sign inside a part rejects the
// date.
bool allDigits(QStringView s) {
    for (QChar c : s)
        if (c < u'0' || c > u'9')
            return false;
    return !s.isEmpty();
}

} // namespace

QString EDiv::Meses(qint16 Index, bool Completo) { return nameOf(kMonths, Index, Completo, " - Não Definido"); }

// The range is checked here because MonthName reads the constructor's months_, not kMonths.
QString EDiv::MesesStr(qint16 Mes) {
    if (Mes < 1 || Mes > 12)
        throw EDivError(EDivError::OutOfRange, "Subscript out of range");
    return MonthName(Mes);
}

QString EDiv::Dias(qint16 Index, bool Completo) { return nameOf(kWeekdays, Index, Completo, " - Não Defenido"); }

QString EDiv::DataExtenso(const QString& DataAMD) {
    const QString d = DataAMD.trimmed();
    if (d.size() != 10)
        return {};
    // For "2024/03/05" the parts are year "2024", month "03" and day "05". The characters at
    // positions 4 and 7 are never checked, so any separator works. "2024-02-30" fails
    // QDate::isValid and gives "".
    const QStringView year = QStringView(d).left(4), month = QStringView(d).mid(5, 2), day = QStringView(d).right(2);
    // a text of the right length that is not a date gives nothing rather than an error
    if (!allDigits(year) || !allDigits(month) || !allDigits(day) ||
        !QDate(year.toInt(), month.toInt(), day.toInt()).isValid())
        return {};
    // The day keeps its leading zero: "2024-03-05" gives "05 de Março de 2024".
    return day.toString() + QStringLiteral(" de ") + Meses(qint16(month.toInt()), true) + QStringLiteral(" de ") +
           year.toString();
}

// Seconds are dropped. "14:30" gives 14 × 60 + 30 = 870, as does "2024-03-05T14:30:00" through the
// date-and-time parse. Numbers and other types give 0.
qint32 EDiv::DataToMinutes(const QVariant& mdata) {
    QTime t;
    switch (mdata.metaType().id()) {
    case QMetaType::QDateTime: t = mdata.toDateTime().time(); break;
    case QMetaType::QTime: t = mdata.toTime(); break;
    case QMetaType::QString: {
        const QString s = mdata.toString().trimmed();
        t = QTime::fromString(s, Qt::ISODate);
        if (!t.isValid())
            t = QDateTime::fromString(s, Qt::ISODate).time();
        break;
    }
    default: break;
    }
    return t.isValid() ? t.hour() * 60 + t.minute() : 0;
}
