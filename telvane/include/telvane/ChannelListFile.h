#pragma once

#include <QByteArray>
#include <QString>

namespace telvane {

// "list.dat" in the folder of the program file.
QString defaultChannelListPath();

// Reads the whole file; refuses files larger than ChannelList::kMaxBytes.
bool readChannelListFile(const QString& path, QByteArray* bytes, QString* error);

// Replaces the file in one step: a crash during the write leaves the old file whole.
bool writeChannelListFile(const QString& path, const QByteArray& bytes, QString* error);

} // namespace telvane
