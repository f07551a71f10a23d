#include "community/CommunityInstallLedger.h"

#include "client/AppError.h"
#include "client/ObservableProperty.h"
#include "community/CommunityRecordDecoding.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>

#include <memory>

namespace {

void writeWhole(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw AppError(QStringLiteral("Could not write ") + path + QStringLiteral(": ") + file.errorString());
}

} // namespace

QString CommunityInstallLedger::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
           + QStringLiteral("/Quorvallent/Community/installed-packages.json");
}

CommunityInstallLedger::CommunityInstallLedger(QString path, QObject *parent)
    : QObject(parent), m_path(std::move(path)), m_clock([] { return QDateTime::currentDateTimeUtc(); })
{
}

CommunityInstallLedger::~CommunityInstallLedger() = default;

void CommunityInstallLedger::setPath(const QString &path)
{
    m_path = path;
    m_loaded = false;
    m_fileUnreadable = false;
}

void CommunityInstallLedger::setInstalledPackages(const QList<CommunityInstalledPackage> &packages)
{
    assignProperty(this, m_installedPackages, packages, &CommunityInstallLedger::installedPackagesChanged);
}

void CommunityInstallLedger::setInstallingPackageHash(const std::optional<QString> &hash)
{
    assignProperty(this, m_installingPackageHash, hash, &CommunityInstallLedger::installingPackageHashChanged);
}

void CommunityInstallLedger::setInstallProgressMessage(const std::optional<QString> &message)
{
    assignProperty(this, m_installProgressMessage, message, &CommunityInstallLedger::installProgressMessageChanged);
}

void CommunityInstallLedger::load()
{
    m_loaded = true;
    m_fileUnreadable = false;
    QList<CommunityInstalledPackage> packages;
    QFile file(m_path);
    if (file.exists()) {
        try {
            if (!file.open(QIODevice::ReadOnly))
                throw CommunityRecordDecoding::DecodingError(file.errorString());
            packages = CommunityRecordDecoding::installedPackagesFromJSON(file.readAll());
        } catch (const CommunityRecordDecoding::DecodingError &) {
            packages.clear();
            m_fileUnreadable = true;
        }
    }
    setInstalledPackages(packages);
}

void CommunityInstallLedger::loadOnce()
{
    if (!m_loaded)
        load();
}

void CommunityInstallLedger::record(const CommunityInstalledPackage &record)
{
    const CommunityInstalledPackage::Identity identity = record.identity();
    QList<CommunityInstalledPackage> packages;
    for (const CommunityInstalledPackage &p : m_installedPackages) {
        if (p.identity() != identity)
            packages.append(p);
    }
    packages.append(record);
    setInstalledPackages(packages);
}

QByteArray CommunityInstallLedger::encode(const QList<CommunityInstalledPackage> &packages)
{
    return CommunityRecordDecoding::installedPackagesToJSON(packages).pretty().toUtf8();
}

void CommunityInstallLedger::keepUnreadableFile()
{
    QFile file(m_path);
    if (!file.exists())
        return;
    // The user's old history is not thrown away unseen: it stays beside the new one.
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("Could not read ") + m_path + QStringLiteral(": ") + file.errorString());
    writeWhole(m_path + unreadableSuffix(), file.readAll());
}

void CommunityInstallLedger::save()
{
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!QDir().mkpath(folder))
        throw AppError(QStringLiteral("Could not create the folder ") + folder + QLatin1Char('.'));
    if (m_fileUnreadable)
        keepUnreadableFile();
    writeWhole(m_path, encode(m_installedPackages));
    m_fileUnreadable = false;
    m_loaded = true;
}

QString CommunityInstallLedger::timestamp() const
{
    QDateTime now = m_clock().toUTC();
    now.setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
    return now.toString(Qt::ISODate);
}

void CommunityInstallLedger::begin(const QString &hash, const QString &message)
{
    setInstallingPackageHash(hash);
    setInstallProgressMessage(message);
}

void CommunityInstallLedger::end()
{
    setInstallingPackageHash(std::nullopt);
    setInstallProgressMessage(std::nullopt);
}

void CommunityInstallLedger::reportProgress(const QString &hash, const QString &message)
{
    if (m_installingPackageHash && *m_installingPackageHash == hash)
        setInstallProgressMessage(message);
}

CommunityInstallLedger::Progress CommunityInstallLedger::progressReporter(const QString &hash)
{
    // Made on the main thread; the shared pointer may be copied on any thread,
    // the weak pointer inside is only read on the main thread.
    const auto target = std::make_shared<const QPointer<CommunityInstallLedger>>(this);
    return [target, hash](const QString &message) {
        QCoreApplication *application = QCoreApplication::instance();
        if (!application)
            return;
        QMetaObject::invokeMethod(
            application,
            [target, hash, message] {
                if (CommunityInstallLedger *ledger = target->data())
                    ledger->reportProgress(hash, message);
            },
            Qt::QueuedConnection);
    };
}
