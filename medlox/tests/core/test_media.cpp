// SPDX-License-Identifier: LGPL-2.1-or-later
#include "test_media.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <stdexcept>

#include "child_process.h"
#include "temp_dir.h"

namespace core_test {

const std::string& MakeMedia(const std::string& name, const std::vector<std::string>& args) {
    static std::mutex mutex;
    static std::map<std::string, std::string> made;
    std::lock_guard<std::mutex> guard(mutex);
    auto found = made.find(name);
    if (found != made.end()) {
        return found->second;
    }
    const char* binary_dir = getenv("MEDLOX_TEST_BINARY_DIR");
    std::string folder = std::string(binary_dir != nullptr ? binary_dir : "/tmp") + "/core/media";
    test_support::MakeDirs(folder);
    std::string path = folder + "/" + name;
    if (!test_support::FileExists(path)) {
        // Made under a name of its own and renamed, so that programs running
        // at the same time never see half a file.
        std::string extension = name.substr(name.rfind('.'));
        std::string partial = path + "." + std::to_string(getpid()) + extension;
        std::vector<std::string> full = {"-nostdin", "-loglevel", "error", "-y"};
        full.insert(full.end(), args.begin(), args.end());
        full.push_back(partial);
        std::string output;
        int status = test_support::RunProgram("/usr/bin/ffmpeg", full, {}, &output);
        if (status != 0 || rename(partial.c_str(), path.c_str()) != 0) {
            throw std::runtime_error("ffmpeg could not make " + path + ": " + output);
        }
    }
    return made.emplace(name, path).first->second;
}

}  // namespace core_test
