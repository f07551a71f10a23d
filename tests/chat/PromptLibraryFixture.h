#pragma once

#include "chat/PromptLibraryStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// A prompt library of its own for each test: the user's data and
// configuration folders point into a fresh temporary folder, where the
// library file and the settings stores (the application's own and the ones
// earlier versions used) are seeded and read back.
class PromptLibraryFixture
{
public:
    static constexpr const char *ownStore = "Vantrel/Vantrel Studio";

    // Once per test program, before any store exists.
    static void prepareApplication()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Vantrel"));
        QCoreApplication::setApplicationName(QStringLiteral("Vantrel Studio"));
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    PromptLibraryFixture() : m_dir(std::make_unique<QTemporaryDir>())
    {
        QVERIFY(m_dir->isValid());
        qputenv("XDG_DATA_HOME", m_dir->filePath(QStringLiteral("data")).toUtf8());
        qputenv("XDG_CONFIG_HOME", m_dir->filePath(QStringLiteral("config")).toUtf8());
        QDir().mkpath(m_dir->filePath(QStringLiteral("data")));
        QDir().mkpath(m_dir->filePath(QStringLiteral("config")));
        locations = PromptLibraryStore::Locations::standard();
    }

    std::unique_ptr<PromptLibraryStore> makeStore() const
    {
        return std::make_unique<PromptLibraryStore>(locations);
    }

    // The store a screen under test shows, made on first use.
    PromptLibraryStore *store()
    {
        if (!m_store)
            m_store = makeStore();
        return m_store.get();
    }

    // Saves a prompt with a fresh id.
    void add(const QString &title, const QString &text) { store()->save({QUuid::createUuid(), title, text}); }

    QString path(const QString &name) const { return m_dir->filePath(name); }

    void seed(const QString &store, const QString &key, const QVariant &value) const
    {
        QSettings settings(locations.settingsFile(store), QSettings::IniFormat);
        settings.setValue(key, value);
        settings.sync();
        QCOMPARE(settings.status(), QSettings::NoError);
    }

    QVariant stored(const QString &store, const QString &key) const
    {
        QSettings settings(locations.settingsFile(store), QSettings::IniFormat);
        return settings.value(key);
    }

    void writeFile(const QByteArray &bytes) const
    {
        QDir().mkpath(QFileInfo(locations.fileName).absolutePath());
        QFile file(locations.fileName);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    QByteArray fileBytes() const
    {
        QFile file(locations.fileName);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Backups of an unusable library file, oldest name first.
    QStringList backups() const
    {
        const QFileInfo file(locations.fileName);
        return QDir(file.absolutePath())
            .entryList({file.fileName() + QStringLiteral(".bak-*")}, QDir::Files, QDir::Name);
    }

    PromptLibraryStore::Locations locations;

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<PromptLibraryStore> m_store;
};
