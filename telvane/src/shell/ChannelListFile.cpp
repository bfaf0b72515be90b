#include "telvane/ChannelListFile.h"

#include "telvane/ChannelList.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>

namespace telvane {

QString defaultChannelListPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/list.dat");
}

bool readChannelListFile(const QString& path, QByteArray* bytes, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("无法读取 %1：%2").arg(path, file.errorString());
        return false;
    }
    if (file.size() > ChannelList::kMaxBytes) {
        *error = QStringLiteral("%1 过大（超过 %2 MiB）").arg(path).arg(ChannelList::kMaxBytes / (1024 * 1024));
        return false;
    }
    *bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        *error = QStringLiteral("无法读取 %1：%2").arg(path, file.errorString());
        return false;
    }
    return true;
}

bool writeChannelListFile(const QString& path, const QByteArray& bytes, QString* error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        *error = QStringLiteral("无法写入 %1：%2").arg(path, file.errorString());
        return false;
    }
    return true;
}

} // namespace telvane
