// SPDX-License-Identifier: LGPL-2.1-or-later
#include "Pages.h"

#include "telvane/DemoPortal.h"

#include <map>

namespace telvane::demo {

namespace {

// Builds the demo portal's HTML pages, and the channel list it offers as JSON, as complete strings
// in memory. The home, live and simple pages each assemble a body and pass it to one shared frame,
// which adds the head and the styles; the blank page and the channel list bypass that frame. The
// home and live pages also embed the same player fragment, which turns into a notice when the
// video has a problem. Text handed in by a caller is escaped before it is joined to markup, and
// the only state kept between calls is a constant table of simple pages.
const char* const kStyle = R"(
<style>
  body { margin: 0; font-family: "WenQuanYi Micro Hei", sans-serif; background: #eef3fb; color: #1b2a41; }
  header { background: linear-gradient(90deg, #0b3d9c, #2f8cff); color: #fff; padding: 14px 22px; }
  header h1 { margin: 0; font-size: 24px; letter-spacing: 2px; }
  header p { margin: 4px 0 0; opacity: .85; font-size: 13px; }
  main { padding: 16px 22px; }
  h2 { font-size: 16px; border-left: 4px solid #ff6a2b; padding-left: 8px; }
  .grid { display: grid; grid-template-columns: repeat(auto-fill, minmax(120px, 1fr)); gap: 10px; }
  .card { background: #fff; border-radius: 8px; padding: 10px; box-shadow: 0 1px 3px rgba(0,0,0,.15); text-decoration: none; color: inherit; }
  .card b { display: block; font-size: 14px; }
  .card span { font-size: 12px; color: #5b6b82; }
  .live { background: #000; color: #fff; text-align: center; padding: 10px; }
  .player video { display: block; margin: 0 auto; max-width: 100%; aspect-ratio: 16 / 9; background: #111;
                  height: min(56.25vw, calc(100vh - 130px), 360px); }
  .player p { margin: 6px 0 0; font-size: 13px; }
  .player-missing { padding: 40px 12px; background: #111; color: #fff; }
</style>)";

// Inserts both arguments as they are, because the body is already markup. A title or body
// containing outside text must therefore be escaped by the caller, as livePage does.
std::string page(const std::string& title, const std::string& body) {
    return "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>" + title +
           "</title>" + kStyle + "</head><body>" + body + "</body></html>\n";
}

// The player: it starts by itself, with sound where the browser allows it
// and muted where it does not, and says in one line what keeps it from
// playing.
const char* const kPlayerScript = R"(<script>
(() => {
  const video = document.getElementById('player');
  const note = document.getElementById('player-note');
  const say = text => { note.textContent = text; };
  const reasons = {1: '加载被中止', 2: '网络错误', 3: '无法解码', 4: '视频格式不受支持'};
  video.addEventListener('error', () => {
    const error = video.error;
    say('无法播放：' + (error ? (reasons[error.code] || '未知错误') + (error.message ? '（' + error.message + '）' : '') : '未知错误'));
  });
  video.addEventListener('waiting', () => say('正在缓冲……'));
  video.addEventListener('playing', () => say(video.muted ? '正在播放（已静音，可在播放器上打开声音）' : '正在播放'));
  video.play().catch(error => {
    if (error.name !== 'NotAllowedError')
      return;
    video.muted = true;
    return video.play();
  }).catch(error => say('无法自动播放：' + error.message + '，请点击播放'));
  document.getElementById('fullscreen').addEventListener('click', () => {
    video.requestFullscreen().catch(error => say('无法全屏：' + error.message));
  });
})();
</script>)";

// Returns a fragment for use inside a page body. Its element ids are fixed and the script looks
// them up by id, so a page can hold only one player.
std::string player(const ChannelVideo& video) {
    // A problem takes precedence over the address: with any text here, neither the video element
    // nor the script is emitted, so the script never looks for elements that are absent.
    if (!video.problem.empty()) {
        return "<div class=\"player player-missing\" "
               "id=\"player-missing\"><p>演示节目的视频不可用：" +
               htmlEscape(video.problem) + "</p></div>";
    }
    // The script comes last because it runs as soon as the browser parses it, and by then the
    // video, the button and the note must exist. The address is escaped since it sits inside a
    // quoted attribute.
    return "<div class=\"player\"><video id=\"player\" src=\"" + htmlEscape(video.address) +
           "\" autoplay loop controls playsinline preload=\"auto\"></video>"
           "<p><button id=\"fullscreen\" type=\"button\">全屏</button> <span id=\"player-note\" "
           "role=\"status\">"
           "正在连接……</span></p></div>" +
           kPlayerScript;
}

}  // namespace

// Makes text fit for element content and for attribute values in either kind of quotes. Call it
// once per text: a second pass would turn "&lt;" into "&amp;lt;".
std::string htmlEscape(const std::string& text) {
    std::string out;
    // Only a starting capacity, since each replacement makes the result longer than the input.
    out.reserve(text.size());
    // Reading the input once and writing to a separate string keeps the ampersands of the
    // replacements from being escaped again: "a<b&c" becomes "a&lt;b&amp;c". The bytes of
    // multi-byte UTF-8 characters match no case and pass through unchanged.
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string homePage(const ChannelVideo& video) {
    struct Card {
        int id;
        const char* name;
        const char* now;
    };
    // These names go into the markup unescaped, so they must stay free of HTML special characters.
    const Card cards[] = {
        {101, "新闻综合", "整点新闻"},     {102, "财经频道", "股市收盘"},
        {201, "体育赛事", "篮球联赛直播"}, {202, "足球频道", "周末联赛"},
        {301, "电影频道", "经典影院"},     {302, "少儿频道", "动画乐园"},
        {401, "音乐频道", "流行金曲"},     {402, "纪录频道", "自然探索"},
    };
    std::string grid;
    for (const Card& card : cards) {
        // The number serves as both link and label: 101 gives "/live.asp?id=101" and a line
        // starting with "101".
        grid += "<a class=\"card\" href=\"/live.asp?id=" + std::to_string(card.id) + "\"><b>" +
                card.name + "</b><span>" + std::to_string(card.id) + " · 正在播出：" + card.now +
                "</span></a>";
    }
    return page(kHomePageTitle,
                "<header><h1>Strova网络电视</h1><p>看电视，就上 Strova —— 演示门户 · "
                "正在直播：新闻综合</p></header>"
                "<section class=\"live\">" +
                    player(video) +
                    "</section>"
                    "<main><h2>热门频道</h2><div class=\"grid\">" +
                    grid +
                    "</div>"
                    "<h2>今日推荐</h2><p>在右侧频道列表中双击频道，或在下方输入频道编号后点击“播 "
                    "放”。</p></main>");
}

std::string blankPage() {
    return "<!DOCTYPE html>\n<html><head><meta "
           "charset=\"utf-8\"><title></title></head><body></body></html>\n";
}

// Accepts any channel text, even an empty one, without looking it up; the text changes only the
// title and heading, while the video is whatever the caller passes.
std::string livePage(const std::string& channelText, const ChannelVideo& video) {
    // Escaped once here, then used in both the title and the heading.
    const std::string name = htmlEscape(channelText);
    return page("直播 - 频道 " + name, "<header><h1>正在直播：频道 " + name +
                                           "</h1><p>演示节目（测试画面与测试音）</p></header>"
                                           "<main class=\"live\">" +
                                           player(video) + "</main>");
}

std::string otherPage(const std::string& path) {
    // Built on the first call and only read afterwards. Keys are compared whole and
    // case-sensitively.
    static const std::map<std::string, std::pair<const char*, const char*>> pages = {
        {"/", {"Strova 服务首页", "门户、体育与论坛的演示首页。"}},
        {"/iframe/qvx.html", {"Quorvex", "第一个外部 P2P 服务的演示页面。"}},
        {"/iframe/velmora.html", {"Velmora", "第二个外部 P2P 服务的演示页面。"}},
        {"/channel.asp", {"全部频道", "全部频道的演示目录。"}},
        {"/admin/soso.asp", {"频道搜索", "频道搜索的演示页面。"}},
        {"/bf.asp", {"足球比分", "足球比分的演示页面。"}},
        {"/lqbf.asp", {"篮球比分", "篮球比分的演示页面。"}},
        {"/soft.asp", {"插件下载", "插件下载的演示页面。"}},
        {"/cs.htm", {"联系我们", "联系方式的演示页面。"}},
    };
    const auto found = pages.find(path);
    // The empty string is the "no such page" answer; a found page is never empty. "/Home", for
    // example, has no entry and ends here.
    if (found == pages.end()) return {};
    const std::string title = found->second.first;
    return page(title, "<header><h1>" + title + "</h1></header><main><p>" + found->second.second +
                           "</p><p><a href=\"/Home\">返回首页</a></p></main>");
}

// Groups carry 0 or -1, both of which ChannelItem counts as a group, and channels carry positive
// numbers.
std::string sampleChannelList() {
    return R"([
  {"name": "央视频道", "id": 0, "children": [
    {"name": "新闻综合", "id": 101},
    {"name": "财经频道", "id": 102},
    {"name": "纪录频道", "id": 402}
  ]},
  {"name": "体育频道", "id": 0, "children": [
    {"name": "体育赛事", "id": 201},
    {"name": "足球频道", "id": 202},
    {"name": "篮球频道", "id": 203}
  ]},
  {"name": "影视娱乐", "id": -1, "children": [
    {"name": "电影频道", "id": 301},
    {"name": "少儿频道", "id": 302},
    {"name": "音乐频道", "id": 401}
  ]}
]
)";
}

}  // namespace telvane::demo
