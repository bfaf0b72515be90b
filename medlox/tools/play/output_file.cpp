// SPDX-License-Identifier: LGPL-2.1-or-later
#include "output_file.h"

#include <cerrno>
#include <cstring>

#include "play_error.h"

// Opens the file for binary writing, replacing old contents, and turns each failure in opening,
// writing, seeking or closing into an exception through Fail.
OutputFile::OutputFile(const std::string& path)
    : path_(path), file_(std::fopen(path.c_str(), "wb")) {
    if (!file_) {
        Fail("cannot create");
    }
}

void OutputFile::Write(const void* data, size_t size) {
    if (size > 0 && std::fwrite(data, 1, size, file_.get()) != size) {
        Fail("cannot write");
    }
}

void OutputFile::SeekTo(int64_t offset) {
    if (std::fseek(file_.get(), static_cast<long>(offset), SEEK_SET) != 0) {
        Fail("cannot seek in");
    }
}

void OutputFile::Close() {
    // Released before closing, so the destructor cannot close it again, even when Fail throws. A
    // second Close does nothing.
    if (file_ && std::fclose(file_.release()) != 0) {
        Fail("cannot write");
    }
}

void OutputFile::Fail(const char* what) const {
    throw PlayError(kExitOutputFailed,
                    std::string(what) + " " + path_ + ": " + std::strerror(errno));
}
