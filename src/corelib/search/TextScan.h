#pragma once

// Finding the search text in a file's bytes without decoding the file: the text is
// encoded once per text format; two of its bytes, the rarest in ordinary text, are
// looked for 16 places at a time (each as the set of bytes that fold alike when case
// does not matter) and every place where both stand is checked in full. The comparison
// is the one of TextMatch::Fold::Upper, so that the editor counts the same matches in
// the decoded text.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>
#include <cstddef>
#include <functional>
#include <stop_token>
#include <vector>

namespace QuickFind {

// One byte of the encoded text to look for first: its offset and the bytes that may
// stand there (count 0: too many to be worth looking for).
struct Probe {
    std::size_t offset = 0;
    int count = 0;
    std::array<unsigned char, 4> bytes{};
};
// The two bytes looked for in one encoding of the text (both the same for one byte).
struct Probes {
    Probe a, b;
    bool Usable() const { return a.count > 0 && b.count > 0; }
};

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
    QByteArray m_8bit;   // class representatives of the 8-bit page; empty: cannot occur
    // Case-insensitive UTF-8: the longest run of units that only ASCII letters fold to,
    // looked for in an ASCII-folded copy; a candidate is then checked unit by unit.
    qsizetype m_runPos = 0;
    QByteArray m_run;
    std::array<unsigned char, 256> m_rep8{};  // byte -> representative of its fold class
    // Bytes looked for first: in m_utf8 (case kept) or m_run (case ignored), in
    // m_units as UTF-16 LE and BE, in m_8bit.
    Probes m_probe8, m_probeLe, m_probeBe, m_probe8bit;
};

// The two rarest usable places of a text of sets of bytes (sets[i]: the bytes that may
// stand at i; more than 4 cannot be used). wide: a UTF-16 text whose odd (big: even)
// offsets are high bytes, where 0 is the commonest byte of all.
enum class Wide { No, Le, Be };
Probes PickProbes(const std::vector<std::vector<unsigned char>>& sets, Wide wide = Wide::No);

// Scans a whole file's bytes (from its start) for the needle. onMatch gets the line of
// each match as item mark-up: prefix and suffix of at most 50 characters stopping at a
// line break, everything escaped; it returns false to end the scan. Returns the text
// format found (KvFile::TextFmt), kFmtOther when the file is not text; kFmtUtf8 for a
// file that reads the same as UTF-8 and in the 8-bit page as far as the search looked.
int ScanBytes(const Needle& needle, QByteArrayView bytes,
              const std::function<bool(QString&& line)>& onMatch, const std::stop_token& stop = {});

// Bytes folded at a time (tests make it small to put matches across block ends).
void SetScanBlockSize(std::size_t bytes);

}  // namespace QuickFind
