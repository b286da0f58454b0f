/*
 * Tests the thumbnail cache and its loader: how a file path becomes a URI and a cache file name,
 * which size class a request gets, and how a ThumbnailLoader makes, stores and delivers a
 * thumbnail. Each test gets a fresh Dirs, so every loader writes into a cache root of its own, and
 * the originals are made on disk with the stat-based helpers below. Loader tests queue work with
 * Request and then wait on the ready signal, or on Settle when nothing should be delivered. After
 * that they inspect the files the loader left in the cache, including the PNG text chunks, modes
 * and failure markers.
 */
#include "panel/Thumbnails.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// A folder of originals and a cache root of its own.
struct Dirs {
    // The temporary directory is declared first, so it exists before the two paths below are built
    // from it; the cache root itself is left for the loader to create.
    QTemporaryDir tmp;
    QString files = tmp.path() + QStringLiteral("/files");
    QString root = tmp.path() + QStringLiteral("/cache/thumbnails");
    Dirs() { QDir().mkpath(files); }
    QString File(const char* name) const { return files + QLatin1Char('/') + QLatin1String(name); }
};

struct Stat {
    qint64 mtime = 0;
    qint64 size = 0;
    quint32 mode = 0;
};

// On a failed stat this returns an all-zero Stat, so a request for a missing path carries time 0
// and size 0.
Stat StatOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
    // Only whole seconds of the modification time are kept, matching the MTime text a thumbnail
    // records.
    return {qint64(st.st_mtim.tv_sec), qint64(st.st_size), quint32(st.st_mode)};
}

void SetMtime(const QString& path, qint64 sec) {
    // Sets both the access and the modification time to the same whole second, with no
    // microseconds.
    struct timeval tv[2] = {{time_t(sec), 0}, {time_t(sec), 0}};
    ASSERT_EQ(::utimes(QFile::encodeName(path).constData(), tv), 0);
}

void WriteImage(const QString& path, QSize size, QColor color, const char* format) {
    QImage img(size, QImage::Format_RGB32);
    img.fill(color);
    ASSERT_TRUE(img.save(path, format));
}

void WriteBytes(const QString& path, const QByteArray& data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

QByteArray ReadBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

quint32 BigEndian(const QByteArray& b, qsizetype at) {
    // Each byte goes through quint8 first, so a byte of 0x80 or above is not sign-extended into
    // the upper bits; for the bytes 00 00 00 0D the result is 13.
    return quint32(quint8(b[at])) << 24 | quint32(quint8(b[at + 1])) << 16 |
           quint32(quint8(b[at + 2])) << 8 | quint32(quint8(b[at + 3]));
}

// The plain tEXt chunks of a PNG, read from its bytes rather than through Qt, which
// would accept compressed ones too.
std::map<QByteArray, QByteArray> TextChunks(const QString& path) {
    std::map<QByteArray, QByteArray> out;
    const QByteArray png = ReadBytes(path);
    // Starts after the 8-byte PNG signature; each chunk is a 4-byte length, a 4-byte type, the
    // data and a 4-byte CRC, hence the 12 extra bytes, and the loop stops once a whole chunk
    // header and CRC no longer fit.
    for (qsizetype at = 8; at + 12 <= png.size();) {
        const qsizetype length = BigEndian(png, at);
        const QByteArray type = png.mid(at + 4, 4);
        if (type == "tEXt") {
            const QByteArray body = png.mid(at + 8, length);
            const qsizetype nul = body.indexOf('\0');
            // A tEXt body is the keyword, a NUL byte, then the text; the map is keyed by the
            // keyword.
            out[body.left(nul)] = body.mid(nul + 1);
        }
        at += 12 + length;
    }
    return out;
}

// The file is stat'ed at the time of the call, so a source built after a change describes the
// changed file.
ThumbnailSource SourceOf(const QString& path, const QString& mime = {}) {
    const Stat st = StatOf(path);
    return {ThumbnailUri(QFile::encodeName(path)), st.mtime, st.size, mime};
}

// The loader gets the native byte path and the file's current time and size, as a caller would
// pass them.
void Request(ThumbnailLoader& loader, const QString& path, int pixels) {
    const Stat st = StatOf(path);
    loader.Request(QFile::encodeName(path), st.mtime, st.size, pixels);
}

// Waits until the loader has nothing left, then lets its deliveries arrive.
bool Settle(ThumbnailLoader& loader) {
    const bool idle = QTest::qWaitFor([&] { return loader.IsIdle(); }, 20000);
    // Deliveries posted by the workers may still be queued when the loader turns idle; sending
    // them here lets a spy count them before the test checks.
    QCoreApplication::sendPostedEvents();
    return idle;
}

// Directories are walked but not listed, so the result is only regular files; the tests use it to
// show that no stray or temporary file was left.
QStringList FilesUnder(const QString& dir) {
    QStringList out;
    const QDir d(dir);
    for (const QFileInfo& fi : d.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (fi.isDir())
            out += FilesUnder(fi.filePath());
        else
            out << fi.filePath();
    }
    return out;
}

// Spaces, the percent sign, reserved and unsafe characters, control bytes and bytes that are not
// valid UTF-8 are all percent-escaped byte by byte, while unreserved characters and the
// sub-delimiters in the second-to-last case stay as they are.
TEST(Thumbnails, UriEscapesPathBytes) {
    const struct {
        QByteArray path;
        QByteArray uri;
    } cases[] = {
        {"/home/u/a b.png", "file:///home/u/a%20b.png"},
        {"/x/100%.png", "file:///x/100%25.png"},
        {"/x/\xC3\xA9t\xC3\xA9.jpg", "file:///x/%C3%A9t%C3%A9.jpg"},
        {"/x/bad\xFF\xFE.png", "file:///x/bad%FF%FE.png"},
        {"/x/a#b?c.png", "file:///x/a%23b%3Fc.png"},
        {"/x/a;b[c]{d}<e>\"f\\g^h`i|j.png",
         "file:///x/a%3Bb%5Bc%5D%7Bd%7D%3Ce%3E%22f%5Cg%5Eh%60i%7Cj.png"},
        {"/x/!$&'()*+,:=@~-_.png", "file:///x/!$&'()*+,:=@~-_.png"},
        {"/x/tab\there\n.png", "file:///x/tab%09here%0A.png"},
    };
    for (const auto& c : cases) EXPECT_EQ(ThumbnailUri(c.path), c.uri) << c.path.toStdString();
}

TEST(Thumbnails, CacheFilesAreNamedByTheUrisMd5) {
    // Expected names from md5sum of the uri.
    EXPECT_EQ(ThumbnailCacheFile(QStringLiteral("/c/thumbnails"), "file:///home/jens/photos/me.png",
                                 ThumbnailFlavor::Normal),
              QStringLiteral("/c/thumbnails/normal/c6ee772d9e49320e97ec29a7eb5b1697.png"));
    const QByteArray uri = ThumbnailUri("/tmp/a b/\xC3\xA9\xFF.png");
    EXPECT_EQ(ThumbnailCacheFile(QStringLiteral("/c"), uri, ThumbnailFlavor::XXLarge),
              QStringLiteral("/c/xx-large/339c7e7e361750e3eb37cac252b5823b.png"));
    EXPECT_EQ(ThumbnailFailFile(QStringLiteral("/c"), uri),
              QStringLiteral("/c/fail/veltrane/339c7e7e361750e3eb37cac252b5823b.png"));
}

// Each class holds up to its limit inclusive: 128 is still normal and 129 is already large, and
// anything above 512 is xx-large.
TEST(Thumbnails, FlavourIsTheSmallestThatHoldsThePixels) {
    const struct {
        int pixels;
        ThumbnailFlavor flavor;
        const char* dir;
    } cases[] = {
        {16, ThumbnailFlavor::Normal, "normal"},     {128, ThumbnailFlavor::Normal, "normal"},
        {129, ThumbnailFlavor::Large, "large"},      {256, ThumbnailFlavor::Large, "large"},
        {257, ThumbnailFlavor::XLarge, "x-large"},   {512, ThumbnailFlavor::XLarge, "x-large"},
        {513, ThumbnailFlavor::XXLarge, "xx-large"}, {4000, ThumbnailFlavor::XXLarge, "xx-large"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ThumbnailFlavorFor(c.pixels), c.flavor) << c.pixels;
        EXPECT_EQ(ThumbnailFlavorDir(c.flavor), QLatin1String(c.dir));
    }
    EXPECT_EQ(DefaultThumbnailCacheRoot(),
              QFile::decodeName(qgetenv("XDG_CACHE_HOME")) + QStringLiteral("/thumbnails"));
}

TEST(Thumbnails, NamesAndCacheMembership) {
    for (const char* name : {"a.png", "B.JPG", "photo.jpeg", "anim.gif", "dir/x.bmp"})
        EXPECT_TRUE(ThumbnailLoader::CanThumbnail(QLatin1String(name))) << name;
    for (const char* name : {"notes.txt", "noext", "archive.zip", "png", ""})
        EXPECT_FALSE(ThumbnailLoader::CanThumbnail(QLatin1String(name))) << name;

    const QString root = QStringLiteral("/c/thumbnails/");
    // The root itself counts as inside, and the trailing slash on the root does not matter.
    EXPECT_TRUE(IsInThumbnailCache("/c/thumbnails", root));
    EXPECT_TRUE(IsInThumbnailCache("/c/thumbnails/normal/x.png", root));
    // A sibling whose name only starts with the root's name is outside, so membership goes by
    // whole path components.
    EXPECT_FALSE(IsInThumbnailCache("/c/thumbnailsX/x.png", root));
    EXPECT_FALSE(IsInThumbnailCache("/c/x.png", root));
}

TEST(Thumbnails, MakesStoresAndDeliversFittedThumbnails) {
    const struct {
        const char* name;
        const char* format;
        const char* mime;
        QSize size;
        int pixels;
        const char* dir;
        QSize expected;
    } cases[] = {
        {"wide.png", "png", "image/png", {300, 150}, 100, "normal", {128, 64}},
        {"tall photo.jpg", "jpeg", "image/jpeg", {200, 1000}, 200, "large", {51, 256}},
        {"small.png", "png", "image/png", {40, 30}, 128, "normal", {40, 30}},  // never enlarged
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Dirs d;
        const QString path = d.File(c.name);
        WriteImage(path, c.size, Qt::blue, c.format);
        ThumbnailLoader loader(nullptr, d.root);
        QSignalSpy ready(&loader, &ThumbnailLoader::ready);
        Request(loader, path, c.pixels);
        ASSERT_TRUE(ready.wait(20000));
        ASSERT_EQ(ready.count(), 1);
        // The ready signal carries the native path, the requested pixels and the image, in that
        // order.
        EXPECT_EQ(ready[0][0].toByteArray(), QFile::encodeName(path));
        EXPECT_EQ(ready[0][1].toInt(), c.pixels);
        const QImage image = ready[0][2].value<QImage>();
        EXPECT_EQ(image.size(), c.expected);
        const QColor mid = image.pixelColor(image.width() / 2, image.height() / 2);
        EXPECT_GT(mid.blue(), 200);
        EXPECT_LT(mid.red(), 50);

        const ThumbnailSource src = SourceOf(path);
        const QString cached = ThumbnailCacheFile(d.root, src.uri, ThumbnailFlavorFor(c.pixels));
        EXPECT_TRUE(cached.contains(QStringLiteral("/%1/").arg(QLatin1String(c.dir))));
        const auto text = TextChunks(cached);
        EXPECT_EQ(text.at("Thumb::URI"), src.uri);
        EXPECT_EQ(text.at("Thumb::MTime"), QByteArray::number(src.mtimeSec));
        EXPECT_EQ(text.at("Thumb::Size"), QByteArray::number(src.size));
        EXPECT_EQ(text.at("Thumb::Mimetype"), QByteArray(c.mime));
        EXPECT_EQ(text.at("Software"), QByteArray("Veltrane"));
        EXPECT_EQ(QImage(cached).size(), c.expected);

        // The test expects the thumbnail file to be 0600 and both its directory and the root to be
        // 0700.
        EXPECT_EQ(StatOf(cached).mode & 0777, 0600u);
        EXPECT_EQ(StatOf(QFileInfo(cached).path()).mode & 0777, 0700u);
        EXPECT_EQ(StatOf(d.root).mode & 0777, 0700u);
        EXPECT_EQ(FilesUnder(d.root), QStringList{cached});  // no temporary file left
    }
}

// What is in the cache is used only while it describes the file as it is.
TEST(Thumbnails, UsesCurrentCacheEntriesAndRemakesStaleOnes) {
    const struct {
        const char* what;
        qint64 mtimeDelta;
        qint64 sizeDelta;
        bool otherUri;
        bool used;
    } cases[] = {
        {"current", 0, 0, false, true},
        {"older mtime", -10, 0, false, false},
        {"other size", 0, 1, false, false},
        {"other uri", 0, 0, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Dirs d;
        const QString path = d.File("pic.png");
        WriteImage(path, {64, 64}, Qt::blue, "png");
        // Each case stores a red thumbnail under the real cache name but with one piece of
        // recorded data changed; the loader should use it only when every field still matches the
        // file, otherwise remake it in blue.
        ThumbnailSource planted = SourceOf(path, QStringLiteral("image/png"));
        const QString cacheFile = ThumbnailCacheFile(d.root, planted.uri, ThumbnailFlavor::Normal);
        planted.mtimeSec += c.mtimeDelta;
        planted.size += c.sizeDelta;
        if (c.otherUri) planted.uri += "x";
        QImage red(64, 64, QImage::Format_RGB32);
        red.fill(Qt::red);
        ASSERT_TRUE(StoreThumbnail(d.root, ThumbnailFlavor::Normal, red, planted));
        // Written under the altered URI's name, then renamed to the real one, so the file name
        // matches while the URI inside does not.
        if (c.otherUri) {
            const QString written =
                ThumbnailCacheFile(d.root, planted.uri, ThumbnailFlavor::Normal);
            ASSERT_TRUE(QFile::rename(written, cacheFile));
        }

        ThumbnailLoader loader(nullptr, d.root);
        QSignalSpy ready(&loader, &ThumbnailLoader::ready);
        Request(loader, path, 96);
        ASSERT_TRUE(ready.wait(20000));
        const QImage image = ready[0][2].value<QImage>();
        EXPECT_EQ(image.pixelColor(32, 32) == QColor(Qt::red), c.used);
        // A remade entry replaces the stale one.
        const QImage entry = LoadCachedThumbnail(cacheFile, SourceOf(path));
        ASSERT_FALSE(entry.isNull());
        EXPECT_EQ(entry.pixelColor(32, 32) == QColor(Qt::red), c.used);
    }
}

QByteArray PngBytes(QSize size) {
    QImage img(size, QImage::Format_RGB32);
    img.fill(Qt::green);
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "png");
    return out;
}

// A PNG whose header claims an image far too big to allocate.
QByteArray HugePngHeader() {
    QByteArray png = PngBytes({8, 8});
    const QByteArray dims = QByteArray::fromHex("0000ea600000ea60");  // 60000 x 60000
    png.replace(16, 8, dims);
    // 17 bytes from offset 12 are the chunk type and the 13 bytes of header data, which is what
    // the PNG CRC covers.
    QByteArray ihdr = png.mid(12, 17);
    // The header's checksum follows it; recompute it so that only the size is absurd.
    quint32 c = 0xFFFFFFFFu;
    for (char ch : ihdr) {
        c ^= quint8(ch);
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    c ^= 0xFFFFFFFFu;
    // The header's CRC follows its data at offset 29, stored most significant byte first.
    for (int i = 0; i < 4; ++i) png[29 + i] = char((c >> (24 - 8 * i)) & 0xFF);
    return png;
}

// Random bytes, a PNG cut short, a header with absurd dimensions and an empty file must each leave
// a failure marker that records the URI and the time, deliver nothing and store no thumbnail.
TEST(Thumbnails, UnreadableImagesAreMarkedFailedAndSendNothing) {
    const struct {
        const char* name;
        QByteArray data;
    } cases[] = {
        {"garbage.png", QByteArray(3000, 'x')},
        {"truncated.png", PngBytes({200, 200}).left(60)},
        {"huge.png", HugePngHeader()},
        {"empty.jpg", QByteArray()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Dirs d;
        const QString path = d.File(c.name);
        WriteBytes(path, c.data);
        ThumbnailLoader loader(nullptr, d.root);
        QSignalSpy ready(&loader, &ThumbnailLoader::ready);
        Request(loader, path, 128);
        ASSERT_TRUE(Settle(loader));
        EXPECT_EQ(ready.count(), 0);
        const ThumbnailSource src = SourceOf(path);
        EXPECT_TRUE(HasThumbnailFailure(d.root, src));
        const auto text = TextChunks(ThumbnailFailFile(d.root, src.uri));
        EXPECT_EQ(text.at("Thumb::URI"), src.uri);
        EXPECT_EQ(text.at("Thumb::MTime"), QByteArray::number(src.mtimeSec));
        EXPECT_FALSE(QFile::exists(ThumbnailCacheFile(d.root, src.uri, ThumbnailFlavor::Normal)));
    }
}

TEST(Thumbnails, AFailedFileIsRetriedOnlyOnceItChanges) {
    Dirs d;
    const QString path = d.File("later.png");
    WriteBytes(path, QByteArray(500, 'x'));
    // A fixed time makes the later check independent of how fast the file is rewritten.
    SetMtime(path, 1600000000);
    ThumbnailLoader loader(nullptr, d.root);
    QSignalSpy ready(&loader, &ThumbnailLoader::ready);
    Request(loader, path, 128);
    ASSERT_TRUE(Settle(loader));
    ASSERT_TRUE(HasThumbnailFailure(d.root, SourceOf(path)));

    // Now readable, but with the time the marker records: not looked at again.
    WriteBytes(path, PngBytes({20, 20}));
    SetMtime(path, 1600000000);
    Request(loader, path, 128);
    ASSERT_TRUE(Settle(loader));
    EXPECT_EQ(ready.count(), 0);

    // A new time is the change that makes the loader try again, and this time it succeeds.
    SetMtime(path, 1600000100);
    Request(loader, path, 128);
    ASSERT_TRUE(Settle(loader));
    EXPECT_EQ(ready.count(), 1);
}

TEST(Thumbnails, RefusesTheCacheItselfAndNonRegularFiles) {
    Dirs d;
    const QString inCache = d.root + QStringLiteral("/normal/abc.png");
    QDir().mkpath(d.root + QStringLiteral("/normal"));
    WriteImage(inCache, {50, 50}, Qt::blue, "png");
    // A path outside the cache that leads into it must be refused like the cache file itself.
    const QString link = d.File("link.png");  // a way into the cache from outside
    ASSERT_EQ(
        ::symlink(QFile::encodeName(inCache).constData(), QFile::encodeName(link).constData()), 0);
    const QString fifo = d.File("pipe.png");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = d.File("folder.png");
    QDir().mkdir(folder);

    ThumbnailLoader loader(nullptr, d.root);
    QSignalSpy ready(&loader, &ThumbnailLoader::ready);
    for (const QString& p : {inCache, link, fifo, folder}) Request(loader, p, 128);
    // A file that does not exist, requested with a declared size of 300 MiB (300 << 20 bytes),
    // must also be refused.
    loader.Request(QFile::encodeName(d.File("big.png")), 1, qint64(300) << 20, 128);
    ASSERT_TRUE(Settle(loader));
    EXPECT_EQ(ready.count(), 0);
    // Nothing was stored and no failure marker was written for any refused request.
    EXPECT_EQ(FilesUnder(d.root), QStringList{inCache});
}

TEST(Thumbnails, RepeatedRequestsAreMadeOnce) {
    Dirs d;
    const QString path = d.File("one.png");
    WriteImage(path, {300, 300}, Qt::blue, "png");
    ThumbnailLoader loader(nullptr, d.root);
    QSignalSpy ready(&loader, &ThumbnailLoader::ready);
    // Stat once: the requests must come while the first is still waiting or being
    // made (one made later again is a new request, rightly answered again).
    const Stat st = StatOf(path);
    const QByteArray native = QFile::encodeName(path);
    for (int i = 0; i < 5; ++i) loader.Request(native, st.mtime, st.size, 128);
    // Five identical requests give one delivery; the same file at 256 pixels is a different
    // thumbnail and gives a second.
    loader.Request(native, st.mtime, st.size, 256);  // another size is another thumbnail
    ASSERT_TRUE(Settle(loader));
    ASSERT_EQ(ready.count(), 2);
    EXPECT_NE(ready[0][1].toInt(), ready[1][1].toInt());
}

TEST(Thumbnails, CancelDropsWaitingRequestsAndTheLoaderGoesOn) {
    Dirs d;
    const QString image = d.File("big.jpg");
    WriteImage(image, {1600, 1200}, Qt::blue, "jpeg");
    // Many files, cheaply: each link is a file of its own to the cache.
    constexpr int kFiles = 200;
    QStringList paths;
    for (int i = 0; i < kFiles; ++i) {
        paths << d.files + QStringLiteral("/l%1.jpg").arg(i);
        ASSERT_EQ(::symlink("big.jpg", QFile::encodeName(paths.last()).constData()), 0);
    }
    ThumbnailLoader loader(nullptr, d.root);
    QSignalSpy ready(&loader, &ThumbnailLoader::ready);
    for (const QString& p : paths) Request(loader, p, 128);
    loader.CancelPending();
    ASSERT_TRUE(Settle(loader));
    // Only what the workers had taken before the cancel is made.
    EXPECT_LT(ready.count(), kFiles / 2);
    // Each delivery matches exactly one stored file, so cancelled requests left nothing behind.
    EXPECT_EQ(FilesUnder(d.root + QStringLiteral("/normal")).size(), ready.count());

    ready.clear();
    // After a cancel the loader still takes and answers new requests.
    Request(loader, paths.first(), 128);
    ASSERT_TRUE(ready.wait(20000));
    EXPECT_EQ(ready[0][0].toByteArray(), QFile::encodeName(paths.first()));
}

TEST(Thumbnails, DestroyingTheLoaderWhileItWorksIsSafe) {
    Dirs d;
    QStringList paths;
    for (int i = 0; i < 20; ++i) {
        paths << d.files + QStringLiteral("/p%1.jpg").arg(i);
        WriteImage(paths.last(), {1200, 900}, Qt::blue, "jpeg");
    }
    for (int round = 0; round < 3; ++round) {
        auto* loader = new ThumbnailLoader(nullptr, d.root);
        for (const QString& p : paths) Request(*loader, p, 256);
        // Round 0 deletes at once; rounds 1 and 2 wait 20 and 40 ms first.
        if (round > 0) QTest::qWait(round * 20);  // let a worker be in the middle of one
        delete loader;
        QCoreApplication::sendPostedEvents();  // deliveries posted before the end are dropped
    }
    // Whatever was written is whole.
    for (const QString& f : FilesUnder(d.root)) {
        EXPECT_TRUE(f.endsWith(QStringLiteral(".png"))) << f.toStdString();
        EXPECT_FALSE(QImage(f).isNull()) << f.toStdString();
    }
}

}  // namespace
