// Clicking the tray icon with 10,000 stored messages: the menu built from
// the list and shown; then one page submenu opened.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>

#include <string>

#include "app/core/fax_list_entry.h"
#include "app/core/message_list.h"
#include "app/tray/qt/qt_menu_renderer.h"
#include "app/tray/tray_menu.h"
#include "app/tray/tray_host.h"
#include "bench/desktop/bench_messages.h"

namespace {

// Stands in for the notification area: each icon operation does nothing, so the timings hold menu
// work alone.
class QuietHost : public TrayHost {
public:
    void Add(uint32_t, const std::string&) override {}
    void Change(uint32_t, const std::string&) override {}
    void Remove() override {}
};

constexpr int kScreenHeight = 800;

// The list is filled on the first call and shared by the benchmarks from then on. It is never
// deleted, so no destructor runs for it at exit.
MessageList& TenThousand() {
    static MessageList* list = [] {
        auto* l = new MessageList([] { return std::string(); }, 350);
        for (int i = 0; i < 10000; ++i) {
            FillBenchMessage(*l->Add(), i);
        }
        return l;
    }();
    return *list;
}

// Handles the events already queued, so the work Qt posts while showing or hiding a menu falls
// inside the step that caused it.
void Settle() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void BM_ClickToMenuShown(benchmark::State& state) {
    QuietHost host;
    TrayMenu tray(host, nullptr);
    MessageList& list = TenThousand();
    for (auto _ : state) {
        tray.BuildMenu(list, kScreenHeight);
        auto top = QtMenuRenderer::Render(*tray.Menu());
        top->popup(QPoint(10, 10));
        Settle();
        // Taking the menu down is not timed. The rendered menu goes before ClearMenu drops the
        // model it was made from, and the last Settle keeps leftover events out of the next timed
        // click.
        state.PauseTiming();
        top->hide();
        top.reset();
        tray.ClearMenu();
        Settle();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ClickToMenuShown)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_BuildModel(benchmark::State& state) {
    QuietHost host;
    TrayMenu tray(host, nullptr);
    for (auto _ : state) {
        tray.BuildMenu(TenThousand(), kScreenHeight);
        state.PauseTiming();
        tray.ClearMenu();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BuildModel)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_RenderTopMenu(benchmark::State& state) {
    QuietHost host;
    TrayMenu tray(host, nullptr);
    // The model is built once outside the loop, so the figure covers rendering alone.
    tray.BuildMenu(TenThousand(), kScreenHeight);
    for (auto _ : state) {
        auto top = QtMenuRenderer::Render(*tray.Menu());
        state.PauseTiming();
        top.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RenderTopMenu)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_OpenPageSubmenu(benchmark::State& state) {
    QuietHost host;
    TrayMenu tray(host, nullptr);
    tray.BuildMenu(TenThousand(), kScreenHeight);
    for (auto _ : state) {
        // A new top menu is rendered untimed in each iteration, so the popup below starts with a
        // page that has not been opened yet.
        state.PauseTiming();
        auto top = QtMenuRenderer::Render(*tray.Menu());
        // Relies on the third entry of the top menu being a page submenu; if the menu's order
        // changes, this index must follow.
        auto* page = dynamic_cast<ModelMenu*>(top->actions().at(2)->menu());
        state.ResumeTiming();
        page->popup(QPoint(20, 20));  // fills it as it is about to show
        Settle();
        state.PauseTiming();
        page->hide();
        top.reset();
        Settle();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenPageSubmenu)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

// The QApplication has to exist before a benchmark creates a menu, and it outlives them all. It
// also takes Qt's own options out of argv before the benchmark library reads the rest.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
