#pragma once
// The three kinds of "no value" that callers tell apart: Empty (never set),
// Null (the database's NULL or a trapped failure) and a real value.
// Empty is an invalid QVariant; Null is a QVariant holding std::nullptr_t.
#include <QVariant>

namespace var {

inline QVariant null() { return QVariant::fromValue(nullptr); }
inline bool isEmpty(const QVariant& v) { return !v.isValid(); }
inline bool isNull(const QVariant& v) { return v.isValid() && v.typeId() == QMetaType::Nullptr; }
inline bool hasValue(const QVariant& v) { return v.isValid() && !isNull(v); }

} // namespace var
