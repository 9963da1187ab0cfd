/*
 * Obtains read access to block devices the user may not open by asking UDisks2 over D-Bus to open
 * them and hand back a descriptor. RequestRawAccessForTickedDrives walks the ticked drives.
 * RequestRawAccess probes each device and goes on to GrantRawAccess only on EACCES or EPERM.
 * GrantRawAccess calls UDisksClient::OpenForBackup and attaches the returned descriptor to the
 * drive letter. OpenForBackup resolves the object path through BlockObjectPath and then waits for
 * the answer in a local event loop, so a password prompt can run while the window keeps painting.
 * Outcomes go to the status log.
 */
#include "ui/udisks.h"

#include "core/host.h"
#include "core/tables.h"
#include "core/text.h"
#include "volume/source.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusUnixFileDescriptor>
#include <QEventLoop>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv::ui {

namespace {

// Bus name that both D-Bus calls in this file are addressed to.
const QString kService = QStringLiteral("org.freedesktop.UDisks2");

// Sends `msg` and waits for its answer in a local loop that paints but leaves input alone.
QDBusMessage CallAndWait(QDBusConnection& bus, const QDBusMessage& msg, int timeoutMs) {
    // The asynchronous call plus watcher lets a local loop spin until the reply or the timeout
    // arrives; a call already finished enters no loop.
    QDBusPendingCallWatcher watcher(bus.asyncCall(msg, timeoutMs));
    if (!watcher.isFinished()) {
        QEventLoop loop;
        QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
        // Excluding user input keeps clicks and keys from reentering the window while a polkit
        // prompt may be open; repaint events still run.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    // On timeout or a bus failure this is an error message, which callers detect by its type.
    return watcher.reply();
}

// These names mean nothing answers on the bus for the service; any other error name is reported as
// UDisks2's own refusal.
bool IsServiceMissing(const QDBusMessage& reply) {
    const QString name = reply.errorName();
    return name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
           name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner") ||
           name == QLatin1String("org.freedesktop.DBus.Error.NoServer") ||
           name == QLatin1String("org.freedesktop.DBus.Error.Disconnected");
}

void Say(const std::string& text, int level) {
    core::ShowStatus(text, level, false);
}

} // namespace

QString UDisksBlockPathOf(const QString& devNode) {
    // UDisks2 names objects after the node, every byte outside [A-Za-z0-9] written as _xx.
    const QByteArray name = QFileInfo(devNode).fileName().toUtf8();
    // For /dev/sdb1 the name stays sdb1; for /dev/dm-0 the '-' (0x2d) becomes _2d, giving dm_2d0.
    QString escaped;
    for (char c : name) {
        // Unsigned, so a UTF-8 byte above 0x7F prints as two hex digits rather than as a negative
        // number.
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9'))
            escaped += QLatin1Char(c);
        else
            escaped += QStringLiteral("_%1").arg(u, 2, 16, QLatin1Char('0'));
    }
    return QStringLiteral("/org/freedesktop/UDisks2/block_devices/") + escaped;
}

UDisksClient::UDisksClient(QDBusConnection bus, int timeoutMs)
    : bus_(std::move(bus)), timeoutMs_(timeoutMs) {}

QString UDisksClient::BlockObjectPath(const QString& devNode) {
    QDBusMessage msg = QDBusMessage::createMethodCall(
        kService, QStringLiteral("/org/freedesktop/UDisks2/Manager"),
        QStringLiteral("org.freedesktop.UDisks2.Manager"), QStringLiteral("ResolveDevice"));
    // ResolveDevice takes a spec dictionary naming the node by its path, then an empty options
    // dictionary.
    msg << QVariantMap{{QStringLiteral("path"), devNode}} << QVariantMap{};
    // No interactive authorization is allowed on this call, so it gets a fixed 10 s limit instead
    // of timeoutMs_.
    const QDBusMessage reply = CallAndWait(bus_, msg, 10000);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
        const auto paths = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().first());
        // The first path returned wins; an error reply or an empty list falls through to the
        // name-derived path.
        if (!paths.isEmpty()) return paths.first().path();
    }
    // Older UDisks2 has no ResolveDevice; its object names follow the node.
    return UDisksBlockPathOf(devNode);
}

UDisksOpenResult UDisksClient::OpenForBackup(const QString& devNode) {
    UDisksOpenResult r;
    // With no bus connection nothing can answer, so this counts as a missing service, with the
    // connection's last error as the text.
    if (!bus_.isConnected()) {
        r.ServiceMissing = true;
        r.Error = bus_.lastError().message();
        return r;
    }
    QDBusMessage msg = QDBusMessage::createMethodCall(kService, BlockObjectPath(devNode),
                                                      QStringLiteral("org.freedesktop.UDisks2.Block"),
                                                      QStringLiteral("OpenForBackup"));
    // Lets polkit ask the user for a password instead of failing at once when authorization is
    // needed.
    msg.setInteractiveAuthorizationAllowed(true);
    // The method's single options dictionary, left empty.
    msg << QVariantMap{};
    const QDBusMessage reply = CallAndWait(bus_, msg, timeoutMs_);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        r.ServiceMissing = IsServiceMissing(reply);
        // The service's message is preferred; the bare error name is used when it sent none.
        r.Error = reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
        return r;
    }
    const auto handle = reply.arguments().isEmpty()
                            ? QDBusUnixFileDescriptor()
                            : qvariant_cast<QDBusUnixFileDescriptor>(reply.arguments().first());
    if (!handle.isValid()) {
        r.Error = QStringLiteral("no file descriptor came back");
        return r;
    }
    // The handle closes its descriptor when it goes: keep a duplicate.
    r.Fd = ::fcntl(handle.fileDescriptor(), F_DUPFD_CLOEXEC, 0);
    if (r.Fd < 0) r.Error = QString::fromLocal8Bit(std::strerror(errno));
    return r;
}

bool RequestRawAccess(char letter, UDisksClient& client) {
    const auto v = volume::FindVolume(letter);
    // An unknown letter, a memory volume or one that already holds a descriptor needs nothing from
    // UDisks2.
    if (!v || v->Memory || v->Fd) return true;
    struct stat st {};
    // Only block devices go to UDisks2; image files and paths that cannot be stat'ed are left to
    // the reader.
    if (::stat(v->Path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return true;
    // A trial open decides: success means the user already has the rights, and the probe
    // descriptor is closed at once.
    const int probe = ::open(v->Path.c_str(), O_RDONLY | O_CLOEXEC);
    if (probe >= 0) {
        ::close(probe);
        return true;
    }
    // Only a permissions failure is worth asking about; other errors are left for the reader to
    // report.
    if (errno != EACCES && errno != EPERM) return true;

    return GrantRawAccess(letter, v->Path, client);
}

bool GrantRawAccess(char letter, const std::string& path, UDisksClient& client) {
    // Names the drive in messages; for example, /dev/sdb1 with letter d gives "/dev/sdb1 (D:)".
    const std::string drive = path + " (" + core::UpperAscii(letter) + ":)";
    const UDisksOpenResult r = client.OpenForBackup(QString::fromStdString(path));
    // A descriptor that AttachVolumeFd refuses is reported below as not read-only.
    if (r.Fd >= 0 && volume::AttachVolumeFd(letter, path, r.Fd)) {
        Say("Read-only access to " + drive + " granted through UDisks2", core::kInformation);
        return true;
    }
    if (r.Fd >= 0)
        Say("UDisks2 handed back a descriptor for " + drive + " that is not read-only; it was not used",
            core::kError);
    else if (r.ServiceMissing)
        Say("You may not read " + drive + ", and UDisks2, which could grant access, is not available",
            core::kError);
    else
        Say("UDisks2 did not open " + drive + ": " + r.Error.toStdString(), core::kError);
    // Checked after whichever failure message was given, on the error text alone.
    if (r.Error.contains(QLatin1String("busy"), Qt::CaseInsensitive))
        Say("The drive is in use, probably mounted: unmount it (keep it plugged in) and scan again",
            core::kInformation);
    // This hint is logged on every failure path.
    Say("To read drives without being asked, join the disk group (sudo adduser $USER disk) and log in again",
        core::kInformation);
    return false;
}

// Each result is dropped: outcomes are only reported in the status log.
void RequestRawAccessForTickedDrives(UDisksClient& client) {
    for (const auto& d : core::DriveTable)
        if (d.Ticked) RequestRawAccess(d.Letter, client);
}

} // namespace kv::ui
