// The picture lists of the main window: folder pictures (computer, drive, folder, deleted
// folder), one type picture per file-type group, and the two check-box pictures. They come from
// the freedesktop icon theme where one is installed, else from the style's own icons.
#pragma once

#include <QIcon>

#include <vector>

namespace kv::ui {

// 0 computer, 1 drive, 2 folder, 3 deleted folder.
std::vector<QIcon> FolderPictures();
// 0 computer, then group g's picture at g + 1.
std::vector<QIcon> TypePictures();
// 13 x 13 check boxes: unticked and ticked.
QIcon CheckPicture(bool ticked);

} // namespace kv::ui
