#include "corelib/TextFile.h"

#include <cerrno>

namespace KvFile {

QString TextFmtName(int fmt) {
  switch (fmt) {
    case kFmtAnsi: return QStringLiteral("ANSI");
    case kFmtUnicode: return QStringLiteral("UNICODE");
    case kFmtUnicodeBE: return QStringLiteral("UNICODE B.E.");
    case kFmtUtf8: return QStringLiteral("UTF-8");
    case kFmtUtf8Unix: return QStringLiteral("UTF-8 (UNIX)");
    case kFmtUnix: return QStringLiteral("UNIX");
    default: return QStringLiteral("Unknown");
  }
}

bool IsKnownFmt(int fmt) { return fmt >= kFmtAnsi && fmt <= kFmtUnix; }

TextInfo WithFormat(const TextInfo& info, int fmt) {
  TextInfo out = info;
  out.fmt = fmt;
  return out;
}

TextInfo ForSave(const TextInfo& info, int defaultFmt) {
  return IsKnownFmt(info.fmt) ? info : WithFormat(info, defaultFmt);
}

ReadResult DecodeText(QByteArrayView bytes, int, QChar, const QByteArray&) {
  ReadResult r;
  r.text = QString::fromUtf8(bytes);
  r.info.fmt = kFmtUtf8Unix;
  return r;
}

ReadResult ReadText(const QString&, int, QChar, const QByteArray&) {
  ReadResult r;
  r.error = ENOSYS;
  return r;
}

Encoded EncodeText(const QString& text, const TextInfo&) { return {text.toUtf8(), false, 0}; }

bool NeedsLineEndQuestion(const TextInfo& info) { return info.lineEnd == LineEnd::Mixed; }

SaveLoss SaveLossOf(const TextInfo& info, const Encoded& encoded) {
  if (encoded.lossy) return SaveLoss::Unmappable;
  if (info.substituted) return SaveLoss::Substituted;
  return SaveLoss::None;
}

int WriteTextFile(const QString&, const QByteArray&, int, const WriteFn&) { return ENOSYS; }

QString SizeText(qint64) { return {}; }

OpenSizeCheck CheckOpenSize(qint64, bool, qint64) { return OpenSizeCheck::Open; }

QString PathStatusText(const QString& displayPath) {
  return displayPath.isEmpty() ? QStringLiteral("Untitled") : displayPath;
}

QString PositionStatusText(int, int, int, bool) { return {}; }

QString SelectionStatusText(int, int) { return {}; }

}  // namespace KvFile
