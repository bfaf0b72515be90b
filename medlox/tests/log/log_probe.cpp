// SPDX-License-Identifier: LGPL-2.1-or-later
// A process with the library's log writer loaded, driven line by line from
// stdin so tests can run several of them side by side. Every command is
// answered with one line once it is done.
//   info                 -> "<slot> <path>"
//   log <level> <text>   -> logs <text>; "\r", "\n" and "\\" are unescaped
//   long <n>             -> logs a message of n 'x' characters
//   threads <t> <m>      -> t threads log m messages each
//   switch on|off        -> sets or resets the session-wide log switch
//   cd <folder>          -> makes <folder> the current folder

#include <unistd.h>

#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "log/log_writer.h"
#include "platform/session_switch.h"

namespace {

std::string Unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            char next = text[++i];
            out += next == 'r' ? '\r' : next == 'n' ? '\n' : next;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

int main() {
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        if (command == "info") {
            std::cout << g_LogWriter.Slot() << ' ' << g_LogWriter.Path() << std::endl;
            continue;
        }
        if (command == "log") {
            int level = 0;
            words >> level;
            std::string text;
            std::getline(words >> std::ws, text);
            g_LogWriter.Log(level, "%s", Unescape(text).c_str());
        } else if (command == "long") {
            size_t length = 0;
            words >> length;
            g_LogWriter.Log(LOG_TRACE, "%s", std::string(length, 'x').c_str());
        } else if (command == "threads") {
            int thread_count = 0;
            int messages = 0;
            words >> thread_count >> messages;
            std::vector<std::thread> threads;
            for (int t = 0; t < thread_count; ++t) {
                threads.emplace_back([t, messages] {
                    for (int m = 0; m < messages; ++m) {
                        g_LogWriter.Log(LOG_TRACE, "thread %d message %d %s\r\n", t, m,
                                        "abcdefghijklmnopqrstuvwxyz0123456789");
                    }
                });
            }
            for (auto& thread : threads) {
                thread.join();
            }
        } else if (command == "switch") {
            std::string state;
            words >> state;
            auto log_switch =
                platform::SessionSwitch::CreateOrOpen(log_names::kSwitchEvent, nullptr);
            if (state == "on") {
                log_switch->Set();
            } else {
                log_switch->Reset();
            }
        } else if (command == "cd") {
            std::string folder;
            std::getline(words >> std::ws, folder);
            if (chdir(folder.c_str()) != 0) {
                std::cout << "failed" << std::endl;
                continue;
            }
        } else {
            std::cout << "unknown" << std::endl;
            continue;
        }
        std::cout << "ok" << std::endl;
    }
    return 0;
}
