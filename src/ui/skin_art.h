// Kelvaro's own pictures (rendered from data/art/*.svg into the program's resources), the
// pictures of the trees from the freedesktop icon theme with bundled fallbacks, and the fonts
// that stand in for the Windows faces the window was laid out with.
#pragma once

#include <QFont>
#include <QIcon>
#include <QImage>
#include <QString>

namespace kv::ui {

// Picture resources by their numbers: 100 and 101 the unticked and ticked check boxes (13 x 13),
// 130 the filter dialog's background, 500, 501, 505 and 506 the button faces of the default set
// (held down, spare, normal, mouse over). A null image for any other number.
QImage ArtPicture(int resourceId);

// Pictures by name: "banner", "button_normal", "button_over", "button_down", "button_spare",
// "button_disabled", "panel", "progress_back", "progress_fore", "separator", "splash",
// "check_off", "check_on", "filter_back", "kelvaro". A null image for an unknown name.
QImage ArtPicture(const QString& name);

// The application icon in all its sizes (window title bars and task bars).
QIcon AppIcon();

// The folder pictures of the drive and folder trees: 0 computer, 1 drive, 2 folder,
// 3 deleted folder. From the icon theme where it has them, else Kelvaro's own.
QIcon FolderPicture(int index);

// The type tree's picture of a catalog group (0..67; anything else gets the generic file).
QIcon TypeGroupPicture(int group);

// The type tree's picture list: 0 computer, then group g at g + 1.
QIcon TypePicture(int index);

// The face the windows were laid out in (Tahoma) at `pixelSize`: Tahoma itself where fontconfig
// has it, else the installed face closest to its widths (Liberation Sans for regular text,
// DejaVu Sans Condensed for bold), else the default sans serif.
QFont TahomaFont(int pixelSize, bool bold = false);
// The same at a size in points (the window's 8 pt text, the 10 pt links).
QFont TahomaPointFont(int pointSize, bool bold = false);

// Arial, the button captions' face: Arial where installed, else its metric twin Liberation Sans.
QFont ArialFont(int pointSize, bool bold = false);

} // namespace kv::ui
