// SPDX-License-Identifier: MIT
// Renders the manual's screenshots without a display (the offscreen platform): the main window over a
// queue in its typical states, its Errors tab and the Options sheet, in a light or a dark palette.
// docs/screenshots.sh builds and runs it; it is no part of the program.
// Usage: bellwick-screenshots OUTPUT_DIR light|dark
#include <chrono>
#include <filesystem>
#include <fstream>

#include <QApplication>
#include <QElapsedTimer>
#include <QImageWriter>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTemporaryDir>

#include "app/glue/bellwick_doc.h"
#include "app/glue/notification_bridge.h"
#include "browse/local_view.h"
#include "core/queue_events.h"
#include "core/queue_list.h"
#include "core/queue_notifier.h"
#include "engine/engine.h"
#include "engine/memory_settings_store.h"
#include "engine/settings.h"
#include "ui/log_sub_frame.h"
#include "ui/main_frame.h"
#include "ui/queue_view.h"
#include "widgets/options_sheet.h"

namespace {

QPalette darkPalette()
{
    QPalette palette;
    const QColor window(45, 47, 50);
    const QColor base(32, 33, 36);
    const QColor text(225, 227, 230);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::ToolTipBase, base);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, window);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::red);
    palette.setColor(QPalette::Link, QColor(110, 170, 240));
    palette.setColor(QPalette::Highlight, QColor(53, 110, 190));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::PlaceholderText, QColor(140, 142, 145));
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(120, 122, 125));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(120, 122, 125));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(120, 122, 125));
    return palette;
}

// Lets the window's timers run (row refreshes come on a timer) for a while.
void settle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

bool save(const QPixmap &shot, const QString &path)
{
    QImageWriter writer(path, "png");
    writer.setQuality(0); // for PNG: the strongest compression
    return writer.write(shot.toImage().convertToFormat(QImage::Format_RGB32));
}

void makeFile(const std::filesystem::path &path, std::size_t size)
{
    std::ofstream out(path, std::ios::binary);
    out << std::string(size, 'x');
}

struct Row
{
    const char *url;
    bw::core::ItemStatus status;
    std::int64_t doneBytes;
    std::int64_t totalBytes;
    int attempts;
};

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 3)
        return 2;
    const QString out = QString::fromLocal8Bit(argv[1]);
    const QString theme = QString::fromLocal8Bit(argv[2]);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(
        theme == QLatin1String("dark") ? darkPalette() : QApplication::style()->standardPalette());

    QTemporaryDir work;
    const std::filesystem::path dir = work.path().toStdString();
    const std::filesystem::path downloads = dir / "Downloads";
    std::filesystem::create_directories(downloads / "photos");
    makeFile(downloads / "debian-12-netinst.iso", 263'000'000 / 1000);
    makeFile(downloads / "release-notes.txt", 300'000);
    makeFile(downloads / "backup-2026.tar.gz", 48'213);

    bw::engine::EngineOptions engineOptions;
    engineOptions.diagnosticLogPath = (dir / "Bellwick.log").string();
    engineOptions.localFolder = downloads.string();
    bw::engine::Engine engine(engineOptions);
    bw::engine::MemorySettingsStore store;
    store.writeInt("Options", "TimeStamp", 0);
    store.writeInt("Options", "ShowSiteStart", 0);
    store.writeInt("Options", "UseDownloadPath", 1);
    store.writeString("Paths", "DownloadPath", downloads.string());
    bw::core::QueueEvents events(engine.queue());
    bw::app::NotificationBridge bridge(events);
    bw::app::CBellwickDoc document(engine.queue());
    document.openDocument(QString::fromStdString((dir / "filelist.ftp").string()));

    bw::ui::MainFrameOptions options;
    options.trayAvailable = false;
    options.autostartEntryPath = QString::fromStdString((dir / "autostart.desktop").string());
    options.siteFilePath = QString::fromStdString((dir / "database.usr").string());
    options.runSiteDialog = [](bw::browse::CSiteDialog &) {
        return 0;
    };
    bw::ui::CMainFrame frame({engine, store, document, &events}, options);
    bw::app::connectBridge(bridge, frame);

    using bw::core::ItemStatus;
    const std::string local = downloads.string() + "/";
    const Row rows[] = {
        {"https://mirror.example.org/debian/debian-12-netinst.iso", ItemStatus::StatusTransferring,
            263'000'000, 658'505'728, 1},
        {"ftp://ftp.example.org/pub/tools/bellwick-src.tar.xz", ItemStatus::StatusTransferring, 1'200'000,
            4'800'000, 1},
        {"ftp://joe:wrong@files.example.net/reports/q3-report.pdf", ItemStatus::StatusInvalidPassword, 0, 0,
            2},
        {"ftps://secure.example.net/outgoing/contract.odt", ItemStatus::StatusFailedToConnect, 0, 0, 3},
        {"http://example.org/downloads/backup-2026.tar.gz", ItemStatus::StatusIdle, 48'213, 912'384, 1},
        {"ftp://ftp.example.org/pub/photos/", ItemStatus::StatusIdle, 0, 0, 0},
    };
    bw::core::QueueList &queue = engine.queue();
    std::int32_t failed = 0;
    for (const Row &row : rows) {
        const std::string url = row.url;
        const std::string name = url.substr(url.find_last_of('/') + 1);
        const std::int32_t id = queue.addItem(url, local + name);
        queue.setStatus(id, row.status);
        queue.setAttempts(id, row.attempts);
        if (row.totalBytes > 0)
            queue.setProgress(id, row.doneBytes, row.totalBytes);
        if (row.status == ItemStatus::StatusInvalidPassword)
            failed = id;
    }

    frame.resize(1100, 680);
    frame.show();
    settle(300);
    // A taller log strip, so the opened Batch Log shows a few lines.
    frame.mainSplitter()->setSizes({190, 490});
    frame.localPane()->setDirectory(downloads.string());
    frame.localPane()->listDirectory();
    for (const char *line : {"Connecting...", "Connected to 192.0.2.10 port 21", "USER joe",
             "331 Password required", "PASS *****", "530 Login incorrect.", "Invalid password"})
        frame.onLogLine(bw::core::kWmLogStatus, 48213, QString::fromLatin1(line));
    frame.onLogLine(bw::core::kWmLogStatus, 48177,
        QStringLiteral("Receiving debian-12-netinst.iso at %1...").arg(QString::fromStdString(local)));
    // The failure opens the Batch Log, as it does in a real run.
    frame.onQueueChanged(false, failed);
    frame.onQueueChanged(false, 0);
    settle(1500);
    bool ok = save(frame.grab(), out + QStringLiteral("/main-window-%1.png").arg(theme));

    frame.queueView()->tabs()->setCurrentIndex(3);
    settle(300);
    ok = save(frame.queueView()->grab(), out + QStringLiteral("/queue-errors-%1.png").arg(theme)) && ok;

    bw::widgets::OptionsSheet sheet(bw::widgets::OptionsSheet::Mode::Program, &frame);
    sheet.fill(engine.loadSettings(store));
    sheet.fillControls();
    sheet.tabs()->setCurrentIndex(1);
    sheet.show();
    settle(300);
    ok = save(sheet.grab(), out + QStringLiteral("/options-%1.png").arg(theme)) && ok;
    sheet.hide();

    frame.close();
    bridge.close();
    engine.stopAndWait();
    return ok ? 0 : 1;
}
