// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

// A file medlox-play writes; every failure becomes a PlayError with
// kExitOutputFailed that names the file.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

class OutputFile {
public:
    explicit OutputFile(const std::string& path);

    void Write(const void* data, size_t size);
    void WriteText(const std::string& text) { Write(text.data(), text.size()); }
    void SeekTo(int64_t offset);
    // Flushes and closes; reports what the system could not write.
    void Close();

    const std::string& path() const { return path_; }

private:
    struct Closer {
        void operator()(FILE* file) const { std::fclose(file); }
    };

    [[noreturn]] void Fail(const char* what) const;

    std::string path_;
    std::unique_ptr<FILE, Closer> file_;
};
