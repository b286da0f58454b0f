#pragma once

// Finding the search text in a file's bytes without decoding the file: the text is
// encoded once per text format and looked for with memmem, over a case-folded copy of
// the bytes (block by block) when case does not matter. The comparison is the one of
// TextMatch::Fold::Upper, so that the editor counts the same matches in the decoded text.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>
#include <cstddef>
#include <functional>
#include <stop_token>

namespace QuickFind {

class Needle {
public:
    Needle(const QString& text, bool matchCase);
    bool Empty() const { return m_units.isEmpty(); }
    bool MatchCase() const { return m_matchCase; }

private:
    friend struct Scanner;
    friend int ScanBytes(const Needle&, QByteArrayView, const std::function<bool(QString&&)>&,
                         const std::stop_token&);
    // The same bytes in UTF-8 and the 8-bit page, whichever the file turns out to be.
    bool SameIn8Bit() const { return m_ascii && (m_matchCase || m_run.size() == m_units.size()); }
    QString m_units;     // folded unless matchCase
    bool m_matchCase;
    bool m_ascii;        // every unit below 0x80
    QByteArray m_utf8;   // m_units in UTF-8 (folded when !matchCase)
    QByteArray m_le, m_be;
    QByteArray m_8bit;   // class representatives of the 8-bit page; empty: cannot occur
    // Case-insensitive UTF-8: the longest run of units that only ASCII letters fold to,
    // looked for in an ASCII-folded copy; a candidate is then checked unit by unit.
    qsizetype m_runPos = 0;
    QByteArray m_run;
    std::array<unsigned char, 256> m_rep8{};  // byte -> representative of its fold class
};

// Scans a whole file's bytes (from its start) for the needle. onMatch gets the line of
// each match as item mark-up: prefix and suffix of at most 50 characters stopping at a
// line break, everything escaped; it returns false to end the scan. Returns the text
// format found (KvFile::TextFmt), kFmtOther when the file is not text.
int ScanBytes(const Needle& needle, QByteArrayView bytes,
              const std::function<bool(QString&& line)>& onMatch, const std::stop_token& stop = {});

// Bytes folded at a time (tests make it small to put matches across block ends).
void SetScanBlockSize(std::size_t bytes);

}  // namespace QuickFind
