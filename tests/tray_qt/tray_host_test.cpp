#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSystemTrayIcon>

#include <string>
#include <thread>
#include <vector>

#include "app/tray/qt/qt_tray_host.h"
#include "app/tray/tray_ids.h"
#include "app/tray/tray_menu.h"

// Changes from a worker arrive on the GUI thread in one queued call, and
// the last one is what shows.
TEST(QtTrayHost, ChangesFromAWorkerReachTheIconQueuedAndTheLastShows) {
    std::vector<std::string> notices;
    QtTrayHost host(nullptr, [&](const std::string& text) { notices.push_back(text); });
    TrayMenu tray(host, nullptr);
    EXPECT_EQ(host.ShownIcon(), icon_id::kIdle);  // on the GUI thread at once
    EXPECT_EQ(host.ShownTip(), "Vellumo");

    std::thread worker([&] {
        tray.SetTrayIcon(kTrayChange, icon_id::kConnecting, "Connecting...");
        tray.SetTrayIcon(kTrayChange, icon_id::kCheck, "Retrieving...");
        tray.ReportStatus(4, "-ERR no", "+OK");
    });
    worker.join();
    EXPECT_EQ(host.ShownIcon(), icon_id::kIdle);  // nothing until the GUI thread runs
    QCoreApplication::processEvents();
    EXPECT_EQ(host.ShownIcon(), icon_id::kError);
    EXPECT_EQ(host.ShownTip(), "POP Error");
}

// Offscreen there is no notification area: the program says so once and
// goes on; the clicks the icon reports reach the window as mouse events.
TEST(QtTrayHost, WithoutANotificationAreaItSaysSoOnce) {
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    std::vector<std::string> notices;
    std::vector<uint32_t> events;
    QtTrayHost host([&](uint32_t event) { events.push_back(event); },
                    [&](const std::string& text) { notices.push_back(text); });
    host.Add(icon_id::kIdle, "Vellumo");
    host.Change(icon_id::kCheck, "Retrieving...");
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("no notification area"), std::string::npos);

    for (auto reason : {QSystemTrayIcon::Trigger, QSystemTrayIcon::Context, QSystemTrayIcon::DoubleClick,
                        QSystemTrayIcon::MiddleClick})
        emit host.Icon().activated(reason);
    EXPECT_EQ(events, (std::vector<uint32_t>{tray_event::kLeftButtonDown, tray_event::kRightButtonDown,
                                             tray_event::kLeftButtonDoubleClick, tray_event::kMiddleButtonDown}));
    host.Remove();
    EXPECT_FALSE(host.Shown());
}
