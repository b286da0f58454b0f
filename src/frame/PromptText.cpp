/*
 * Helpers that turn file names into POSIX shell words and edit the prompt's text. QuoteWord
 * single-quotes any word that is not made of plain characters, splicing in \' for quotes and a
 * printf substitution for each byte escape. The insert and delete helpers return the new text with
 * its caret. WordBeforeCaret reads the word before the caret with shell quoting undone, and
 * CompletedWord writes the quoted replacement that PromptCompleter puts in its place.
 */
#include "frame/PromptText.h"

#include "corelib/PIDL.h"
#include "corelib/PathUtil.h"

#include <algorithm>

namespace {

// Never special to a POSIX shell anywhere in a word.
bool IsPlainAscii(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
           c == u'.' || c == u'/' || c == u',' || c == u':' || c == u'@' || c == u'%' || c == u'+' || c == u'-';
}

// The escape FileNameToEdit gives a byte that is not part of valid UTF-8.
bool IsByteEscape(const QString& s, qsizetype i) {
    const char16_t c = s.at(i).unicode();
    // A low surrogate with no high surrogate before it is a lone escape; subtracting 0xDC00 gives
    // a byte from 0x80 to 0xFF.
    return c >= 0xDC80 && c <= 0xDCFF && (i == 0 || !s.at(i - 1).isHighSurrogate());
}

bool NeedsQuotes(const QString& s) {
    if (s.isEmpty()) return true;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c.unicode() < 0x80) {
            if (!IsPlainAscii(c.unicode())) return true;
        } else if (c.isSurrogate() || !c.isLetterOrNumber()) {
            // Letters of other scripts are safe; spaces, marks and escapes are not worth
            // the doubt.
            return true;
        }
    }
    return false;
}

// The word quoted so that the shell reads exactly its text.
QString QuoteWord(const QString& word) {
    if (word.isEmpty()) return QStringLiteral("''");
    if (!NeedsQuotes(word)) return word;
    QString out;
    bool inQuotes = false;
    // open and close let a run of ordinary characters share a single pair of quotes.
    const auto open = [&] {
        if (!inQuotes) out += QLatin1Char('\'');
        inQuotes = true;
    };
    const auto close = [&] {
        if (inQuotes) out += QLatin1Char('\'');
        inQuotes = false;
    };
    for (qsizetype i = 0; i < word.size(); ++i) {
        const QChar c = word.at(i);
        if (IsByteEscape(word, i)) {
            // Outside the quotes: a command substitution that prints the byte. It ends in
            // no newline, so nothing is stripped.
            close();
            // The byte is written as three octal digits: escape U+DCE9 is byte 0xE9, 233, printed
            // as '\351'.
            out += QStringLiteral("\"$(printf '\\%1')\"").arg(c.unicode() - 0xDC00, 3, 8, QLatin1Char('0'));
        } else if (c == QLatin1Char('\'')) {
            close();
            // A quote cannot appear inside single quotes, so "it's" becomes 'it'\''s'.
            out += QStringLiteral("\\'");
        } else {
            open();
            out += c;
        }
    }
    close();
    return out;
}

}  // namespace

QString QuoteForShell(const QString& nameOrPath) {
    QString word = nameOrPath;
    // A leading '-' gets "./" so a command does not read the name as an option: "-rf" becomes
    // "./-rf".
    if (word.startsWith(QLatin1Char('-'))) word.prepend(QStringLiteral("./"));
    return QuoteWord(word);
}

QString AppendWords(const QString& text, const QStringList& words) {
    QString out = text;
    for (const QString& w : words) {
        // A space is added only between words, never at the start of an empty text or after a
        // trailing space.
        if (!out.isEmpty() && !out.endsWith(QLatin1Char(' '))) out += QLatin1Char(' ');
        out += w;
    }
    return out;
}

QStringList DroppedWords(const QList<QByteArray>& paths, const QByteArray& folder, bool asPath) {
    const PIDL here = PIDL::FromNativePath(folder);
    QStringList words;
    for (const QByteArray& path : paths) {
        const PIDL item = PIDL::FromNativePath(path);
        if (item.Size() < 2) continue;  // the root has no name; never a word of its own
        // A path directly inside the folder goes in as its bare name unless asPath asks for full
        // paths; any other path goes in whole.
        const bool name = !asPath && !folder.isEmpty() && item.Parent() == here;
        words << QuoteForShell(FileNameToEdit(name ? item.LastId() : item.NativePath()));
    }
    return words;
}

TextAndCaret InsertWordsAt(const QString& text, int pos, const QStringList& words) {
    // Spaces are added only where a neighbour is not blank. In "ls foo" at 2 the word "a" is
    // inserted as " a", giving "ls a foo" with the caret at 4, before any trailing space added.
    pos = std::clamp(pos, 0, int(text.size()));
    if (words.isEmpty()) return {text, pos};
    QString inserted = words.join(QLatin1Char(' '));
    if (pos > 0 && !text.at(pos - 1).isSpace()) inserted.prepend(QLatin1Char(' '));
    const int caret = pos + int(inserted.size());
    if (pos < text.size() && !text.at(pos).isSpace()) inserted += QLatin1Char(' ');
    QString out = text;
    out.insert(pos, inserted);
    return {out, caret};
}

TextAndCaret DeleteWordBefore(const QString& text, int caret, int selStart, int selLength) {
    // A selection lying within the text is deleted instead, and the caret goes to its start.
    if (selStart >= 0 && selLength > 0 && selStart + selLength <= text.size()) {
        QString t = text;
        t.remove(selStart, selLength);
        return {t, selStart};
    }
    caret = std::clamp(caret, 0, int(text.size()));
    // From the character before the caret: what is not a word, the word, the blanks
    // before it.
    int i = caret;
    while (i > 0 && !text.at(i - 1).isLetterOrNumber()) --i;
    while (i > 0 && text.at(i - 1).isLetterOrNumber()) --i;
    while (i > 0 && text.at(i - 1) == QLatin1Char(' ')) --i;
    // Example: "echo hi  " with the caret at 9 skips the two blanks, then "hi", then one space,
    // leaving "echo" with the caret at 4.
    QString t = text;
    t.remove(i, caret - i);
    return {t, i};
}

QString PromptShell(const QByteArray& shellVar) {
    const QString shell = QString::fromLocal8Bit(shellVar).trimmed();
    // Only an absolute $SHELL is used; an empty or relative value falls back to /bin/sh.
    return shell.startsWith(QLatin1Char('/')) ? shell : QStringLiteral("/bin/sh");
}

// The caret's word starts after the last unquoted blank or one of ;|&<>(). A quote still open at
// the caret counts: in "ls 'My Doc" the word starts at 3 and reads "My Doc". ok turns false on an
// unquoted or double-quoted $ or `, since the shell would expand it, and each new word resets it.
WordAtCaret WordBeforeCaret(const QString& text, int caret) {
    enum class In { Word, Single, Double };
    WordAtCaret w;
    w.ok = true;
    In in = In::Word;
    const int end = std::clamp(caret, 0, int(text.size()));
    const auto startWord = [&](int at) {
        w.start = at;
        w.unquoted.clear();
        w.ok = true;
    };
    for (int i = 0; i < end; ++i) {
        const QChar c = text.at(i);
        switch (in) {
            case In::Single:
                if (c == QLatin1Char('\'')) in = In::Word;
                else w.unquoted += c;
                break;
            case In::Double:
                if (c == QLatin1Char('"')) {
                    in = In::Word;
                } else if (c == QLatin1Char('\\') && i + 1 < end &&
                           QStringLiteral("$`\"\\").contains(text.at(i + 1))) {
                    w.unquoted += text.at(++i);
                } else {
                    if (c == QLatin1Char('$') || c == QLatin1Char('`')) w.ok = false;
                    w.unquoted += c;
                }
                break;
            case In::Word:
                if (c.isSpace() || QStringLiteral(";|&<>()").contains(c)) {
                    startWord(i + 1);
                } else if (c == QLatin1Char('\'')) {
                    in = In::Single;
                } else if (c == QLatin1Char('"')) {
                    in = In::Double;
                } else if (c == QLatin1Char('\\')) {
                    // A backslash right before the caret escapes nothing yet and is dropped.
                    if (i + 1 < end) w.unquoted += text.at(++i);
                } else {
                    if (c == QLatin1Char('$') || c == QLatin1Char('`')) w.ok = false;
                    w.unquoted += c;
                }
                break;
        }
    }
    return w;
}

QString CompletedWord(const QString& dir, const QString& name, bool isFolder) {
    // After "~/" a leading '-' can no longer be taken for an option.
    QString word = dir.startsWith(QLatin1String("~/")) ? QStringLiteral("~/") + QuoteWord(dir.mid(2) + name)
                                                        : QuoteForShell(dir + name);
    // The '/' stays outside the quotes: dir "~/My " and folder "Docs" give "~/'My Docs'/", with
    // "~/" left bare so the shell still expands it.
    if (isFolder) word += QLatin1Char('/');
    return word;
}
