// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <QByteArray>
#include <QString>

namespace telvane {

// True for a folder that belongs to an installation rather than to a user:
// /usr (and /usr/local), /bin, /sbin, /opt, the stores of snap, flatpak,
// Nix and Guix, and the folder this build installs its program into.
// Root may write there, but a file left there outlives the package.
bool isSystemProgramFolder(const QString& programFolder);

// Where "list.dat" is kept when no path is given. An installed copy (a
// system folder, see above) keeps it in the user's data folder, whatever
// is beside the program. A copy run where it was built or unpacked keeps it
// beside the program when it is already there or the folder is writable,
// otherwise in the user's data folder too.
QString chooseChannelListPath(const QString& programFolder, bool programFolderWritable,
                              const QString& dataFolder);

// chooseChannelListPath for this program: its own folder, and
// $XDG_DATA_HOME/telvane (~/.local/share/telvane).
QString defaultChannelListPath();

// Reads the whole file; refuses files larger than ChannelList::kMaxBytes.
// *error says why in the user's language, without the path.
bool readChannelListFile(const QString& path, QByteArray* bytes, QString* error);

// Replaces the file in one step: a crash during the write leaves the old file
// whole. *error says why in the user's language, without the path: the cause
// the system gave for the failed write (no permission, a full disk, a
// read-only file system, ...).
bool writeChannelListFile(const QString& path, const QByteArray& bytes, QString* error);

// The cause of a failed write in the user's language, from the text the
// system gave for it (Qt passes on strerror's text) and what is on disk.
QString describeWriteFailure(const QString& systemText, const QString& path);

}  // namespace telvane
