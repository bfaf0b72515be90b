#pragma once

#include <string>

namespace telvane::demo {

std::string homePage();
std::string blankPage();
std::string livePage(const std::string& channelText);

// The simple pages; empty when the path is not one of them.
std::string otherPage(const std::string& path);

std::string htmlEscape(const std::string& text);

} // namespace telvane::demo
