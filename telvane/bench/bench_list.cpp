// SPDX-License-Identifier: LGPL-2.1-or-later
// Parsing a channel list of 100 groups x 100 channels and loading it into
// the tree, alone and through the window's start-up path.
#include "telvane/ChannelList.h"
#include "telvane/ChannelListFile.h"
#include "telvane/MainWindow.h"
#include "telvane/PortalBrowser.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

namespace {

// Times three steps on the same generated JSON of 10,000 channels: parsing alone, parsing and
// filling a visible tree, and the window's own load from a file. For the last one NoBrowser takes
// the browser's place in MainWindow and only remembers the address it is given. The input and the
// widgets are made before each timing loop, so that only the loop's body is measured. main creates
// the QApplication before the benchmarks run, because widgets cannot exist without it.
class NoBrowser : public telvane::PortalBrowser {
public:
    using PortalBrowser::PortalBrowser;
    void setAddress(const QUrl& address) override { m_address = address; }
    QUrl address() const override { return m_address; }
    void reload() override {}
    void leaveFullScreen() override {}

private:
    QUrl m_address;
};

QByteArray bigList() {
    QByteArray json = "[";
    for (int group = 0; group < 100; ++group) {
        json += (group ? ",\n" : "") +
                QStringLiteral(R"({"name":"分组 %1","id":0,"children":[)").arg(group).toUtf8();
        for (int channel = 0; channel < 100; ++channel) {
            // Group 2, channel 5 gets 2 * 100 + 5 + 1 = 206: the ids run from 1 to 10000 without a
            // repeat.
            const int id = group * 100 + channel + 1;
            json += (channel ? "," : "") +
                    QStringLiteral(R"({"name":"频道 %1","id":%1})").arg(id).toUtf8();
        }
        json += "]}";
    }
    return json + "]";
}

void parseList(benchmark::State& state) {
    const QByteArray bytes = bigList();
    // DoNotOptimize keeps the compiler from dropping a parse whose result is not used.
    for (auto _ : state) benchmark::DoNotOptimize(telvane::ChannelList::parse(bytes, nullptr));
    state.counters["bytes"] = static_cast<double>(bytes.size());
}

void parseAndFillShownTree(benchmark::State& state) {
    const QByteArray bytes = bigList();
    QTreeWidget tree;
    tree.setHeaderHidden(true);
    tree.resize(226, 400);
    tree.show();
    for (auto _ : state) {
        const std::optional<telvane::ChannelList> list =
            telvane::ChannelList::parse(bytes, nullptr);
        list->fillTree(&tree);
        QCoreApplication::processEvents();  // includes the repaint
    }
    // A group counts for itself and its 100 channels, so 100 top-level items make 10100.
    state.counters["items"] = tree.topLevelItemCount() * 101;
}

void loadAtStartFromFile(benchmark::State& state) {
    // Declared before the window, the folder outlives it and is removed with the list at the end.
    QTemporaryDir dir;
    telvane::ShellConfig config;
    config.channelListPath = dir.filePath(QStringLiteral("list.dat"));
    QString error;
    telvane::writeChannelListFile(config.channelListPath, bigList(), &error);
    telvane::MainWindow window(config, [](QWidget* parent) { return new NoBrowser(parent); });
    window.show();
    // Handles the events of showing the window now, so that they do not count in the first timed
    // round.
    QCoreApplication::processEvents();
    for (auto _ : state) {
        window.loadChannelListAtStart();
        QCoreApplication::processEvents();
    }
}

}  // namespace

BENCHMARK(parseList)->Unit(benchmark::kMillisecond);
BENCHMARK(parseAndFillShownTree)->Unit(benchmark::kMillisecond);
BENCHMARK(loadAtStartFromFile)->Unit(benchmark::kMillisecond);

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
