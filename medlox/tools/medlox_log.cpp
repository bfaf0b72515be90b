// SPDX-License-Identifier: LGPL-2.1-or-later
// medlox-log: switches Medlox logging on and off for every process of this
// user, and shows where the log files are.

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "log/log_writer.h"
#include "platform/app_data_folder.h"
#include "platform/session_switch.h"

namespace {

// Turns a named session switch on or off, or reports its state together with the log folder's
// contents. The folder string steers all messages: empty means no usable path, a relative one is
// resolved by each process for itself, and an absolute one can be created and listed here. For
// "on", the folder is prepared before the switch is set, so a failure there leaves the switch as
// it was. The exit code is 0 on success, 1 on a failure and 2 on wrong usage.
int Usage() {
    std::fprintf(stderr, "usage: medlox-log on|off|status\n");
    return 2;
}

// Without an application-data folder the library writes to "Log/" in its
// current folder; MedloxLogFolder() then gives that relative path.
bool IsRelative(const std::string& log_folder) {
    return !log_folder.empty() && log_folder[0] != '/';
}

void PrintStatus(const std::string& log_folder) {
    // Only looks: a switch made here would start off and keep logging off.
    auto log_switch = platform::SessionSwitch::OpenExisting(log_names::kSwitchEvent);
    // A switch that cannot be opened is treated like a missing one, so both are reported as on.
    auto state = log_switch ? log_switch->Read() : platform::SessionSwitch::State::Missing;
    if (state == platform::SessionSwitch::State::Missing) {
        std::printf(
            "logging: on (the switch does not exist yet; the next process to load Medlox makes it, "
            "on)\n");
    } else {
        std::printf("logging: %s\n", state == platform::SessionSwitch::State::Set ? "on" : "off");
    }

    if (log_folder.empty()) {
        std::printf("log folder: none (the path under %s is too long: nothing is written)\n",
                    platform::UserAppDataFolder(false).c_str());
        return;
    }
    if (IsRelative(log_folder)) {
        std::printf(
            "log folder: %s in each process's current folder (no application-data folder)\n",
            log_folder.c_str());
        return;
    }
    std::error_code error;
    // The error_code overload returns false on failure, so a folder that cannot be examined also
    // shows as missing.
    bool exists = std::filesystem::is_directory(log_folder, error);
    std::printf("log folder: %s%s\n", log_folder.c_str(),
                exists ? "" : " (missing: nothing is written)");
    if (!exists) {
        return;
    }
    for (const auto& entry : std::filesystem::directory_iterator(log_folder, error)) {
        if (entry.is_regular_file(error)) {
            std::printf("  %s  %ju bytes\n", entry.path().filename().c_str(),
                        static_cast<uintmax_t>(entry.file_size(error)));
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        return Usage();
    }
    std::string command = argv[1];
    std::string log_folder = MedloxLogFolder();

    if (command == "status") {
        PrintStatus(log_folder);
        return 0;
    }
    if (command != "on" && command != "off") {
        return Usage();
    }
    // Only "on" needs a usable path; "off" goes on to the switch even without one.
    if (command == "on" && log_folder.empty()) {
        std::fprintf(stderr, "medlox-log: the path under %s is too long: Medlox writes no log\n",
                     platform::UserAppDataFolder(false).c_str());
        return 1;
    }
    // A relative folder is not created, because it would land in this tool's current folder and
    // not in those of the logging processes.
    if (command == "on" && !IsRelative(log_folder)) {
        std::error_code error;
        // The error is tested instead of the return value, which is also false when the folder
        // already exists.
        if ((std::filesystem::create_directories(log_folder, error), error)) {
            std::fprintf(stderr, "medlox-log: cannot create the log folder %s\n",
                         log_folder.c_str());
            return 1;
        }
    }

    // Creates the switch if need be, so that "off" also takes effect before any process has made
    // one; a missing switch counts as on.
    auto log_switch = platform::SessionSwitch::CreateOrOpen(log_names::kSwitchEvent, nullptr);
    bool on = command == "on";
    if (!log_switch || !(on ? log_switch->Set() : log_switch->Reset())) {
        std::fprintf(stderr, "medlox-log: cannot set the log switch\n");
        return 1;
    }
    if (!on) {
        std::printf("logging off\n");
    } else if (IsRelative(log_folder)) {
        std::printf(
            "logging on; files go to %s in each process's current folder where it exists "
            "(no application-data folder)\n",
            log_folder.c_str());
    } else {
        std::printf("logging on; files go to %s\n", log_folder.c_str());
    }
    return 0;
}
