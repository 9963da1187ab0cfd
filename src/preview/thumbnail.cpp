#include "preview/thumbnail.h"

#include "core/settings.h"
#include "preview/images.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace kv::preview {

namespace {

constexpr int kThumbnailSize = 300;
constexpr int kThumbnailerMilliseconds = 10000;

// The extension given to the temporary copy. It comes from a name on a scanned volume, so only
// letters, digits, "_" and "-" after the dot are taken; anything else gives no extension.
QString SafeExtension(std::string_view ext) {
    if (ext.size() < 2 || ext.size() > 16 || ext[0] != '.') return {};
    for (char c : ext.substr(1))
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return {};
    return QString::fromLatin1(ext.data(), static_cast<qsizetype>(ext.size()));
}

struct ThumbnailerEntry {
    QString TryExec, Exec;
    QStringList MimeTypes;
};

// The keys of a .thumbnailer file's [Thumbnailer Entry] group (a desktop-entry file).
ThumbnailerEntry ReadThumbnailer(const QString& path) {
    ThumbnailerEntry e;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return e;
    bool inGroup = false;
    for (const QByteArray& raw : f.read(qint64{64} * 1024).split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inGroup = line == QStringLiteral("[Thumbnailer Entry]");
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (!inGroup || eq <= 0) continue;
        const QString key = line.left(eq).trimmed(), value = line.mid(eq + 1).trimmed();
        if (key == QStringLiteral("TryExec"))
            e.TryExec = value;
        else if (key == QStringLiteral("Exec"))
            e.Exec = value;
        else if (key == QStringLiteral("MimeType"))
            e.MimeTypes = value.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    }
    return e;
}

// The Exec line of the freedesktop thumbnailer for a MIME type (or one of its parents), if any.
QString FindThumbnailer(const QMimeType& mime) {
    QStringList names = mime.allAncestors();
    names.prepend(mime.name());
    for (const QString& dir : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        const QDir d(dir + QStringLiteral("/thumbnailers"));
        for (const QString& f : d.entryList({QStringLiteral("*.thumbnailer")}, QDir::Files, QDir::Name)) {
            const ThumbnailerEntry e = ReadThumbnailer(d.filePath(f));
            if (e.Exec.isEmpty()) continue;
            if (!e.TryExec.isEmpty() && QStandardPaths::findExecutable(e.TryExec).isEmpty()) continue;
            for (const QString& n : names)
                if (e.MimeTypes.contains(n, Qt::CaseInsensitive)) return e.Exec;
        }
    }
    return {};
}

// Runs the thumbnailer with a time limit; the PNG it wrote, or an empty array.
QByteArray RunThumbnailer(const QString& exec, const QString& input, const QString& output) {
    QStringList args = QProcess::splitCommand(exec);
    if (args.isEmpty()) return {};
    for (QString& a : args) {
        a.replace(QStringLiteral("%s"), QString::number(kThumbnailSize));
        a.replace(QStringLiteral("%u"), QUrl::fromLocalFile(input).toString(QUrl::FullyEncoded));
        a.replace(QStringLiteral("%i"), input);
        a.replace(QStringLiteral("%o"), output);
        a.replace(QStringLiteral("%%"), QStringLiteral("%"));
    }
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(args.takeFirst(), args);
    if (!p.waitForStarted(kThumbnailerMilliseconds)) return {};
    if (!p.waitForFinished(kThumbnailerMilliseconds)) {
        p.kill();
        p.waitForFinished(1000);
        return {};
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return {};
    QFile f(output);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.read(qint64{16} * 1024 * 1024);
}

// The thumbnail of the data as BMP bytes, or empty. Every temporary file is gone on return.
std::string MakeThumbnail(std::string_view extension, std::span<const std::uint8_t> data) {
    QString folder = QString::fromStdString(core::Settings().TargetFolder);
    if (folder.isEmpty()) folder = QDir::tempPath();
    if (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\'))) folder.chop(1);

    QByteArray pattern = (folder + QStringLiteral("/KVRXXXXXX.tmp")).toLocal8Bit();
    const int fd = ::mkstemps(pattern.data(), 4);
    if (fd < 0) return {};
    QString path = QString::fromLocal8Bit(pattern);
    bool written = true;
    for (std::size_t done = 0; done < data.size() && written;) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        written = n > 0;
        if (written) done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    std::string result;
    if (written) {
        const QString renamed = path.left(path.size() - 4) + SafeExtension(extension);
        // Never over an existing file: the folder is the user's recovery folder.
        if (!QFile::exists(renamed) && QFile::rename(path, renamed)) path = renamed;
        if (path == renamed) {
            const QMimeType mime = QMimeDatabase().mimeTypeForFile(path);
            const QString exec = FindThumbnailer(mime);
            if (!exec.isEmpty()) {
                const QString out = path + QStringLiteral(".thumb.png");
                const QByteArray png = RunThumbnailer(exec, path, out);
                QFile::remove(out);
                QImage thumb;
                if (!png.isEmpty() && thumb.loadFromData(png, "PNG") && !thumb.isNull()) {
                    QByteArray bmp;
                    QBuffer buf(&bmp);
                    buf.open(QIODevice::WriteOnly);
                    if (thumb.convertToFormat(QImage::Format_RGB32).save(&buf, "BMP"))
                        result.assign(bmp.constData(), static_cast<std::size_t>(bmp.size()));
                }
            }
        }
    }
    QFile::remove(path);
    return result;
}

} // namespace

std::unique_ptr<TWorkAreaData> DetectThumbnail(std::string_view extension,
                                               std::span<const std::uint8_t> data) {
    if (data.empty()) return nullptr;
    std::string bmp = MakeThumbnail(extension, data);
    if (bmp.empty()) return nullptr;
    auto work = std::make_unique<TWorkAreaData>();
    work->Render = RenderThumbnail;
    work->Attachment = std::move(bmp);
    return work;
}

bool RenderThumbnail(Canvas& target, TWorkAreaData& work) {
    QImage thumb;
    if (!work.Attachment.empty())
        thumb.loadFromData(reinterpret_cast<const uchar*>(work.Attachment.data()),
                           static_cast<int>(work.Attachment.size()), "BMP");
    work.Attachment.clear();
    work.Attachment.shrink_to_fit();
    if (!thumb.isNull()) FitToPreview(thumb, target);
    return AddInfoColumn(target, {"Detected format: Thumbnail"});
}

} // namespace kv::preview
