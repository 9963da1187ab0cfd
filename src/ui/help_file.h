// Where the local HTML help is: installed with the program, else in the source tree (a build run
// where it was built). The window's Help link opens it, or the online help when there is none.
#pragma once

#include <QString>

namespace kv::ui {

// The help's start page, or empty when no help is installed or beside the build.
QString HelpIndexPath();

} // namespace kv::ui
