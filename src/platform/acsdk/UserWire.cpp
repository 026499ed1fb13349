/*
 * Converts a user record to and from fifteen wire values in UserFields order. Both directions must
 * keep that order because the reader checks only types, not names. Dates travel as ISO text, and
 * fingerprint data travels as Null or bytes.
 */
#include "UserWire.h"
#include "platform/core/Variant.h"

namespace acsdk {

namespace {
// An invalid or null date becomes empty text, which userFromWire turns back into a null QDate.
QString dateText(const QDate& d) { return d.isValid() ? d.toString(Qt::ISODate) : QString(); }
} // namespace

std::vector<wire::Value> userToWire(const UserFields& u) {
    wire::Value finger = wire::Null{};
    // Only a FingerData that holds a value is sent as bytes; otherwise Null marks that there are
    // no templates.
    if (var::hasValue(u.FingerData))
        finger = u.FingerData.toByteArray();
    return {u.UserID,
            u.UserName,
            u.UserFlagA,
            u.UserTextA,
            u.Privilege,
            u.AuthType,
            dateText(u.StartDate),
            dateText(u.EndDate),
            u.CardNumber,
            u.UserFlagB,
            u.TemplateCount,
            u.UserKey,
            u.UserTextB,
            u.Password,
            finger};
}

bool userFromWire(const std::vector<wire::Value>& values, UserFields& out, std::size_t start) {
    wire::Args a(values, start);
    out.UserID = a.text();
    out.UserName = a.text();
    out.UserFlagA = a.int32();
    out.UserTextA = a.text();
    out.Privilege = a.int32();
    out.AuthType = a.int32();
    const QString startText = a.text();
    const QString endText = a.text();
    // Non-empty text that is not a valid ISO date gives an invalid QDate without failing the
    // parse.
    out.StartDate = startText.isEmpty() ? QDate() : QDate::fromString(startText, Qt::ISODate);
    out.EndDate = endText.isEmpty() ? QDate() : QDate::fromString(endText, Qt::ISODate);
    out.CardNumber = a.text();
    out.UserFlagB = a.int32();
    out.TemplateCount = a.int32();
    out.UserKey = a.text();
    out.UserTextB = a.text();
    out.Password = a.text();
    // The last value may be Null or bytes. Checking isNullNext first lets both pass, while any
    // other type makes bytes() clear ok().
    if (a.isNullNext()) {
        a.skip();
        out.FingerData = var::null();
    } else {
        out.FingerData = a.bytes();
    }
    // Fields already read stay in out even when this returns false, so callers must reset out
    // themselves.
    return a.ok();
}

} // namespace acsdk
