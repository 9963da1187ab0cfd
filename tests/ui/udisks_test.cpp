// The UDisks2 client against a stand-in service on a private bus started by the test.
#include "support/recording_host.h"
#include "ui/udisks.h"
#include "volume/source.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace kv::ui {
namespace {

const QString kNode = QStringLiteral("/dev/kv-fake1");
const QString kResolved = QStringLiteral("/org/freedesktop/UDisks2/block_devices/resolved");

// Plays the UDisks2 manager on the private bus. The class-info annotation makes Qt export its
// slots under the manager interface name once the object is registered.
class StandInManager : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.UDisks2.Manager")
  public slots:
    // Resolves only a devspec whose "path" entry equals kNode. Any other spec gets an empty list,
    // and the options map is ignored.
    QList<QDBusObjectPath> ResolveDevice(const QVariantMap& devspec, const QVariantMap&) {
        if (devspec.value(QStringLiteral("path")).toString() == kNode) return {QDBusObjectPath(kResolved)};
        return {};
    }
};

// Plays a UDisks2 block object. Each test points Image at a file to hand out and may set Refusal
// to make the call fail.
class StandInBlock : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.UDisks2.Block")
  public:
    QString Image;
    // When non-empty, the call answers with a D-Bus error whose message is this text instead of
    // returning a descriptor.
    QString Refusal;
    int Calls = 0;
    // Records whether the last call arrived with the interactive-authorization flag set.
    bool InteractiveAllowed = false;
  public slots:
    QDBusUnixFileDescriptor OpenForBackup(const QVariantMap&) {
        ++Calls;
        // message() comes from QDBusContext and is valid only while a slot runs on behalf of an
        // incoming D-Bus call.
        InteractiveAllowed = message().isInteractiveAuthorizationAllowed();
        if (!Refusal.isEmpty()) {
            // sendErrorReply makes Qt send this error as the reply and drop the empty value
            // returned below.
            sendErrorReply(QStringLiteral("org.freedesktop.UDisks2.Error.NotAuthorizedDismissed"), Refusal);
            return {};
        }
        // Opened read-only so that the first test can check the access mode of the descriptor the
        // client ends up with.
        const int fd = ::open(Image.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
        QDBusUnixFileDescriptor handle(fd); // keeps a duplicate
        ::close(fd);
        // Qt sends the descriptor over the bus as a Unix file descriptor, so the client receives
        // its own copy in its process.
        return handle;
    }
};

class UDisksTest : public ::testing::Test {
  protected:
    // Registers the list type so the manager's reply can be marshalled. If dbus-daemon is missing
    // or fails to start, address_ stays empty and every test skips.
    static void SetUpTestSuite() {
        qDBusRegisterMetaType<QList<QDBusObjectPath>>();
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) return;
        daemon_ = new QProcess;
        daemon_->start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"),
                        QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
        if (!daemon_->waitForStarted(5000)) return;
        // Waits in 5-second steps until a whole line is ready. With --print-address=1 that first
        // stdout line is the bus address; if none arrives, address_ stays empty.
        while (!daemon_->canReadLine() && daemon_->waitForReadyRead(5000)) {
        }
        address_ = QString::fromUtf8(daemon_->readLine()).trimmed();
    }
    static void TearDownTestSuite() {
        // Named connections are dropped before the daemon is killed, so no later test in the
        // process reuses a connection to a dead bus.
        QDBusConnection::disconnectFromBus(QStringLiteral("kv-standin"));
        QDBusConnection::disconnectFromBus(QStringLiteral("kv-client"));
        if (daemon_) {
            daemon_->kill();
            daemon_->waitForFinished(5000);
            delete daemon_;
            daemon_ = nullptr;
        }
    }

    void SetUp() override {
        if (address_.isEmpty()) GTEST_SKIP() << "no dbus-daemon to start a private bus";
        ASSERT_TRUE(dir_.isValid());
        // Both contents are 8 bytes, so one short read tells which object served the descriptor.
        resolved_.Image = Write(QStringLiteral("resolved.img"), "RESOLVED");
        named_.Image = Write(QStringLiteral("named.img"), "BY-NAME!");
        // The service gets its own named connection, separate from "kv-client", so calls travel
        // through the daemon. Qt returns the existing connection when the name is already
        // connected, so later tests reuse it.
        service_ = QDBusConnection::connectToBus(address_, QStringLiteral("kv-standin"));
        ASSERT_TRUE(service_.isConnected()) << service_.lastError().message().toStdString();
        ASSERT_TRUE(service_.registerService(QStringLiteral("org.freedesktop.UDisks2")));
        service_.registerObject(QStringLiteral("/org/freedesktop/UDisks2/Manager"), &manager_,
                                QDBusConnection::ExportAllSlots);
        service_.registerObject(kResolved, &resolved_, QDBusConnection::ExportAllSlots);
        // Registered under the path that UDisksBlockPathOf derives from the node. The client is
        // expected to reach this object when the manager cannot resolve the node.
        service_.registerObject(UDisksBlockPathOf(kNode), &named_, QDBusConnection::ExportAllSlots);
    }
    // Undoes SetUp so the next test can register the same paths and name on the shared connection.
    // DetachAllVolumes frees the letters that tests attached.
    void TearDown() override {
        if (address_.isEmpty()) return;
        service_.unregisterObject(QStringLiteral("/org/freedesktop/UDisks2/Manager"));
        service_.unregisterObject(kResolved);
        service_.unregisterObject(UDisksBlockPathOf(kNode));
        service_.unregisterService(QStringLiteral("org.freedesktop.UDisks2"));
        volume::DetachAllVolumes();
    }

    // EXPECT rather than ASSERT because the function returns a value. The QFile closes at scope
    // end, so the content is flushed before the path is used.
    QString Write(const QString& name, const char* text) {
        const QString path = dir_.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return path;
    }
    UDisksClient Client() {
        // Each call builds a client on the shared "kv-client" connection.
        return UDisksClient(QDBusConnection::connectToBus(address_, QStringLiteral("kv-client")), 10000);
    }

    static QProcess* daemon_;
    static QString address_;
    QTemporaryDir dir_;
    // Starts as an unconnected connection until SetUp assigns the real one.
    QDBusConnection service_{QString()};
    StandInManager manager_;
    StandInBlock resolved_, named_;
};
QProcess* UDisksTest::daemon_ = nullptr;
QString UDisksTest::address_;

// pread at offset 0 leaves the file position alone. It reads at most 16 bytes, which holds both
// 8-byte images, and a failed or empty read yields an empty string.
std::string ReadAll(int fd) {
    char buf[16] = {};
    const ssize_t n = ::pread(fd, buf, sizeof buf, 0);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

TEST_F(UDisksTest, HandsBackAReadOnlyDescriptorTheVolumeReaderUses) {
    UDisksClient client = Client();
    // Going through the manager's ResolveDevice gives kResolved, not the name-derived path.
    EXPECT_EQ(client.BlockObjectPath(kNode), kResolved);
    const UDisksOpenResult r = client.OpenForBackup(kNode);
    ASSERT_GE(r.Fd, 0) << r.Error.toStdString();
    EXPECT_EQ(resolved_.Calls, 1);
    EXPECT_TRUE(resolved_.InteractiveAllowed) << "polkit may ask the user for a password";
    // O_ACCMODE keeps only the access-mode bits of the status flags.
    EXPECT_EQ(::fcntl(r.Fd, F_GETFL) & O_ACCMODE, O_RDONLY);
    EXPECT_EQ(ReadAll(r.Fd), "RESOLVED");

    // Attaches the received descriptor under letter 'e' and reads it back through a volume handle,
    // which shows the volume reader can use it.
    ASSERT_TRUE(volume::AttachVolumeFd('e', kNode.toStdString(), r.Fd));
    int error = 0;
    auto handle = volume::OpenVolumeHandle('e', error);
    ASSERT_TRUE(handle);
    char buf[8] = {};
    ASSERT_EQ(handle->ReadAt(buf, 8, 0), 8);
    EXPECT_EQ(std::string(buf, 8), "RESOLVED");
}

TEST_F(UDisksTest, WithoutResolveDeviceTheObjectIsNamedAfterTheNode) {
    // With no manager object, ResolveDevice fails, so the client must fall back to the path built
    // from the node, served by named_.
    service_.unregisterObject(QStringLiteral("/org/freedesktop/UDisks2/Manager"));
    UDisksClient client = Client();
    const UDisksOpenResult r = client.OpenForBackup(kNode);
    ASSERT_GE(r.Fd, 0) << r.Error.toStdString();
    EXPECT_EQ(ReadAll(r.Fd), "BY-NAME!");
    ::close(r.Fd);
}

TEST_F(UDisksTest, ARefusalComesBackWithItsReason) {
    // Set on resolved_ because the manager still resolves kNode to it. The error text must come
    // back unchanged and must not count as a missing service.
    resolved_.Refusal = QStringLiteral("Not authorized to perform operation");
    UDisksClient client = Client();
    const UDisksOpenResult r = client.OpenForBackup(kNode);
    EXPECT_EQ(r.Fd, -1);
    EXPECT_FALSE(r.ServiceMissing);
    EXPECT_EQ(r.Error, resolved_.Refusal);
}

TEST_F(UDisksTest, NoServiceOrNoBusIsSaidSo) {
    service_.unregisterService(QStringLiteral("org.freedesktop.UDisks2"));
    UDisksClient client = Client();
    UDisksOpenResult r = client.OpenForBackup(kNode);
    EXPECT_EQ(r.Fd, -1);
    EXPECT_TRUE(r.ServiceMissing) << r.Error.toStdString();

    // A connection name that was never connected stands for having no bus at all.
    UDisksClient nowhere(QDBusConnection(QStringLiteral("kv-no-such-bus")));
    r = nowhere.OpenForBackup(kNode);
    EXPECT_EQ(r.Fd, -1);
    EXPECT_TRUE(r.ServiceMissing);
}

TEST_F(UDisksTest, GrantedAccessIsAttachedAndLogged) {
    test::RecordingHost host;
    UDisksClient client = Client();
    // GrantRawAccess opens the node through the client, attaches it under 'f' and logs a single
    // line with the letter in upper case.
    ASSERT_TRUE(GrantRawAccess('f', kNode.toStdString(), client));
    ASSERT_TRUE(volume::FindVolume('f') && volume::FindVolume('f')->Fd);
    EXPECT_EQ(host.Texts(),
              std::vector<std::string>{"Read-only access to /dev/kv-fake1 (F:) granted through UDisks2"});
}

TEST_F(UDisksTest, RefusedOrMissingTheLogSaysWhyAndHowToGetAccess) {
    const std::string group =
        "To read drives without being asked, join the disk group (sudo adduser $USER disk) and log in again";
    // Each case gives the refusal text, whether the service stays registered, and the exact lines
    // expected. A busy device adds the unmount hint, and every case ends with the disk-group hint.
    const struct {
        const char* Refusal;
        bool Service;
        std::vector<std::string> Lines;
    } cases[] = {
        {"Not authorized to perform operation",
         true,
         {"UDisks2 did not open /dev/kv-fake1 (F:): Not authorized to perform operation", group}},
        {"Error opening /dev/kv-fake1: Device or resource busy",
         true,
         {"UDisks2 did not open /dev/kv-fake1 (F:): Error opening /dev/kv-fake1: Device or resource busy",
          "The drive is in use, probably mounted: unmount it (keep it plugged in) and scan again", group}},
        {"",
         false,
         {"You may not read /dev/kv-fake1 (F:), and UDisks2, which could grant access, is not available",
          group}},
    };
    for (const auto& c : cases) {
        test::RecordingHost host;
        resolved_.Refusal = QString::fromLatin1(c.Refusal);
        // Only the last case drops the name, so the earlier cases still reach the service.
        if (!c.Service) service_.unregisterService(QStringLiteral("org.freedesktop.UDisks2"));
        UDisksClient client = Client();
        EXPECT_FALSE(GrantRawAccess('f', kNode.toStdString(), client));
        // A failed grant must leave 'f' unattached, which also gives the next case a free letter.
        EXPECT_FALSE(volume::FindVolume('f'));
        EXPECT_EQ(host.Texts(), c.Lines);
        // The first line of each failure is logged at error level.
        EXPECT_EQ(host.Lines.front().Level, core::kError);
    }
}

// In these cases letters and digits are kept, while '-' and '_' each become an underscore followed
// by the character's lower-case hex code: '-' gives _2d and '_' gives _5f.
TEST(UDisksPath, NodesAreEscapedAsUDisks2NamesThem) {
    const struct {
        const char* Node;
        const char* Name;
    } cases[] = {{"/dev/sdb1", "sdb1"},
                 {"/dev/mmcblk0p1", "mmcblk0p1"},
                 {"/dev/dm-0", "dm_2d0"},
                 {"/dev/md_a", "md_5fa"}};
    for (const auto& c : cases)
        EXPECT_EQ(UDisksBlockPathOf(QString::fromLatin1(c.Node)),
                  QStringLiteral("/org/freedesktop/UDisks2/block_devices/") + QString::fromLatin1(c.Name));
}

} // namespace
} // namespace kv::ui

#include "udisks_test.moc"
