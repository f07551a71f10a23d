#pragma once

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>

// A settings store on a temporary INI file, the format the application's
// native settings use on Linux, so values come back through the same text
// round trip as in real use.
class SettingsTestStore
{
public:
    // `ini`: raw file content present before the store is opened.
    explicit SettingsTestStore(const QByteArray &ini = {})
    {
        if (!ini.isEmpty()) {
            QFile file(path());
            if (file.open(QIODevice::WriteOnly))
                file.write(ini);
        }
        m_settings = std::make_unique<QSettings>(path(), QSettings::IniFormat);
    }

    QSettings *settings() { return m_settings.get(); }
    QString path() const { return m_dir.filePath(QStringLiteral("settings.ini")); }

    // What a fresh reader of the file sees after everything is flushed.
    QVariant readBack(const QString &key)
    {
        m_settings->sync();
        QSettings other(path(), QSettings::IniFormat);
        return other.value(key);
    }

    QStringList keysOnDisk()
    {
        m_settings->sync();
        QSettings other(path(), QSettings::IniFormat);
        return other.allKeys();
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QSettings> m_settings;
};
