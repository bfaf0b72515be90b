#ifndef MEDLOX_STREAM_IO_H
#define MEDLOX_STREAM_IO_H

/*
 * The interfaces of the stream I/O library (libPipora.so) that Medlox reads
 * strv:// sources from. The library exports CreateIOManager; Medlox asks it
 * for the manager at every open and close of a strv source and never
 * releases the manager. The operations keep this order in the virtual table,
 * the destructor first.
 */

#include <cstdint>

class IIOStream {
protected:
    // Slot 0. Never called by Medlox: streams are handed back to their manager.
    virtual ~IIOStream() = default;

public:
    // Opens the source: a strv URL for a live stream (live true), a path for
    // a stored file. 0 for success, any other value is an error code.
    virtual int Open(const char* url, bool live) = 0;
    virtual void Close() = 0;
    // 0 or more for success, with *size set.
    virtual int GetSize(int64_t* size) = 0;
    // 0 for success, with *bytes_read set (at most `size`).
    virtual int Read(unsigned char* buffer, int size, int* bytes_read) = 0;
    // `whence` is SEEK_SET, SEEK_CUR or SEEK_END. 0 for success, with
    // *new_position set; any other value is an error code.
    virtual int Seek(int64_t position, int whence, int64_t* new_position) = 0;
    // Not called by Medlox.
    virtual void Reserved() {}
    // Non-zero when the stream cannot seek.
    virtual int IsStreamed() = 0;
};

class IIOManager {
protected:
    // Slot 0. Never called by Medlox: the manager belongs to its library.
    virtual ~IIOManager() = default;

public:
    // The stream for an identifier, or null when there is none.
    virtual IIOStream* GetStream(int ioid) = 0;
    virtual void ReleaseStream(IIOStream* stream) = 0;
    virtual void ReleaseStreamById(int ioid) = 0;
};

// The one export of the stream I/O library: stores the manager in *manager
// and returns 0, or returns another value when there is none.
extern "C" typedef int (*CreateIOManagerFunction)(IIOManager** manager);
#define MEDLOX_CREATE_IO_MANAGER_NAME "CreateIOManager"

#endif
