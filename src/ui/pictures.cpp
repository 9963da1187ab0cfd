/*
 * Builds the icon lists the main window's trees use. Each picture comes from the desktop icon
 * theme by freedesktop name, falling back to a standard icon of the current Qt style when the
 * theme lacks that name. Type groups share a handful of generic theme names, and the check-box
 * pictures are painted by the style itself into small pixmaps.
 */
#include "ui/pictures.h"

#include "browse/type_catalog.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOptionButton>

#include <array>
#include <string_view>

namespace kv::ui {

namespace {

QIcon Themed(const char* name, QStyle::StandardPixmap fallback) {
    return QIcon::fromTheme(QString::fromLatin1(name), QApplication::style()->standardIcon(fallback));
}

// The freedesktop icon name of each type group (by group number).
const char* GroupIconName(std::size_t group) {
    switch (group) {
    case 7:
    case 14:
        return "font-x-generic";
    case 12:
    case 53:
    case 55:
    case 56:
    case 58:
        return "video-x-generic";
    case 19:
        return "help-browser";
    case 20:
        return "text-html";
    case 21:
    case 23:
    case 39:
        return "x-office-spreadsheet";
    case 26:
        return "x-office-presentation";
    case 33:
    case 35:
    case 36:
    case 63:
        return "internet-mail";
    case 38:
        return "application-pdf";
    case 42:
    case 43:
    case 46:
        return "text-x-generic";
    case 47:
    case 48:
    case 49:
    case 50:
    case 51:
    case 52:
        return "package-x-generic";
    case 54:
    case 57:
    case 59:
    case 61:
        return "audio-x-generic";
    case 67:
        return "application-x-executable";
    case 65:
        return "unknown";
    default:
        break;
    }
    // A group in neither the switch, this table nor 66 gets the generic document icon: group 2
    // gives image-x-generic, group 0 gives x-office-document.
    static constexpr std::array<std::size_t, 14> kImages = {1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 13, 15, 16, 45};
    if (group == 66) return "image-x-generic";
    for (std::size_t g : kImages)
        if (g == group) return "image-x-generic";
    return "x-office-document";
}

} // namespace

std::vector<QIcon> FolderPictures() {
    return {Themed("computer", QStyle::SP_ComputerIcon), Themed("drive-harddisk", QStyle::SP_DriveHDIcon),
            Themed("folder", QStyle::SP_DirIcon), Themed("user-trash", QStyle::SP_TrashIcon)};
}

std::vector<QIcon> TypePictures() {
    std::vector<QIcon> pictures{Themed("computer", QStyle::SP_ComputerIcon)};
    // Index 0 holds the computer picture, so group g lands at g + 1 and the list holds
    // kTypeGroupCount + 1 icons.
    for (std::size_t g = 0; g < browse::kTypeGroupCount; ++g)
        pictures.push_back(Themed(GroupIconName(g), QStyle::SP_FileIcon));
    return pictures;
}

QIcon CheckPicture(bool ticked) {
    QPixmap pixmap(13, 13);
    // A transparent fill first, so only the box the style draws shows. The painter is ended before
    // the pixmap is wrapped in the icon.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    QStyleOptionButton option;
    option.rect = pixmap.rect();
    option.state = QStyle::State_Enabled | (ticked ? QStyle::State_On : QStyle::State_Off);
    QApplication::style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &painter);
    painter.end();
    return QIcon(pixmap);
}

} // namespace kv::ui
