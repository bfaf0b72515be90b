// medlox-log: switches Medlox logging on and off for every process of this
// user, and shows where the log files are.

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "log/log_writer.h"
#include "platform/session_switch.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: medlox-log on|off|status\n");
    return 2;
}

void PrintStatus(const std::string& log_folder) {
    // Only looks: a switch made here would start off and keep logging off.
    auto log_switch = platform::SessionSwitch::OpenExisting(log_names::kSwitchEvent);
    if (!log_switch) {
        std::printf("logging: on (the switch does not exist yet; the next process to load Medlox makes it, on)\n");
    } else {
        std::printf("logging: %s\n", log_switch->IsSet() ? "on" : "off");
    }

    if (log_folder.empty()) {
        std::printf("log folder: none (no application-data folder)\n");
        return;
    }
    std::error_code error;
    bool exists = std::filesystem::is_directory(log_folder, error);
    std::printf("log folder: %s%s\n", log_folder.c_str(), exists ? "" : " (missing: nothing is written)");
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

    auto log_switch = platform::SessionSwitch::CreateOrOpen(log_names::kSwitchEvent, nullptr);
    if (!log_switch) {
        std::fprintf(stderr, "medlox-log: cannot open the log switch\n");
        return 1;
    }
    if (command == "on") {
        std::error_code error;
        if (log_folder.empty() || (std::filesystem::create_directories(log_folder, error), error)) {
            std::fprintf(stderr, "medlox-log: cannot create the log folder %s\n", log_folder.c_str());
            return 1;
        }
        log_switch->Set();
        std::printf("logging on; files go to %s\n", log_folder.c_str());
    } else {
        log_switch->Reset();
        std::printf("logging off\n");
    }
    return 0;
}
