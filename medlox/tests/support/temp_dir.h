// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <map>
#include <string>

namespace test_support {

// A fresh folder under the system's temporary folder, removed with its
// contents when this goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Environment for a child process that keeps its per-user state and its
// session objects (log switch, slots) inside `dir`.
std::map<std::string, std::string> PrivateUserEnvironment(const TempDir& dir);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);
bool FileExists(const std::string& path);
void MakeDirs(const std::string& path);

}  // namespace test_support
