#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

class QImage;
class QThreadPool;

// Thumbnails live in the desktop's shared cache (<cache>/thumbnails), keyed by the MD5
// of the file's URI, so that thumbnails made by other programs are used here and the
// other way round.

// The cache's sizes: each is a folder of its own and bounds both sides of its images.
enum class ThumbnailFlavor { Normal, Large, XLarge, XXLarge };

int ThumbnailFlavorPixels(ThumbnailFlavor flavor);   // 128, 256, 512, 1024
QString ThumbnailFlavorDir(ThumbnailFlavor flavor);  // "normal", "large", ...
// The smallest flavour at least pixels wide; the largest one for more.
ThumbnailFlavor ThumbnailFlavorFor(int pixels);

// $XDG_CACHE_HOME/thumbnails, by default ~/.cache/thumbnails.
QString DefaultThumbnailCacheRoot();

// "file://" and the path bytes percent-encoded, as the cache keys are made from it.
QByteArray ThumbnailUri(const QByteArray& absPath);
// <root>/<flavour folder>/<md5 of uri>.png
QString ThumbnailCacheFile(const QString& cacheRoot, const QByteArray& uri, ThumbnailFlavor flavor);
// <root>/fail/veltrane/<md5 of uri>.png: the file could not be read, do not try again.
QString ThumbnailFailFile(const QString& cacheRoot, const QByteArray& uri);
// True for the cache root and anything under it; thumbnails of thumbnails are not made.
bool IsInThumbnailCache(const QByteArray& absPath, const QString& cacheRoot);

// What a cached thumbnail is checked against: the original file as it is now.
struct ThumbnailSource {
    QByteArray uri;
    qint64 mtimeSec = 0;
    qint64 size = -1;  // -1: not known, not checked and not written
    QString mimeType;  // written only
};

// The image of a cached thumbnail, or a null image when there is none, it does not
// decode, or it belongs to another file or an older version of this one.
QImage LoadCachedThumbnail(const QString& file, const ThumbnailSource& source);
// The image scaled down to fit a box of pixels by pixels; smaller images stay as they are.
QImage FitThumbnail(const QImage& image, int pixels);
// Writes the thumbnail of source into the cache, fitted to the flavour. The file appears
// complete or not at all. False when it could not be written.
bool StoreThumbnail(const QString& cacheRoot, ThumbnailFlavor flavor, const QImage& image,
                    const ThumbnailSource& source);
// Records that source cannot be thumbnailed (until it changes).
bool StoreThumbnailFailure(const QString& cacheRoot, const ThumbnailSource& source);
bool HasThumbnailFailure(const QString& cacheRoot, const ThumbnailSource& source);

// Makes thumbnails in the background: looks in the cache, or reads the image, stores
// its thumbnail and delivers it. The newest request is served first, as it is for the
// items the user looks at now.
class ThumbnailLoader : public QObject {
    Q_OBJECT
public:
    // An empty cacheRoot means the desktop's cache.
    explicit ThumbnailLoader(QObject* parent = nullptr, QString cacheRoot = {});
    ~ThumbnailLoader() override;

    // Whether the file's name says it is an image this program can read. Cheap: it
    // looks at the name only.
    static bool CanThumbnail(const QString& fileName);

    // Asks for the thumbnail of the file at path (absolute, as the kernel takes it) for
    // showing at pixels. mtimeSec and size are what the listing saw; the file itself is
    // looked at again by the worker. Asking again for a path and size already waiting
    // only moves it to the front.
    void Request(const QByteArray& path, qint64 mtimeSec, qint64 size, int pixels);
    // Drops the requests still waiting; those being made may still be delivered.
    void CancelPending();
    // Nothing waits and nothing is being made; deliveries already made may still be
    // queued to this object's thread.
    bool IsIdle() const;

    QString CacheRoot() const;

    struct Shared;

Q_SIGNALS:
    // A thumbnail fitting the flavour for pixels (the view scales it). Nothing is sent
    // for files that have none.
    void ready(const QByteArray& path, int pixels, const QImage& image);

private:
    std::shared_ptr<Shared> m_shared;
    QThreadPool* m_pool;
};
