/*
 * Chooses where the channel list is kept on disk and reads or writes it there as raw bytes.
 * Reading and writing return false on failure and leave a Chinese message in *error, built from
 * the device's error code; on success *error is not touched. The contents are not parsed here,
 * only their size is checked on reading.
 */
#include "telvane/ChannelListFile.h"

#include "telvane/ChannelList.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace telvane {

namespace {

const QString kFileName = QStringLiteral("list.dat");

// Qt's own error strings are English; the user reads Chinese.
QString describeFileError(const QFileDevice& file, const QString& path) {
    switch (file.error()) {
        case QFileDevice::PermissionsError:
            return QStringLiteral("没有权限");
        case QFileDevice::OpenError:
            // OpenError covers several causes, so the path itself is examined: first for a missing
            // parent folder, then for being a folder.
            if (!QFileInfo(QFileInfo(path).absolutePath()).isDir())
                return QStringLiteral("所在的文件夹不存在");
            if (QFileInfo(path).isDir()) return QStringLiteral("这是一个文件夹");
            return QStringLiteral("无法打开（没有权限或文件不存在）");
        case QFileDevice::ReadError:
            return QStringLiteral("读取出错");
        case QFileDevice::WriteError:
            return QStringLiteral("写入出错（磁盘可能已满）");
        case QFileDevice::ResourceError:
            return QStringLiteral("磁盘空间或系统资源不足");
        case QFileDevice::RenameError:
            return QStringLiteral("无法替换原有文件");
        default:
            return QStringLiteral("文件错误（代码 %1）").arg(file.error());
    }
}

}  // namespace

QString chooseChannelListPath(const QString& programFolder, bool programFolderWritable,
                              const QString& dataFolder) {
    const QString besideProgram = QDir(programFolder).filePath(kFileName);
    // A list already beside the program wins even when that folder is read-only. Only with no file
    // there and no write access does the data folder serve.
    if (programFolderWritable || QFileInfo::exists(besideProgram)) return besideProgram;
    return QDir(dataFolder).filePath(kFileName);
}

QString defaultChannelListPath() {
    const QString programFolder = QCoreApplication::applicationDirPath();
    const QString dataFolder =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
        QStringLiteral("/telvane");
    return chooseChannelListPath(programFolder, QFileInfo(programFolder).isWritable(), dataFolder);
}

bool readChannelListFile(const QString& path, QByteArray* bytes, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("无法读取：%1").arg(describeFileError(file, path));
        return false;
    }
    // Checked before readAll() so that an oversized file is not brought into memory; exactly
    // kMaxBytes still passes.
    if (file.size() > ChannelList::kMaxBytes) {
        *error =
            QStringLiteral("文件过大（超过 %1 MiB）").arg(ChannelList::kMaxBytes / (1024 * 1024));
        return false;
    }
    *bytes = file.readAll();
    // readAll() has no failure result of its own, so *bytes may hold partial data when this
    // returns false.
    if (file.error() != QFileDevice::NoError) {
        *error = QStringLiteral("无法读取：%1").arg(describeFileError(file, path));
        return false;
    }
    return true;
}

bool writeChannelListFile(const QString& path, const QByteArray& bytes, QString* error) {
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and commit() puts it in place of the old one, so a
    // failure in any of the three steps leaves the old list intact.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        *error = QStringLiteral("无法写入：%1").arg(describeFileError(file, path));
        return false;
    }
    return true;
}

}  // namespace telvane
