#pragma once

#include "client/AppSettings.h"
#include "client/KeychainVault.h"
#include "platform/InMemorySecretStore.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// A fresh settings model per test: a temporary settings file and the secret
// vault in memory.
class SettingsFixture
{
public:
    SettingsFixture()
    {
        QVERIFY(m_dir.isValid());
        KeychainVault::setStore(m_keyring);
        const QString file = m_dir.filePath(QStringLiteral("vault.ini"));
        KeychainVault::setSettingsFactory([file] { return std::make_unique<QSettings>(file, QSettings::IniFormat); });
        KeychainVault::resetForTesting();
        m_store = std::make_unique<QSettings>(m_dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        m_settings = std::make_unique<AppSettings>(m_store.get());
    }

    ~SettingsFixture()
    {
        m_settings.reset();
        KeychainVault::resetForTesting();
        KeychainVault::setStore(nullptr);
        KeychainVault::setSettingsFactory(nullptr);
    }

    AppSettings *settings() const { return m_settings.get(); }
    // The keyring behind the vault, whose calls a test can make fail.
    InMemorySecretStore *keyring() const { return m_keyring.get(); }
    QSettings *store() const { return m_store.get(); }
    // What the store holds under a key, after the settings wrote it.
    QVariant stored(const QString &key) const { return m_store->value(key); }

private:
    QTemporaryDir m_dir;
    std::shared_ptr<InMemorySecretStore> m_keyring = std::make_shared<InMemorySecretStore>();
    std::unique_ptr<QSettings> m_store;
    std::unique_ptr<AppSettings> m_settings;
};
