#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

// Value types keep the numbers of the Windows registry so that option files and the
// database stay readable by tools that know them.
enum class RegType : quint32 {
    None = 0,
    Sz = 1,
    ExpandSz = 2,
    Binary = 3,
    Dword = 4,
    MultiSz = 7,
    Qword = 11,
};

bool IsKnownRegType(quint32 type);

// One typed value. Only the member that belongs to the type is meaningful.
struct RegValue {
    RegType type = RegType::None;
    quint64 number = 0;  // Dword, Qword
    QString text;        // Sz, ExpandSz
    QStringList list;    // MultiSz
    QByteArray bytes;    // Binary

    static RegValue Dword(quint32 v);
    static RegValue Qword(quint64 v);
    static RegValue Sz(const QString& s);
    static RegValue ExpandSz(const QString& s);
    static RegValue MultiSz(const QStringList& l);
    static RegValue Binary(const QByteArray& b);

    bool IsValid() const { return type != RegType::None; }
    bool operator==(const RegValue& o) const;
};

// A named value as enumerated from a key.
struct RegNamedValue {
    QString name;
    RegValue value;
};
