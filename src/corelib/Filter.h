#pragma once

#include <QString>
#include <QStringView>

#include <vector>

// Name masks: lists of wildcard patterns ('*' any run, '?' one character) separated by
// one of the separator characters, with include and exclude lists. Patterns match
// without regard to case; blanks around a pattern are dropped, and so are empty ones.
// A pattern ending in ".*" also matches the names its part before ".*" matches whole
// ("*.*" matches every name, "readme.*" matches "readme"); one ending in "." also
// matches names without an extension ("*." matches "Makefile" and ".bashrc"). A name
// never holds '/', so a pattern with one matches nothing: a mask cannot reach beyond
// the folder it is used in.
//
// The lists are compiled once; matching allocates nothing, so a panel can test every
// name of a large folder.
class Filter {
public:
    explicit Filter(const QString& include = {}, const QString& exclude = {},
                    const QString& separators = QStringLiteral(";"));

    // The texts as given (trimmed); an empty include list stands for every name, an
    // empty exclude list for none.
    void SetFilters(const QString& include, const QString& exclude);
    void GetFilters(QString* include, QString* exclude) const;
    const QString& Include() const { return m_includeText; }
    const QString& Exclude() const { return m_excludeText; }
    bool HasInclude() const { return !m_include.empty(); }
    bool HasExclude() const { return !m_exclude.empty(); }
    bool IsEmpty() const { return m_include.empty() && m_exclude.empty(); }

    // In the include list (or it is empty) and not in the exclude list.
    bool Match(QStringView name) const;
    // Whether one of the patterns of that list matches; false for an empty list.
    bool MatchesInclude(QStringView name) const { return MatchesAny(m_include, name); }
    bool MatchesExclude(QStringView name) const { return MatchesAny(m_exclude, name); }

    // One pattern against one name, both as typed.
    static bool MatchOne(QStringView pattern, QStringView name);

private:
    enum class Kind : unsigned char { Never, All, Literal, Suffix, Wild };
    struct Pattern {
        QString folded;  // case-folded pattern; for Suffix without its leading '*'
        Kind kind = Kind::Wild;
    };
    std::vector<Pattern> Compile(const QString& text) const;
    static Pattern CompileOne(QStringView pattern);
    static bool MatchesAny(const std::vector<Pattern>& list, QStringView name);
    static bool MatchPattern(const Pattern& p, QStringView name);

    QString m_separators;
    QString m_includeText;
    QString m_excludeText;
    std::vector<Pattern> m_include;
    std::vector<Pattern> m_exclude;
};
