// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "log/log_stamp.h"
#include "platform/recursive_lock.h"
#include "platform/session_switch.h"
#include "platform/slot_marker.h"
#include "platform/unique_fd.h"

enum LogLevel {
    LOG_ALLWAYS = 1,
    LOG_FATAL = 10,
    LOG_ERROR = 20,
    LOG_WARNING = 30,
    LOG_TRACE = 40,
    LOG_DETAIL = 50,
};

// Names shared by the writer and by whoever switches logging on and off.
namespace log_names {
constexpr const char kSwitchEvent[] = "STROVA_GLOBAL_LOG_EVENT";
constexpr const char kSlotMutexPrefix[] = "STROVA_LOG_0xCDFA6543";
constexpr const char kFileName[] = "Medlox.log";
constexpr int kSlotCount = 1000;
// The base folder below the application-data folder, and the log folder below that.
constexpr const char kBaseFolder[] = "%s\\Vantrel\\Strova\\";
constexpr const char kLogFolder[] = "Log\\";
}  // namespace log_names

// The seven-character name printed for a level; "???????" outside the table.
const char* LogLevelName(int level);

// The 34-character line prefix, "<TRACE  ><2010-03-05 14:07:09 045>".
// Returns the characters written (34), cut to fit `size`.
int FormatLogPrefix(char* out, size_t size, int level, int year, int month, int day, int hour,
                    int minute, int second, int millisecond);

// The folder the log files go to, as the writer works it out: normally
// "<app data>/Vantrel/Strova/Log/"; the relative "Log/" (in each process's
// current folder) when there is no application-data folder; empty when the
// folder's path is too long for the path bounds, and then nothing is logged
// at all. Creates nothing.
std::string MedloxLogFolder();

// The process's one log writer. Appends time-stamped, levelled lines to the
// log file of this process's instance slot while the session-wide switch is
// on. Log() never fails and never throws.
class CLogWriter {
public:
    CLogWriter();
    ~CLogWriter();
    CLogWriter(const CLogWriter&) = delete;
    CLogWriter& operator=(const CLogWriter&) = delete;

    void Log(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));

    // For tests and the command-line tool.
    int Slot() const { return slot_; }
    const std::string& Path() const { return path_; }

    static constexpr uint32_t kSizeLimit = 0x2000000;
    static constexpr size_t kPrefixBufferSize = 256;
    static constexpr size_t kLineBufferSize = 32768;
    static constexpr size_t kPathBufferSize = 260;

private:
    // The file and the bytes in it; no descriptor after a failed re-open.
    struct OpenFile {
        platform::UniqueFd fd;
        uint32_t count = 0;
    };

    void TakeSlot();
    // The base folder, made when missing; empty (a relative log path)
    // without an application-data folder or when it cannot be made. False
    // when its path is too long: then there is no log.
    static bool MakeBaseFolder(std::string* base);
    void PollSwitch();
    void OpenLogFile();
    void CloseLogFile();
    void WriteLine(const char* line, size_t length);
    void Rotate();

    std::unique_ptr<platform::SessionSwitch> switch_event_;
    std::unique_ptr<platform::SlotMarker> slot_mutex_;
    // Markers of slots that already existed when probed, held until exit:
    // other processes see each of them taken until then, even after its
    // owner has gone, and the slot numbers and log file names
    // (N_Medlox.log) they take follow from that.
    std::vector<std::unique_ptr<platform::SlotMarker>> probed_slots_;
    platform::RecursiveLock lock_;
    // Read without the lock first, then again under it.
    std::atomic<bool> on_{false};
    uint32_t size_limit_ = kSizeLimit;
    std::unique_ptr<OpenFile> open_file_;
    std::string path_;
    std::string backup_path_;
    int slot_ = 0;
    // Guarded by lock_; fixed so that a message costs no allocation.
    char line_[kLineBufferSize];
    LogStamp stamp_;  // guarded by lock_
};

// The writer every part of the library logs through. It is built before any
// other static object of the library and torn down after all of them.
extern CLogWriter g_LogWriter;
