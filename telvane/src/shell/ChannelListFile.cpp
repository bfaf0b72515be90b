// SPDX-License-Identifier: LGPL-2.1-or-later
#include "telvane/ChannelListFile.h"

#include "telvane/ChannelList.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>

namespace telvane {

namespace {

const QString kFileName = QStringLiteral("list.dat");

// Qt's own error strings are English; the user reads Chinese. For reads.
QString describeFileError(const QFileDevice& file, const QString& path) {
    switch (file.error()) {
        case QFileDevice::PermissionsError:
            return QStringLiteral("没有权限");
        case QFileDevice::OpenError:
            if (!QFileInfo(QFileInfo(path).absolutePath()).isDir())
                return QStringLiteral("所在的文件夹不存在");
            if (QFileInfo(path).isDir()) return QStringLiteral("这是一个文件夹");
            return QStringLiteral("无法打开（没有权限或文件不存在）");
        case QFileDevice::ReadError:
            return QStringLiteral("读取出错");
        case QFileDevice::ResourceError:
            return QStringLiteral("系统资源不足");
        default:
            return QStringLiteral("文件错误（代码 %1）").arg(file.error());
    }
}

// The causes of a failed write that a user can act on, by the system's
// error number; Qt reports them with strerror's text.
struct WriteCause {
    int errorNumber;
    const char* text;
};
const WriteCause kWriteCauses[] = {
    {EACCES, "没有写入权限"},       {EPERM, "没有写入权限"},    {EROFS, "所在的文件系统是只读的"},
    {ENOSPC, "磁盘已满"},           {EDQUOT, "超出了磁盘配额"}, {EISDIR, "这是一个文件夹"},
    {ENOENT, "所在的文件夹不存在"}, {EIO, "磁盘读写出错"},
};

bool isBelow(const QString& path, const QString& folder) {
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

}  // namespace

bool isSystemProgramFolder(const QString& programFolder) {
    // Links are followed: /bin is /usr/bin on Debian, and a link into a
    // store is the store's.
    const QString canonical = QFileInfo(programFolder).canonicalFilePath();
    const QString folder = canonical.isEmpty() ? QDir::cleanPath(programFolder) : canonical;
    static const char* const kSystemFolders[] = {
        "/usr",       "/bin",       "/sbin", "/opt", "/snap", "/app", "/var/lib/flatpak",
        "/nix/store", "/gnu/store",
    };
    for (const char* system : kSystemFolders) {
        if (isBelow(folder, QString::fromLatin1(system))) return true;
    }
    return isBelow(folder, QStringLiteral(TELVANE_INSTALL_BINDIR));
}

QString chooseChannelListPath(const QString& programFolder, bool programFolderWritable,
                              const QString& dataFolder) {
    const QString inDataFolder = QDir(dataFolder).filePath(kFileName);
    // A file in a system folder would outlive the package and be read, but
    // not replaced, by every other user.
    if (isSystemProgramFolder(programFolder)) return inDataFolder;
    const QString besideProgram = QDir(programFolder).filePath(kFileName);
    if (programFolderWritable || QFileInfo::exists(besideProgram)) return besideProgram;
    return inDataFolder;
}

QString describeWriteFailure(const QString& systemText, const QString& path) {
    for (const WriteCause& cause : kWriteCauses) {
        if (systemText.contains(QString::fromLocal8Bit(std::strerror(cause.errorNumber))))
            return QString::fromUtf8(cause.text);
    }
    // QSaveFile refuses a file it may not replace before it writes anything,
    // in words of its own.
    const QFileInfo file(path);
    if (file.exists() && !file.isWritable()) return QStringLiteral("没有写入权限");
    if (!QFileInfo(file.absolutePath()).isDir()) return QStringLiteral("所在的文件夹不存在");
    return QStringLiteral("系统报告：%1").arg(systemText);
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
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        *error = QStringLiteral("无法写入：%1").arg(describeWriteFailure(file.errorString(), path));
        return false;
    }
    return true;
}

}  // namespace telvane
