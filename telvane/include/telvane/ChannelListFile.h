#pragma once

#include <QByteArray>
#include <QString>

namespace telvane {

// Where "list.dat" is kept when no path is given: beside the program when it
// is already there or the program's folder is writable (a copy run where it
// was built or unpacked), otherwise in the user's data folder, so that an
// installed copy keeps its list between starts.
QString chooseChannelListPath(const QString& programFolder, bool programFolderWritable,
                              const QString& dataFolder);

// chooseChannelListPath for this program: its own folder, and
// $XDG_DATA_HOME/telvane (~/.local/share/telvane).
QString defaultChannelListPath();

// Reads the whole file; refuses files larger than ChannelList::kMaxBytes.
// *error says why in the user's language, without the path.
bool readChannelListFile(const QString& path, QByteArray* bytes, QString* error);

// Replaces the file in one step: a crash during the write leaves the old file
// whole. *error says why in the user's language, without the path.
bool writeChannelListFile(const QString& path, const QByteArray& bytes, QString* error);

}  // namespace telvane
