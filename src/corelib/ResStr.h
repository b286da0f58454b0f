#pragma once

#include <QList>
#include <QString>

#include <initializer_list>

// The program's numbered texts (messages, prompts, labels), compiled in as a resource.
// Returns an empty string for a number that has no text.
QString ResStr(unsigned id);
bool HasResStr(unsigned id);
// Every number of the table, ascending.
QList<unsigned> ResStrIds();

// One argument of a printf-style text. Converts from the types the texts use.
class FmtArg {
public:
    FmtArg(const QString& s) : m_kind(Text), m_text(s) {}
    FmtArg(const char* s) : m_kind(Text), m_text(QString::fromUtf8(s)) {}
    FmtArg(QChar c) : m_kind(Char), m_num(c.unicode()) {}
    FmtArg(char c) : m_kind(Char), m_num(static_cast<unsigned char>(c)) {}
    FmtArg(int v) : m_kind(Signed), m_num(v) {}
    FmtArg(long v) : m_kind(Signed), m_num(v) {}
    FmtArg(long long v) : m_kind(Signed), m_num(v) {}
    FmtArg(unsigned v) : m_kind(Unsigned), m_num(static_cast<long long>(v)) {}
    FmtArg(unsigned long v) : m_kind(Unsigned), m_num(static_cast<long long>(v)) {}
    FmtArg(unsigned long long v) : m_kind(Unsigned), m_num(static_cast<long long>(v)) {}

    enum Kind { Text, Char, Signed, Unsigned };
    Kind kind() const { return m_kind; }
    const QString& text() const { return m_text; }
    long long number() const { return m_num; }

private:
    Kind m_kind;
    QString m_text;
    long long m_num = 0;
};

// Formats the %s %d %i %u %ld %lu %x %X %c %% forms with flags, width and precision.
// A missing argument formats as nothing (a number as 0), extra arguments are ignored,
// and a mismatched type is converted; it never reads beyond the arguments given.
// The format is always a text of the program, never a user's text.
QString FormatStr(const QString& fmt, std::initializer_list<FmtArg> args);
