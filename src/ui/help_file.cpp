#include "ui/help_file.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

namespace kv::ui {

QString HelpIndexPath() {
    const QString page = QStringLiteral("/index.html");
    const QStringList folders = {
        // Installed: the data folder given at build time, then the same relative to the program
        // (an installed tree moved elsewhere as a whole).
        QStringLiteral(KELVARO_INSTALL_HELP_DIR),
        QCoreApplication::applicationDirPath() + QStringLiteral("/../share/kelvaro/help"),
        // Run from the build tree.
        QStringLiteral(KELVARO_SOURCE_DIR "/docs/help"),
    };
    for (const QString& folder : folders) {
        const QFileInfo f(folder + page);
        if (f.isFile()) return f.canonicalFilePath();
    }
    return {};
}

} // namespace kv::ui
