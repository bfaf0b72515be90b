// SPDX-License-Identifier: LGPL-2.1-or-later
#include "telvane/DemoPortal.h"

#include "Pages.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

namespace telvane::demo {

struct DemoPortal::Impl {
    httplib::Server server;
    std::thread thread;
    // Set by the loop's thread when listening returns, so that start can tell a loop that failed
    // at once from one that is not running yet.
    std::atomic<bool> loopEnded{false};
    int port = 0;

    // Guards hits, channelList and videoFile; mutable because videoPath is const and locks it as
    // well.
    mutable std::mutex mutex;
    std::map<std::string, int> hits;
    std::optional<CannedResponse> channelList;
    std::atomic<bool> blankPages{false};
    std::string videoFile = builtChannelVideoFile();

    void route();
    std::string videoPath() const;
};

namespace {

const char* const kHtml = "text/html; charset=utf-8";
const char* const kText = "text/plain; charset=utf-8";

// Why a file cannot serve as the video; empty when it can.
std::string videoFileProblem(const std::string& path, std::uintmax_t& size) {
    if (path.empty()) return "没有指定视频文件";
    std::error_code error;
    // Given an error_code, these calls report a failure through it instead of throwing; a missing
    // file simply counts as not regular.
    if (!std::filesystem::is_regular_file(path, error)) return "找不到文件 " + path;
    size = std::filesystem::file_size(path, error);
    if (error) return "无法读取 " + path + "（" + error.message() + "）";
    if (size == 0) return path + " 是空文件";
    return {};
}

struct VideoFile {
    std::string bytes;
    std::string problem;  // empty when the bytes are there
};

// Reads as many bytes as the file had when it was checked. If it has become shorter since then,
// the read fails and a problem is returned, not half a video.
VideoFile readVideoFile(const std::string& path) {
    std::uintmax_t size = 0;
    std::string problem = videoFileProblem(path, size);
    if (!problem.empty()) return {{}, problem};
    VideoFile file;
    file.bytes.resize(static_cast<size_t>(size));
    std::ifstream in(path, std::ios::binary);
    if (!in.read(file.bytes.data(), static_cast<std::streamsize>(file.bytes.size())))
        return {{}, "无法读取 " + path};
    return file;
}

// Only whether the file is there and how big and old it is: the pages are
// asked for far more often than the video, which is read whole.
ChannelVideo channelVideo(const std::string& path) {
    std::uintmax_t size = 0;
    std::string problem = videoFileProblem(path, size);
    if (!problem.empty()) return {{}, problem};
    std::error_code error;
    const auto changed = std::filesystem::last_write_time(path, error).time_since_epoch().count();
    // Size and change time make a new address when the file is replaced, so a page loaded later
    // does not play a copy of the old one. 5000 bytes changed at 77 end in "?v=5000-77"; the query
    // plays no part in choosing the route.
    return {std::string(kChannelVideoPath) + "?v=" + std::to_string(size) + "-" +
                std::to_string(changed),
            {}};
}

}  // namespace

std::string builtChannelVideoFile() {
#ifdef TELVANE_DEMO_VIDEO
    return TELVANE_DEMO_VIDEO;
#else
    return {};
#endif
}

// Returns a copy, so that the file is read without the lock and a long read does not hold up other
// requests.
std::string DemoPortal::Impl::videoPath() const {
    std::lock_guard<std::mutex> lock(mutex);
    return videoFile;
}

void DemoPortal::Impl::route() {
    // An idle connection keeps a worker thread busy until this many seconds have passed.
    server.set_keep_alive_timeout(1);
    // Runs before a route is chosen. The path comes without its query, so "/up.asp?n=1" and
    // "/up.asp?n=2" both count for "/up.asp"; Unhandled lets the routing go on.
    server.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
        std::lock_guard<std::mutex> lock(mutex);
        ++hits[request.path];
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // The pattern is a regular expression: the last slash is optional, so "/Home" and "/Home/"
    // both match.
    server.Get("/Home/?", [this](const httplib::Request&, httplib::Response& response) {
        response.set_content(blankPages ? blankPage() : homePage(channelVideo(videoPath())), kHtml);
    });
    server.Get("/up.asp", [this](const httplib::Request& request, httplib::Response& response) {
        std::optional<CannedResponse> canned;
        {
            // Copies the response and lets go of the lock before any sleep below; every request
            // needs the mutex to be counted.
            std::lock_guard<std::mutex> lock(mutex);
            canned = channelList;
        }
        if (!canned) {
            response.set_content(sampleChannelList(), "application/json; charset=utf-8");
            return;
        }
        const int hop =
            request.has_param("n") ? std::atoi(request.get_param_value("n").c_str()) : 0;
        // With hops = 2, a request without "n" is sent to "?n=1" and that one to "?n=2", where 2 <
        // 2 is false and the answer itself follows. The delay below therefore applies once, not to
        // each redirect.
        if (hop < canned->hops) {
            response.set_redirect("/up.asp?n=" + std::to_string(hop + 1));
            return;
        }
        if (canned->delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(canned->delayMs));
        response.status = canned->status;
        if (!canned->location.empty()) response.set_header("Location", canned->location);
        if (canned->pieces <= 1) {
            response.set_content(canned->body, "application/json; charset=utf-8");
            return;
        }
        // A slow line: the body in pieces, with pauses between them.
        const std::string body = canned->body;
        // Rounded up, so that there are never more pieces than asked for: 10 bytes in 3 pieces
        // give (10 + 2) / 3 = 4, sent as 4, 4 and 2. The branch above has dealt with counts below
        // 2, so the divisor is not zero.
        const size_t pieceSize = (body.size() + static_cast<size_t>(canned->pieces) - 1) /
                                 static_cast<size_t>(canned->pieces);
        const int pauseMs = canned->pauseMs;
        // The server calls the provider after this handler has returned, again and again with a
        // growing offset until the whole body is out. It therefore holds copies, not references to
        // the locals here.
        response.set_content_provider(
            body.size(), "application/json; charset=utf-8",
            [body, pieceSize, pauseMs](size_t offset, size_t, httplib::DataSink& sink) {
                if (offset > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
                const size_t size = std::min(pieceSize, body.size() - offset);
                return sink.write(body.data() + offset, size);
            });
    });
    server.Get("/live.asp", [this](const httplib::Request& request, httplib::Response& response) {
        response.set_content(
            blankPages ? blankPage()
                       : livePage(request.get_param_value("id"), channelVideo(videoPath())),
            kHtml);
    });
    // The web engine asks for byte ranges of the video; the server answers
    // them from the whole body. Never cached: the file may be replaced.
    server.Get(kChannelVideoPath, [this](const httplib::Request&, httplib::Response& response) {
        VideoFile file = readVideoFile(videoPath());
        if (!file.problem.empty()) {
            response.status = 404;
            response.set_content("演示节目的视频不可用：" + file.problem + "\n", kText);
            return;
        }
        response.set_header("Accept-Ranges", "bytes");
        response.set_header("Cache-Control", "no-store");
        response.set_content(file.bytes, "video/webm");
    });
    // Matches every path, and the server takes the first route that fits in the order they were
    // added, so this one has to stay last.
    server.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
        const std::string body = blankPages ? blankPage() : otherPage(request.path);
        // An empty body means that there is no page for this path.
        if (body.empty()) {
            response.status = 404;
            response.set_content("<!DOCTYPE html><title>404</title><p>没有这个页面</p>", kHtml);
            return;
        }
        response.set_content(body, kHtml);
    });
}

// The routes are in place before a thread can use them. They keep a pointer to the Impl, which
// stays at one address for the portal's life.
DemoPortal::DemoPortal() : m_impl(std::make_unique<Impl>()) { m_impl->route(); }

// The loop and the handlers use m_impl, so they must have ended before it goes; destroying a
// thread that is not joined would also end the program.
DemoPortal::~DemoPortal() { stop(); }

// Binds on the caller's thread, so that a port in use is reported as false, and returns only when
// the loop runs or has ended. While an earlier thread has not been joined by stop, a further start
// is refused.
bool DemoPortal::start(int port) {
    if (m_impl->thread.joinable()) return false;
    if (port == 0) {
        m_impl->port = m_impl->server.bind_to_any_port("127.0.0.1");
        if (m_impl->port <= 0) return false;
    } else {
        if (!m_impl->server.bind_to_port("127.0.0.1", port)) return false;
        m_impl->port = port;
    }
    // The socket listens from here on; requests wait until the loop accepts them.
    m_impl->loopEnded = false;
    m_impl->thread = std::thread([this] {
        m_impl->server.listen_after_bind();
        m_impl->loopEnded = true;
    });
    // A stop() before the loop runs would be lost, so wait for it.
    while (!m_impl->server.is_running() && !m_impl->loopEnded)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // After a false here the thread is still to be joined, which stop or the destructor does.
    return !m_impl->loopEnded;
}

void DemoPortal::stop() {
    // Makes a call before start, or a second one, do nothing.
    if (!m_impl->thread.joinable()) return;
    m_impl->server.stop();
    m_impl->thread.join();
}

int DemoPortal::port() const { return m_impl->port; }

std::string DemoPortal::authority() const { return "127.0.0.1:" + std::to_string(m_impl->port); }

int DemoPortal::hits(const std::string& path) const {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    // find, unlike [], adds no entry for a path that was never requested.
    const auto found = m_impl->hits.find(path);
    return found == m_impl->hits.end() ? 0 : found->second;
}

void DemoPortal::setBlankPages(bool blank) { m_impl->blankPages = blank; }

void DemoPortal::setChannelVideoFile(std::string path) {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->videoFile = std::move(path);
}

std::string DemoPortal::channelVideoFile() const { return m_impl->videoPath(); }

// An empty optional brings the sample list back. A request already being answered keeps the copy
// it took.
void DemoPortal::setChannelListResponse(std::optional<CannedResponse> response) {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->channelList = std::move(response);
}

}  // namespace telvane::demo
