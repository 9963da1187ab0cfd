#include "ui/skin_art.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPixmap>

#include <array>
#include <string_view>

// The resources are compiled into a static library: naming their initialiser here links them in.
static void InitArtResources() {
    Q_INIT_RESOURCE(kelvaro_art);
}

namespace kv::ui {

namespace {

void EnsureResources() {
    static const bool done = (InitArtResources(), true);
    (void)done;
}

constexpr std::array<int, 4> kIconSizes = {16, 24, 32, 48};

// Our own picture of `name` (data/art/icons) in every rendered size.
QIcon BundledIcon(const QString& name) {
    EnsureResources();
    QIcon icon;
    for (int size : kIconSizes)
        icon.addFile(QStringLiteral(":/art/icons/%1-%2.png").arg(name).arg(size), QSize(size, size));
    return icon;
}

QIcon ThemedIcon(const char* themeName, const QString& bundled) {
    return QIcon::fromTheme(QString::fromLatin1(themeName), BundledIcon(bundled));
}

// A deleted folder is the folder of the theme, faded, with a red cross: it then matches the
// folders beside it whatever the theme.
QIcon DeletedFolderIcon(const QIcon& folder) {
    QIcon icon;
    for (int size : kIconSizes) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(0.5);
        folder.paint(&p, QRect(0, 0, size, size));
        p.setOpacity(1.0);
        const qreal d = size * 0.5;
        const QRectF badge(size - d - 0.5, size - d - 0.5, d, d);
        p.setPen(QPen(QColor(0xc0, 0x39, 0x2b), std::max(1.0, size / 16.0)));
        p.setBrush(Qt::white);
        p.drawEllipse(badge);
        const qreal in = d * 0.28;
        p.setPen(QPen(QColor(0xc0, 0x39, 0x2b), std::max(1.5, size / 12.0), Qt::SolidLine, Qt::RoundCap));
        p.drawLine(badge.topLeft() + QPointF(in, in), badge.bottomRight() - QPointF(in, in));
        p.drawLine(badge.topRight() + QPointF(-in, in), badge.bottomLeft() + QPointF(in, -in));
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

// What kind of file each catalog group holds: the theme's icon name and our fallback.
struct TypeKind {
    const char* Theme;
    const char* Bundled;
};
constexpr TypeKind kGeneric{"text-x-generic", "file-generic"};
constexpr TypeKind kImage{"image-x-generic", "image"};
constexpr TypeKind kDrawing{"x-office-drawing", "drawing"};
constexpr TypeKind kFont{"font-x-generic", "font"};
constexpr TypeKind kVideo{"video-x-generic", "video"};
constexpr TypeKind kAudio{"audio-x-generic", "audio"};
constexpr TypeKind kDocument{"x-office-document", "document"};
constexpr TypeKind kSheet{"x-office-spreadsheet", "spreadsheet"};
constexpr TypeKind kSlides{"x-office-presentation", "presentation"};
constexpr TypeKind kHtml{"text-html", "html"};
constexpr TypeKind kText{"text-x-generic", "text"};
constexpr TypeKind kPdf{"application-pdf", "pdf"};
constexpr TypeKind kArchive{"package-x-generic", "archive"};
constexpr TypeKind kMail{"mail-read", "mail"};
constexpr TypeKind kContacts{"x-office-address-book", "mail"};
constexpr TypeKind kDatabase{"kelvaro-database", "database"}; // no freedesktop name: ours
constexpr TypeKind kProgram{"application-x-executable", "executable"};
constexpr TypeKind kDisc{"media-optical", "disc"};

// Indexed by group number (the catalog of src/browse/type_catalog.cpp).
constexpr std::array<TypeKind, 68> kGroupKinds = {
    kGeneric,  // all files
    kDrawing,  // AutoCAD drawing
    kDrawing,  // AutoCAD DX
    kImage,    // Bitmap
    kDrawing,  // COREL Draw
    kDrawing,  // Encapsulated Postscript
    kDrawing,  // Enhanced Metafile
    kFont,     // Font
    kImage,    // GIF
    kImage,    // JPEG
    kImage,    // PaintShop Pro
    kImage,    // PNG
    kVideo,    // ShockWave Flash
    kImage,    // TIFF
    kFont,     // TrueType Font
    kDrawing,  // Windows Metafile
    kDrawing,  // XARA
    kDrawing,  // 3d Studio Max
    kDocument, // PageMaker
    kDocument, // Help
    kHtml,     // HTML
    kSheet,    // Lotus 123
    kDocument, // Lotus WordPro
    kSheet,    // Excel
    kDocument, // OneNote
    kDrawing,  // Photodraw
    kSlides,   // PowerPoint
    kSheet,    // Project
    kDocument, // Publisher
    kDrawing,  // Visio
    kDocument, // Word
    kDocument, // Write/WordPad
    kDatabase, // Works database
    kMail,     // Outlook MSG
    kSheet,    // Money
    kContacts, // Outlook address book
    kMail,     // Outlook Express
    kDatabase, // Access
    kPdf,      // PDF
    kSheet,    // QuattroPro
    kDocument, // Rich Text
    kDisc,     // CD labeler
    kText,     // Text
    kGeneric,  // Unknown OLE
    kDocument, // WordPerfect 6 and 7
    kDocument, // WordPerfect 8
    kHtml,     // XML
    kArchive,  // Cabinet
    kArchive,  // GZIP
    kArchive,  // LZH
    kArchive,  // RAR
    kArchive,  // TAR
    kArchive,  // ZIP
    kVideo,    // ASF, WMA, WMV
    kAudio,    // Audio Interchange
    kVideo,    // AVI
    kVideo,    // Quicktime
    kAudio,    // MP3
    kVideo,    // MPEG
    kAudio,    // MIDI
    kAudio,    // RealAudio
    kAudio,    // WAVE
    kMail,     // Generic Email
    kHtml,     // Internet Favorites
    kDatabase, // dBase, FoxPro
    kGeneric,  // Other Files
    kImage,    // Photoshop
    kProgram,  // Application
};

bool HasFamily(const QString& family) {
    return QFontDatabase::families().contains(family, Qt::CaseInsensitive);
}

QString FirstInstalled(std::initializer_list<const char*> families) {
    for (const char* f : families)
        if (HasFamily(QString::fromLatin1(f))) return QString::fromLatin1(f);
    return {};
}

QFont FontOf(const QString& family, bool bold) {
    QFont font = family.isEmpty() ? QFont() : QFont(family);
    if (family.isEmpty()) font.setStyleHint(QFont::SansSerif);
    font.setBold(bold);
    return font;
}

// Liberation Sans matches Tahoma's regular widths within 1 %, DejaVu Sans Condensed its bold ones
// (measured in docs/decisions.md); neither alone matches both.
QString TahomaFamily(bool bold) {
    static const QString regular = FirstInstalled({"Tahoma", "Liberation Sans", "DejaVu Sans"});
    static const QString heavy = FirstInstalled({"Tahoma", "DejaVu Sans Condensed", "Liberation Sans"});
    return bold ? heavy : regular;
}

} // namespace

QImage ArtPicture(const QString& name) {
    EnsureResources();
    if (name.isEmpty() || name.contains(QLatin1Char('/'))) return {};
    return QImage(QStringLiteral(":/art/%1.png").arg(name));
}

QImage ArtPicture(int resourceId) {
    switch (resourceId) {
    case 100:
        return ArtPicture(QStringLiteral("check_off"));
    case 101:
        return ArtPicture(QStringLiteral("check_on"));
    case 130:
        return ArtPicture(QStringLiteral("filter_back"));
    case 500:
        return ArtPicture(QStringLiteral("button_down"));
    case 501:
        return ArtPicture(QStringLiteral("button_spare"));
    case 505:
        return ArtPicture(QStringLiteral("button_normal"));
    case 506:
        return ArtPicture(QStringLiteral("button_over"));
    default:
        return {};
    }
}

QIcon AppIcon() {
    EnsureResources();
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/art/app/kelvaro-%1.png").arg(size), QSize(size, size));
    return icon;
}

QIcon FolderPicture(int index) {
    switch (index) {
    case 0:
        return ThemedIcon("computer", QStringLiteral("computer"));
    case 1:
        return ThemedIcon("drive-harddisk", QStringLiteral("drive"));
    case 2:
        return ThemedIcon("folder", QStringLiteral("folder"));
    case 3:
        return DeletedFolderIcon(FolderPicture(2));
    default:
        return {};
    }
}

QIcon TypeGroupPicture(int group) {
    const TypeKind& k =
        group >= 0 && group < static_cast<int>(kGroupKinds.size()) ? kGroupKinds[group] : kGeneric;
    return ThemedIcon(k.Theme, QString::fromLatin1(k.Bundled));
}

QIcon TypePicture(int index) {
    return index == 0 ? FolderPicture(0) : TypeGroupPicture(index - 1);
}

QFont TahomaFont(int pixelSize, bool bold) {
    QFont f = FontOf(TahomaFamily(bold), bold);
    f.setPixelSize(pixelSize);
    return f;
}

QFont TahomaPointFont(int pointSize, bool bold) {
    QFont f = FontOf(TahomaFamily(bold), bold);
    f.setPointSize(pointSize);
    return f;
}

QFont ArialFont(int pointSize, bool bold) {
    static const QString family = FirstInstalled({"Arial", "Liberation Sans"});
    QFont f = FontOf(family, bold);
    f.setPointSize(pointSize);
    return f;
}

} // namespace kv::ui
