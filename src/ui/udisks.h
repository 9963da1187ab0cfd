// Raw-device rights for the window, asked of the system the way desktop disk tools ask: UDisks2
// opens the block device for us (OpenForBackup: read-only; polkit asks the user for a password)
// and hands the descriptor over D-Bus. A Qt window never runs as root.
#pragma once

#include <QDBusConnection>
#include <QString>

#include <string>

namespace kv::ui {

struct UDisksOpenResult {
    int Fd = -1;                 // read-only descriptor, owned by the caller; -1 on failure
    bool ServiceMissing = false; // no bus, or nothing answers for UDisks2 on it
    QString Error;               // the bus's or the service's words when it failed
};

class UDisksClient {
  public:
    // `bus` is the system bus in the program, a private bus in the tests.
    explicit UDisksClient(QDBusConnection bus, int timeoutMs = 180000);

    // The UDisks2 object of a block device node: asked of the service (ResolveDevice), else the
    // path UDisks2 names it by.
    QString BlockObjectPath(const QString& devNode);

    // Asks UDisks2 to open `devNode` for reading. While the answer is awaited (the user may be
    // typing a password) the window repaints but takes no input.
    UDisksOpenResult OpenForBackup(const QString& devNode);

  private:
    QDBusConnection bus_;
    int timeoutMs_;
};

// The object path UDisks2 gives the block device `devNode` (/dev/sdb1 -> .../block_devices/sdb1).
QString UDisksBlockPathOf(const QString& devNode);

// When the block device of `letter` cannot be opened for lack of rights, asks UDisks2 for it and
// attaches the letter to the descriptor it hands back. Says in the status log what was granted or,
// when UDisks2 is missing or refuses, why and how to get access. True when nothing stands in the
// way of reading the letter any more (image files and other errors are left to the reader).
bool RequestRawAccess(char letter, UDisksClient& client);

// The asking part of RequestRawAccess, for a letter whose device `path` may not be opened: the
// descriptor UDisks2 hands back is attached to the letter; the status log says what happened.
bool GrantRawAccess(char letter, const std::string& path, UDisksClient& client);

// RequestRawAccess for every ticked drive, before a scan.
void RequestRawAccessForTickedDrives(UDisksClient& client);

} // namespace kv::ui
