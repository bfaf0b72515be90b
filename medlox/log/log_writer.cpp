// SPDX-License-Identifier: LGPL-2.1-or-later
#include "log/log_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "log/log_message_format.h"
#include "platform/app_data_folder.h"
#include "platform/native_names.h"
#include "platform/system_info.h"

namespace {

const char* const kLevelNames[50] = {
    "ALLWAYS", "???????", "???????", "???????", "???????", "???????", "???????", "???????",
    "???????", "FATAL  ", "???????", "???????", "???????", "???????", "???????", "???????",
    "???????", "???????", "???????", "ERROR  ", "???????", "???????", "???????", "???????",
    "???????", "???????", "???????", "???????", "???????", "WARNING", "???????", "???????",
    "???????", "???????", "???????", "???????", "???????", "???????", "???????", "TRACE  ",
    "???????", "???????", "???????", "???????", "???????", "???????", "???????", "???????",
    "???????", "DETAIL ",
};

constexpr char kLineStart[] = "\r\n";

// snprintf into a fixed buffer; false when the text did not fit.
bool FormatInto(char* out, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
bool FormatInto(char* out, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int length = vsnprintf(out, size, format, args);
    va_end(args);
    return length >= 0 && static_cast<size_t>(length) < size;
}

// The whole of `length` bytes, unless the file refuses them; a signal
// that cuts a write short does not.
void WriteAll(int fd, const char* bytes, size_t length) {
    while (length > 0) {
        ssize_t written = write(fd, bytes, length);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        bytes += written;
        length -= static_cast<size_t>(written);
    }
}

// Every file, new or appended to, starts on a fresh line.
void StartFile(int fd) { WriteAll(fd, kLineStart, sizeof kLineStart - 1); }

// Appends to `path`, made when missing, as fopen's "a" mode does.
platform::UniqueFd OpenForAppending(const std::string& path) {
    return platform::UniqueFd(open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666));
}

}  // namespace

const char* LogLevelName(int level) {
    return level >= 1 && level <= 50 ? kLevelNames[level - 1] : "???????";
}

int FormatLogPrefix(char* out, size_t size, int level, int year, int month, int day, int hour,
                    int minute, int second, int millisecond) {
    constexpr size_t kPrefixLength = 34;
    auto in_range = [](int value, int limit) { return value >= 0 && value < limit; };
    if (size > kPrefixLength && in_range(year, 10000) && in_range(month, 100) &&
        in_range(day, 100) && in_range(hour, 100) && in_range(minute, 100) &&
        in_range(second, 100) && in_range(millisecond, 1000)) {
        // Every message pays for this, so the usual case skips snprintf; the
        // bytes are those of "<%s><%.4d-%.2d-%.2d %.2d:%.2d:%.2d %.3d>".
        auto put = [&out](size_t at, int value, int digits) {
            for (int i = digits - 1; i >= 0; --i, value /= 10) {
                out[at + static_cast<size_t>(i)] = static_cast<char>('0' + value % 10);
            }
        };
        // The separators come from the template; the fields go over it.
        memcpy(out, "<.......><0000-00-00 00:00:00 000>", kPrefixLength + 1);
        memcpy(out + 1, LogLevelName(level), 7);
        put(10, year, 4);
        put(15, month, 2);
        put(18, day, 2);
        put(21, hour, 2);
        put(24, minute, 2);
        put(27, second, 2);
        put(30, millisecond, 3);
        return static_cast<int>(kPrefixLength);
    }
    int length = snprintf(out, size, "<%s><%.4d-%.2d-%.2d %.2d:%.2d:%.2d %.3d>",
                          LogLevelName(level), year, month, day, hour, minute, second, millisecond);
    if (length < 0 || size == 0) {
        return 0;
    }
    return static_cast<size_t>(length) < size ? length : static_cast<int>(size - 1);
}

namespace {

// "<app data>/Vantrel/Strova/", made in its fixed buffer; false when it
// does not fit.
bool FormatBaseFolder(const std::string& app_data, std::string* base) {
    char text[CLogWriter::kPathBufferSize];
    if (!FormatInto(text, sizeof text, log_names::kBaseFolder, app_data.c_str())) {
        return false;
    }
    *base = platform::NativePath(text);
    return true;
}

// The log file of instance slot `slot` in `log_folder`, and its backup;
// false when either does not fit its bound.
bool FormatLogFilePaths(const std::string& log_folder, int slot, std::string* path,
                        std::string* backup) {
    char file_name[CLogWriter::kPathBufferSize];
    bool fits = slot == 0
                    ? FormatInto(file_name, sizeof file_name, "%s", log_names::kFileName)
                    : FormatInto(file_name, sizeof file_name, "%d_%s", slot, log_names::kFileName);
    std::string file_path = log_folder + file_name;
    char backup_text[CLogWriter::kPathBufferSize];
    if (!fits || file_path.size() >= CLogWriter::kPathBufferSize ||
        !FormatInto(backup_text, sizeof backup_text, "%s.bak", file_path.c_str())) {
        return false;
    }
    *path = file_path;
    *backup = backup_text;
    return true;
}

}  // namespace

std::string MedloxLogFolder() {
    std::string log_folder = platform::NativePath(log_names::kLogFolder);
    std::string app_data = platform::UserAppDataFolder(false);
    if (!app_data.empty()) {
        std::string base;
        if (!FormatBaseFolder(app_data, &base)) {
            return {};
        }
        log_folder = base + log_folder;
    }
    // The writer refuses a path that does not fit; slot 0 has the shortest.
    std::string path;
    std::string backup;
    return FormatLogFilePaths(log_folder, 0, &path, &backup) ? log_folder : std::string();
}

CLogWriter::CLogWriter() {
    TakeSlot();

    // A base folder or path longer than its bound is refused: the path stays
    // empty and the file is never opened.
    std::string base;
    if (MakeBaseFolder(&base)) {
        FormatLogFilePaths(base + platform::NativePath(log_names::kLogFolder), slot_, &path_,
                           &backup_path_);
    }

    platform::SessionSwitch::Origin origin;
    switch_event_ = platform::SessionSwitch::CreateOrOpen(log_names::kSwitchEvent, &origin);
    if (switch_event_ && origin == platform::SessionSwitch::Origin::Created) {
        switch_event_->Set();
    }
    PollSwitch();
}

CLogWriter::~CLogWriter() {
    std::lock_guard<platform::RecursiveLock> guard(lock_);
    CloseLogFile();
    switch_event_.reset();
    slot_mutex_.reset();
    probed_slots_.clear();
}

void CLogWriter::TakeSlot() {
    for (slot_ = 0; slot_ < log_names::kSlotCount; ++slot_) {
        char name[kPathBufferSize];
        FormatInto(name, sizeof name, "%s_%s_%d", log_names::kSlotMutexPrefix, log_names::kFileName,
                   slot_);
        platform::SlotMarker::Origin origin;
        auto marker = platform::SlotMarker::Open(name, &origin);
        if (slot_mutex_) {
            probed_slots_.push_back(std::move(slot_mutex_));
        }
        slot_mutex_ = std::move(marker);
        // A marker that cannot be made at all ends the search, as a name
        // that did not exist does.
        if (!slot_mutex_ || origin == platform::SlotMarker::Origin::Created) {
            return;
        }
    }
}

bool CLogWriter::MakeBaseFolder(std::string* base) {
    base->clear();
    std::string app_data = platform::UserAppDataFolder(true);
    if (app_data.empty()) {
        return true;
    }
    std::string folder;
    if (!FormatBaseFolder(app_data, &folder)) {
        return false;
    }
    if (platform::IsDirectory(folder)) {
        *base = folder;
        return true;
    }
    // Make every missing folder on the way, ignoring what exists; only the
    // last one decides.
    bool last_made = false;
    for (size_t slash = folder.find('/', 1); slash != std::string::npos;
         slash = folder.find('/', slash + 1)) {
        std::string part = folder.substr(0, slash);
        last_made = mkdir(part.c_str(), 0700) == 0 || platform::IsDirectory(part);
    }
    if (last_made) {
        *base = folder;
    }
    return true;
}

void CLogWriter::PollSwitch() {
    if (!switch_event_) {
        return;
    }
    // Without a switch file the next process to load the library makes one,
    // set; so a missing switch means on here too.
    bool signalled = switch_event_->Read() != platform::SessionSwitch::State::Reset;
    if (signalled == on_.load(std::memory_order_relaxed)) {
        return;
    }
    std::lock_guard<platform::RecursiveLock> guard(lock_);
    if (signalled && !on_) {
        on_ = true;
        OpenLogFile();
    } else if (!signalled && on_) {
        on_ = false;
        CloseLogFile();
    }
}

void CLogWriter::OpenLogFile() {
    open_file_.reset(new (std::nothrow) OpenFile);
    if (!open_file_) {
        return;
    }
    if (!path_.empty()) {
        open_file_->fd = OpenForAppending(path_);
    }
    if (!open_file_->fd) {
        open_file_.reset();
        return;
    }
    StartFile(open_file_->fd.get());
    struct stat info {};
    if (fstat(open_file_->fd.get(), &info) == 0) {
        open_file_->count = static_cast<uint32_t>(std::min<off_t>(info.st_size, UINT32_MAX));
    }
}

void CLogWriter::CloseLogFile() { open_file_.reset(); }

void CLogWriter::Log(int level, const char* format, ...) {
    PollSwitch();
    if (!on_.load(std::memory_order_relaxed)) {
        return;
    }
    std::lock_guard<platform::RecursiveLock> guard(lock_);
    if (!open_file_) {
        return;
    }
    // Read under the lock, so that the stamps are in file order.
    const platform::WallTime now = platform::WallTimeNow();
    // The prefix is made in place, within the bound of its own buffer.
    size_t prefix_length =
        stamp_.Write(line_, kPrefixBufferSize, level, now.seconds, now.millisecond);
    size_t room = sizeof line_ - prefix_length;

    va_list args;
    va_start(args, format);
    // A longer message is cut at the end of the buffer; a format the runtime
    // rejects leaves the prefix alone.
    size_t message_length = FormatLogMessage(line_ + prefix_length, room, format, args);
    va_end(args);
    WriteLine(line_, prefix_length + message_length);
}

void CLogWriter::WriteLine(const char* line, size_t length) {
    int fd = open_file_->fd.get();
    if (fd < 0) {
        return;
    }
    // One write(2) and no stdio buffer: the line is in the file on return.
    WriteAll(fd, line, length);
    open_file_->count += static_cast<uint32_t>(length);
    if (open_file_->count >= size_limit_) {
        Rotate();
    }
}

void CLogWriter::Rotate() {
    open_file_->fd.reset();
    remove(backup_path_.c_str());
    rename(path_.c_str(), backup_path_.c_str());
    remove(path_.c_str());
    open_file_->fd = OpenForAppending(path_);
    if (open_file_->fd) {
        StartFile(open_file_->fd.get());
    }
    open_file_->count = 0;
}
