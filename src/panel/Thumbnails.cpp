#include "panel/Thumbnails.h"

#include "corelib/Executor.h"
#include "platform/UniqueFd.h"

#include <QBuffer>
#include <QColorSpace>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QMimeDatabase>
#include <QSet>
#include <QStandardPaths>
#include <QThreadPool>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <list>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 kMaxFileSize = qint64(256) << 20;
constexpr int kWorkers = 2;
// How long closing waits for a thumbnail being made before leaving its worker behind
// (a file on a hung mount).
constexpr int kCloseWaitMs = 2000;
const QByteArray kSoftware = QByteArrayLiteral("Veltrane");

QByteArray Md5Hex(const QByteArray& uri) {
    return QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex();
}

// The characters a file URI's path keeps as they are. It is the set other thumbnailers
// on the desktop use; with any other set the same file gets another key and the shared
// cache is not shared.
bool KeptInUri(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return c != 0 && std::strchr("-_.!~*'():@&=+$,/", c) != nullptr;
}

QSize FitSize(QSize size, int pixels) {
    QSize fit = size.scaled(pixels, pixels, Qt::KeepAspectRatio);
    // A very long, thin image still gets a line of pixels.
    return fit.expandedTo(QSize(1, 1));
}

// Creates the missing folders of dir, private to the user.
bool MakePrivateDirs(const QString& dir) {
    const QByteArray path = QFile::encodeName(dir);
    for (qsizetype at = path.indexOf('/', 1);; at = path.indexOf('/', at + 1)) {
        const QByteArray part = at < 0 ? path : path.left(at);
        if (!part.isEmpty() && ::mkdir(part.constData(), 0700) != 0 && errno != EEXIST)
            return false;
        if (at < 0) break;
    }
    struct stat st;
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Writes data to a temporary file beside file and renames it into place, so that no
// reader ever sees a part of it. mkstemp makes it 0600.
bool WriteAtomically(const QString& file, const QByteArray& data) {
    const QString dir = file.left(file.lastIndexOf(QLatin1Char('/')));
    if (dir.isEmpty() || !MakePrivateDirs(dir)) return false;
    const QByteArray target = QFile::encodeName(file);
    QByteArray temp = target + ".XXXXXX";
    UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (!fd.valid()) return false;
    bool ok = true;
    for (qsizetype done = 0; ok && done < data.size();) {
        const ssize_t n = ::write(fd.get(), data.constData() + done, size_t(data.size() - done));
        if (n > 0)
            done += n;
        else if (n < 0 && errno == EINTR)
            continue;
        else
            ok = false;
    }
    ok = fd.Close() == 0 && ok;
    if (ok && ::rename(temp.constData(), target.constData()) == 0) return true;
    ::unlink(temp.constData());
    return false;
}

quint32 Crc32(const QByteArray& data) {
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    quint32 c = 0xFFFFFFFFu;
    for (char ch : data) c = table[(c ^ quint8(ch)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void AppendBigEndian(QByteArray& out, quint32 v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.append(char((v >> shift) & 0xFF));
}

QByteArray TextChunk(const QByteArray& key, const QByteArray& value) {
    const QByteArray body = "tEXt" + key + '\0' + value;
    QByteArray chunk;
    AppendBigEndian(chunk, quint32(body.size() - 4));
    chunk += body;
    AppendBigEndian(chunk, Crc32(body));
    return chunk;
}

// Qt's writer would use compressed text for long values; the cache's readers expect
// plain tEXt, so the keys are put in by hand, right after the header chunk.
QByteArray EncodePng(const QImage& image,
                     const std::vector<std::pair<QByteArray, QByteArray>>& text) {
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        if (!writer.write(image)) return {};
    }
    constexpr qsizetype kAfterHeader = 8 + 4 + 4 + 13 + 4;  // signature, IHDR chunk
    if (png.size() < kAfterHeader || png.mid(12, 4) != "IHDR") return {};
    QByteArray chunks;
    for (const auto& [key, value] : text) chunks += TextChunk(key, value);
    png.insert(kAfterHeader, chunks);
    return png;
}

// The pixels alone, in sRGB: text, colour profile and the like of the original must not
// end up in the thumbnail (a thumbnail of a thumbnail would carry the wrong keys).
QImage PlainPixels(const QImage& image) {
    QImage img = image;
    if (img.colorSpace().isValid() && img.colorSpace() != QColorSpace::SRgb)
        img.convertToColorSpace(QColorSpace::SRgb);
    img = img.convertToFormat(img.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    return QImage(img.constBits(), img.width(), img.height(), img.bytesPerLine(), img.format())
        .copy();
}

std::vector<std::pair<QByteArray, QByteArray>> SourceText(const ThumbnailSource& source,
                                                          bool full) {
    std::vector<std::pair<QByteArray, QByteArray>> text{
        {"Thumb::URI", source.uri},
        {"Thumb::MTime", QByteArray::number(source.mtimeSec)},
    };
    if (full && source.size >= 0) text.emplace_back("Thumb::Size", QByteArray::number(source.size));
    if (full && !source.mimeType.isEmpty())
        text.emplace_back("Thumb::Mimetype", source.mimeType.toLatin1());
    text.emplace_back("Software", kSoftware);
    return text;
}

const QSet<QString>& ReadableMimeTypes() {
    static const QSet<QString> types = [] {
        QSet<QString> set;
        for (const QByteArray& t : QImageReader::supportedMimeTypes())
            set.insert(QString::fromLatin1(t));
        return set;
    }();
    return types;
}

// The type of the file by its name, when it is one QImageReader reads; empty otherwise.
QString ReadableMimeType(const QString& fileName) {
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    const QSet<QString>& readable = ReadableMimeTypes();
    if (readable.contains(mime.name())) return mime.name();
    for (const QString& alias : mime.aliases())
        if (readable.contains(alias)) return mime.name();
    return {};
}

QByteArray Resolved(const QByteArray& path) {
    char* real = ::realpath(path.constData(), nullptr);
    if (!real) return {};
    QByteArray out(real);
    std::free(real);
    return out;
}

}  // namespace

int ThumbnailFlavorPixels(ThumbnailFlavor flavor) {
    switch (flavor) {
        case ThumbnailFlavor::Normal:
            return 128;
        case ThumbnailFlavor::Large:
            return 256;
        case ThumbnailFlavor::XLarge:
            return 512;
        case ThumbnailFlavor::XXLarge:
            return 1024;
    }
    return 128;
}

QString ThumbnailFlavorDir(ThumbnailFlavor flavor) {
    switch (flavor) {
        case ThumbnailFlavor::Normal:
            return QStringLiteral("normal");
        case ThumbnailFlavor::Large:
            return QStringLiteral("large");
        case ThumbnailFlavor::XLarge:
            return QStringLiteral("x-large");
        case ThumbnailFlavor::XXLarge:
            return QStringLiteral("xx-large");
    }
    return QStringLiteral("normal");
}

ThumbnailFlavor ThumbnailFlavorFor(int pixels) {
    for (ThumbnailFlavor f :
         {ThumbnailFlavor::Normal, ThumbnailFlavor::Large, ThumbnailFlavor::XLarge})
        if (pixels <= ThumbnailFlavorPixels(f)) return f;
    return ThumbnailFlavor::XXLarge;
}

QString DefaultThumbnailCacheRoot() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
           QStringLiteral("/thumbnails");
}

QByteArray ThumbnailUri(const QByteArray& absPath) {
    static const char kHex[] = "0123456789ABCDEF";
    QByteArray uri = QByteArrayLiteral("file://");
    uri.reserve(uri.size() + absPath.size() * 3);
    for (char ch : absPath) {
        const auto c = static_cast<unsigned char>(ch);
        if (KeptInUri(c)) {
            uri.append(ch);
        } else {
            uri.append('%');
            uri.append(kHex[c >> 4]);
            uri.append(kHex[c & 0xF]);
        }
    }
    return uri;
}

QString ThumbnailCacheFile(const QString& cacheRoot, const QByteArray& uri,
                           ThumbnailFlavor flavor) {
    return cacheRoot + QLatin1Char('/') + ThumbnailFlavorDir(flavor) + QLatin1Char('/') +
           QString::fromLatin1(Md5Hex(uri)) + QStringLiteral(".png");
}

QString ThumbnailFailFile(const QString& cacheRoot, const QByteArray& uri) {
    return cacheRoot + QStringLiteral("/fail/veltrane/") + QString::fromLatin1(Md5Hex(uri)) +
           QStringLiteral(".png");
}

bool IsInThumbnailCache(const QByteArray& absPath, const QString& cacheRoot) {
    if (cacheRoot.isEmpty()) return false;
    QByteArray root = QFile::encodeName(QDir::cleanPath(cacheRoot));
    if (absPath == root) return true;
    if (!root.endsWith('/')) root += '/';
    return absPath.startsWith(root);
}

QImage LoadCachedThumbnail(const QString& file, const ThumbnailSource& source) {
    QImageReader reader(file, "png");
    reader.setAutoTransform(false);
    const QImage image = reader.read();
    if (image.isNull()) return {};
    if (image.text(QStringLiteral("Thumb::URI")) != QString::fromLatin1(source.uri)) return {};
    bool ok = false;
    const qint64 mtime = image.text(QStringLiteral("Thumb::MTime")).toLongLong(&ok);
    if (!ok || mtime != source.mtimeSec) return {};
    const QString sizeText = image.text(QStringLiteral("Thumb::Size"));
    if (!sizeText.isEmpty() && source.size >= 0) {
        const qint64 size = sizeText.toLongLong(&ok);
        if (!ok || size != source.size) return {};
    }
    return image;
}

QImage FitThumbnail(const QImage& image, int pixels) {
    if (image.isNull() || (image.width() <= pixels && image.height() <= pixels)) return image;
    return image.scaled(FitSize(image.size(), pixels), Qt::IgnoreAspectRatio,
                        Qt::SmoothTransformation);
}

bool StoreThumbnail(const QString& cacheRoot, ThumbnailFlavor flavor, const QImage& image,
                    const ThumbnailSource& source) {
    if (image.isNull() || source.uri.isEmpty()) return false;
    const QImage fitted = FitThumbnail(image, ThumbnailFlavorPixels(flavor));
    const QByteArray png = EncodePng(PlainPixels(fitted), SourceText(source, true));
    return !png.isEmpty() &&
           WriteAtomically(ThumbnailCacheFile(cacheRoot, source.uri, flavor), png);
}

bool StoreThumbnailFailure(const QString& cacheRoot, const ThumbnailSource& source) {
    if (source.uri.isEmpty()) return false;
    QImage dot(1, 1, QImage::Format_ARGB32);
    dot.fill(Qt::transparent);
    const QByteArray png = EncodePng(dot, SourceText(source, false));
    return !png.isEmpty() && WriteAtomically(ThumbnailFailFile(cacheRoot, source.uri), png);
}

bool HasThumbnailFailure(const QString& cacheRoot, const ThumbnailSource& source) {
    return !LoadCachedThumbnail(ThumbnailFailFile(cacheRoot, source.uri), source).isNull();
}

// ---------------------------------------------------------------------------------------

struct ThumbnailLoader::Shared {
    struct Job {
        QByteArray path;
        qint64 mtimeSec = 0;
        qint64 size = 0;
        int pixels = 0;
    };

    QString root;
    std::atomic<bool> closed{false};

    mutable std::mutex lock;
    std::list<Job> pending;  // the newest at the back
    QHash<QByteArray, std::list<Job>::iterator> waiting;
    std::vector<Job> making;
    int workers = 0;
    ThumbnailLoader* receiver = nullptr;  // null once the loader is gone

    static QByteArray Key(const QByteArray& path, int pixels) {
        return path + '\0' + QByteArray::number(pixels);
    }
};

namespace {

using Job = ThumbnailLoader::Shared::Job;

enum class Outcome { Made, Failed, Skipped };

// Reads the image of an opened file, scaled down while decoding where the format can.
Outcome Decode(QFile& file, const QString& mime, int pixels, QImage* image) {
    QImageReader reader(&file);
    // The opened file has no name to guess from; a wrong guess still falls back to
    // the content.
    const QList<QByteArray> formats = QImageReader::imageFormatsForMimeType(mime.toLatin1());
    if (!formats.isEmpty()) reader.setFormat(formats.first());
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    // The box is square, so a rotation by the image's orientation still fits it.
    if (full.isValid() && (full.width() > pixels || full.height() > pixels))
        reader.setScaledSize(FitSize(full, pixels));
    // What would still need more than QImageReader's allocation limit is refused by it
    // rather than allocated, and counts as unreadable.
    *image = reader.read();
    if (!image->isNull()) return Outcome::Made;
    // A read error may pass (a network hiccup); only a file that is not an image we can
    // read is recorded as such.
    return reader.error() == QImageReader::DeviceError ? Outcome::Skipped : Outcome::Failed;
}

QImage Make(const ThumbnailLoader::Shared& s, const Job& job) {
    const QByteArray& path = job.path;
    if (!path.startsWith('/') || IsInThumbnailCache(path, s.root)) return {};
    struct stat st;
    if (::stat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxFileSize)
        return {};
    const QByteArray real = Resolved(path);
    const QByteArray realRoot = Resolved(QFile::encodeName(s.root));
    if (!real.isEmpty() && !realRoot.isEmpty() &&
        IsInThumbnailCache(real, QFile::decodeName(realRoot)))
        return {};
    const QString mime = ReadableMimeType(QFile::decodeName(path.mid(path.lastIndexOf('/') + 1)));
    if (mime.isEmpty()) return {};

    const ThumbnailFlavor flavor = ThumbnailFlavorFor(job.pixels);
    const int box = ThumbnailFlavorPixels(flavor);
    ThumbnailSource source{ThumbnailUri(path), qint64(st.st_mtim.tv_sec), qint64(st.st_size), mime};
    const QImage cached =
        LoadCachedThumbnail(ThumbnailCacheFile(s.root, source.uri, flavor), source);
    if (!cached.isNull()) return cached;
    if (HasThumbnailFailure(s.root, source) || s.closed) return {};

    // O_NONBLOCK: had the file been replaced by a fifo since, opening it must not hang.
    UniqueFd owned(::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!owned.valid()) return {};
    const int fd = owned.get();
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) return {};
    owned.Release();  // the file closes it now
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxFileSize) return {};
    source.mtimeSec = st.st_mtim.tv_sec;
    source.size = st.st_size;

    QImage image;
    const Outcome outcome = Decode(file, mime, box, &image);
    // Changed while it was read: what was read may be neither version.
    if (::fstat(fd, &st) != 0 || st.st_mtim.tv_sec != source.mtimeSec || st.st_size != source.size)
        return {};
    if (outcome == Outcome::Failed) StoreThumbnailFailure(s.root, source);
    if (outcome != Outcome::Made) return {};
    image = FitThumbnail(image, box);
    // A cache that cannot be written costs speed only; the thumbnail is still shown.
    StoreThumbnail(s.root, flavor, image, source);
    return image;
}

void Drain(const std::shared_ptr<ThumbnailLoader::Shared>& s) {
    for (;;) {
        Job job;
        {
            std::lock_guard guard(s->lock);
            if (s->closed || s->pending.empty()) {
                --s->workers;
                return;
            }
            job = std::move(s->pending.back());
            s->pending.pop_back();
            s->waiting.remove(ThumbnailLoader::Shared::Key(job.path, job.pixels));
            s->making.push_back(job);
        }
        const QImage image = Make(*s, job);
        std::lock_guard guard(s->lock);
        // Posted while the loader is known to be alive; a posted call dies with its object.
        if (!image.isNull() && s->receiver) {
            ThumbnailLoader* loader = s->receiver;
            QMetaObject::invokeMethod(
                loader,
                [loader, path = job.path, pixels = job.pixels, image] {
                    Q_EMIT loader->ready(path, pixels, image);
                },
                Qt::QueuedConnection);
        }
        for (auto it = s->making.begin(); it != s->making.end(); ++it) {
            if (it->path == job.path && it->pixels == job.pixels && it->mtimeSec == job.mtimeSec &&
                it->size == job.size) {
                s->making.erase(it);
                break;
            }
        }
    }
}

}  // namespace

ThumbnailLoader::ThumbnailLoader(QObject* parent, QString cacheRoot)
    : QObject(parent), m_shared(std::make_shared<Shared>()), m_pool(new QThreadPool) {
    m_shared->root = cacheRoot.isEmpty() ? DefaultThumbnailCacheRoot() : QDir::cleanPath(cacheRoot);
    m_shared->receiver = this;
    m_pool->setMaxThreadCount(kWorkers);
}

ThumbnailLoader::~ThumbnailLoader() {
    {
        std::lock_guard guard(m_shared->lock);
        m_shared->closed = true;
        m_shared->receiver = nullptr;
        m_shared->pending.clear();
        m_shared->waiting.clear();
    }
    m_pool->clear();
    if (m_pool->waitForDone(kCloseWaitMs)) {
        delete m_pool;
        return;
    }
    // A worker is stuck in a system call. It holds only the shared state, so it is left
    // to end by itself, and its pool with it.
    QThreadPool* pool = m_pool;
    pool->moveToThread(nullptr);
    // Refused only while the program closes: then the pool stays with its stuck worker.
    Executor::Current().Run(QStringLiteral("close thumbnail pool"), Executor::Lane::Wait, [pool](const Executor::Task&) {
        pool->waitForDone();
        delete pool;
    });
}

bool ThumbnailLoader::CanThumbnail(const QString& fileName) {
    return !ReadableMimeType(fileName).isEmpty();
}

void ThumbnailLoader::Request(const QByteArray& path, qint64 mtimeSec, qint64 size, int pixels) {
    if (path.isEmpty() || size > kMaxFileSize) return;
    {
        std::lock_guard guard(m_shared->lock);
        const QByteArray key = Shared::Key(path, pixels);
        if (const auto found = m_shared->waiting.constFind(key);
            found != m_shared->waiting.cend()) {
            const auto it = found.value();
            it->mtimeSec = mtimeSec;
            it->size = size;
            m_shared->pending.splice(m_shared->pending.end(), m_shared->pending, it);
        } else {
            for (const Job& j : m_shared->making)
                if (j.path == path && j.pixels == pixels && j.mtimeSec == mtimeSec &&
                    j.size == size)
                    return;
            m_shared->pending.push_back(Job{path, mtimeSec, size, pixels});
            m_shared->waiting.insert(key, std::prev(m_shared->pending.end()));
        }
        if (m_shared->workers >= kWorkers) return;
        ++m_shared->workers;
    }
    m_pool->start([s = m_shared] { Drain(s); });
}

void ThumbnailLoader::CancelPending() {
    std::lock_guard guard(m_shared->lock);
    m_shared->pending.clear();
    m_shared->waiting.clear();
}

bool ThumbnailLoader::IsIdle() const {
    std::lock_guard guard(m_shared->lock);
    return m_shared->pending.empty() && m_shared->making.empty();
}

QString ThumbnailLoader::CacheRoot() const {
    return m_shared->root;
}
