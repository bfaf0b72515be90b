// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef MEDLOX_STREAM_IO_H
#define MEDLOX_STREAM_IO_H

/*
 * The interfaces of the stream I/O library (libPipora.so) that Medlox reads
 * strv:// sources from. The library exports CreateIOManager; Medlox asks it
 * for the manager at every open and close of a strv source and never
 * releases the manager.
 *
 * Table layout: each object's first member points to its table of
 * operations, one entry per slot in the order below (entry n is slot n),
 * each called with the object as its first argument. A library not written
 * in C++ lays out the same table. Slot 0, and slot 6 of IIOStream, are
 * placeholders Medlox never calls. Neither interface has a virtual
 * destructor, which would take two entries: Medlox never deletes these
 * objects, it hands streams back to their manager, and the manager belongs
 * to its library.
 */

#include <cstdint>

class IIOStream {
public:
    // Slot 0. Not called by Medlox.
    virtual void Reserved0() {}
    // Slot 1. Opens the source: a strv URL for a live stream (live true), a
    // path for a stored file. 0 for success, any other value is an error
    // code.
    virtual int Open(const char* url, bool live) = 0;
    // Slot 2.
    virtual void Close() = 0;
    // Slot 3. 0 or more for success, with *size set.
    virtual int GetSize(int64_t* size) = 0;
    // Slot 4. 0 for success, with *bytes_read set (at most `size`).
    virtual int Read(unsigned char* buffer, int size, int* bytes_read) = 0;
    // Slot 5. `whence` is SEEK_SET, SEEK_CUR or SEEK_END. 0 for success, with
    // *new_position set; any other value is an error code.
    virtual int Seek(int64_t position, int whence, int64_t* new_position) = 0;
    // Slot 6. Not called by Medlox.
    virtual void Reserved6() {}
    // Slot 7. Non-zero when the stream cannot seek.
    virtual int IsStreamed() = 0;

protected:
    ~IIOStream() = default;
};

class IIOManager {
public:
    // Slot 0. Not called by Medlox.
    virtual void Reserved0() {}
    // Slot 1. The stream for an identifier, or null when there is none.
    virtual IIOStream* GetStream(int ioid) = 0;
    // Slot 2.
    virtual void ReleaseStream(IIOStream* stream) = 0;
    // Slot 3.
    virtual void ReleaseStreamById(int ioid) = 0;

protected:
    ~IIOManager() = default;
};

// The one export of the stream I/O library: stores the manager in *manager
// and returns 0, or returns another value when there is none.
extern "C" typedef int (*CreateIOManagerFunction)(IIOManager** manager);
#define MEDLOX_CREATE_IO_MANAGER_NAME "CreateIOManager"

#endif
