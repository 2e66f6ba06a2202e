// SPDX-License-Identifier: MIT
// The queue pane against a real queue list: tab membership and row texts for every status class,
// progress and count columns, the rotating full refresh, Add URL with a template prefix and with a bad
// URL, dropped URL text, and the selection commands.
#include <QAbstractItemModelTester>
#include <QMimeData>
#include <QSignalSpy>
#include <QTabWidget>
#include <QtTest>

#include "engine/queue_file.h"
#include "ui/queue_view.h"
#include "widgets/remote_browser_link.h"
#include "widgets/tiled_list_ctrl.h"
#include "window_fixture.h"

using namespace bw;
using namespace bw::ui;

namespace {

struct ViewBundle
{
    test::EngineBundle engine;
    CFtpTreeView view{engine.queue, engine.scheduler, engine.document};
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;

    ViewBundle()
    {
        for (int tab = 0; tab < kQueueTabCount; ++tab)
            testers.push_back(
                std::make_unique<QAbstractItemModelTester>(view.list(static_cast<QueueTab>(tab))->listModel(),
                    QAbstractItemModelTester::FailureReportingMode::QtTest));
    }

    TiledListCtrl *list(QueueTab tab) const { return view.list(tab); }

    int row(QueueTab tab, std::int32_t id) const { return list(tab)->findItemId(id); }

    QString text(QueueTab tab, std::int32_t id, int column) const
    {
        return list(tab)->itemText(row(tab, id), column);
    }

    std::int32_t add(const std::string &url)
    {
        return engine.queue.addItem(url, (engine.downloads() / "f").string());
    }
};

// Stands in for the remote browser pane.
struct FakeRemoteBrowser : RemoteBrowserLink
{
    bool connected = false;
    std::int32_t heldItem = 0;
    QString directory = QStringLiteral("/");
    QList<std::int32_t> takenOver;

    bool isConnected() const override { return connected; }

    std::int32_t itemId() const override { return heldItem; }

    QString currentDirectory() const override { return directory; }

    bool hasSelection() const override { return false; }

    void takeOver(std::int32_t itemId) override
    {
        takenOver.append(itemId);
        heldItem = itemId;
        connected = true;
    }

    void disconnect(bool) override { connected = false; }

    void makeFolder() override {}

    void deleteSelection() override {}
};

} // namespace

class QueueViewTest : public QObject
{
    Q_OBJECT

private slots:
    // First: the "{7}" case needs the process's item counter to reach 7 in its own queue.
    void addUrlTakesTemplateFromPrefix();
    void badUrlShowsErrorAndAddsNothing();
    void dropAddsEachPieceInOrderAndSaves();
    void rowsFollowStatus_data();
    void rowsFollowStatus();
    void itemMarkedForRemovalLeavesEveryTab();
    void progressColumns();
    void countColumnDropsHugeLimits();
    void fullRefreshRotatesThroughQueue();
    void fullRefreshDropsCompletedItems();
    void itemFinishingBetweenRefreshesMovesToComplete();
    void httpItemFinishingWithoutItsOwnRefreshReachesComplete();
    void rowsOfVanishedItemsGo();
    void deleteErasesIdleAndMarksRunning();
    void editRetryDelayAppliesToSelection();
    void tooltipShowsStatusName();
    void editUrlRewritesRow();
    void editUrlKeepsManualAndUploadFiles();
    void editUrlHidesPassword_data();
    void editUrlHidesPassword();
    void pendingManualConnectionIsHandedOver();
    void localFileDroppedWhileBrowsingIsUploaded();
};

void QueueViewTest::addUrlTakesTemplateFromPrefix()
{
    ViewBundle b;
    std::int32_t id = 0;
    for (int n = 0; n < 7 && id < 7; ++n)
        id = b.add("ftp://template.example/file" + std::to_string(n));
    QCOMPARE(id, 7);
    b.engine.queue.setRetryTime(7, 77);
    b.engine.queue.setRetryCount(7, 5);
    b.engine.queue.setAttempts(7, 2);

    QSignalSpy saved(&b.engine.document, &bw::app::CBellwickDoc::saved);
    const std::int32_t added = b.view.addUrl(QStringLiteral("{7}ftp://host.example/dir/new.bin"), true);
    QVERIFY(added > 7);
    QCOMPARE(
        core::snapshotOrVanished(b.engine.queue, added).url, std::string("ftp://host.example/dir/new.bin"));
    QCOMPARE(core::snapshotOrVanished(b.engine.queue, added).retryTime, 77);
    QCOMPARE(core::snapshotOrVanished(b.engine.queue, added).retryCount, 5);
    QCOMPARE(core::snapshotOrVanished(b.engine.queue, added).attempts, 2);
    QCOMPARE(core::snapshotOrVanished(b.engine.queue, added).localPath,
        (b.engine.downloads() / "new.bin").string());
    QCOMPARE(saved.count(), 1);
    // The new row is there at once, with the item's columns.
    QCOMPARE(b.text(QueueTab::Queue, added, ColumnHost), QStringLiteral("host.example"));
    QCOMPARE(b.text(QueueTab::Queue, added, ColumnFile), QStringLiteral("new.bin"));
    QCOMPARE(b.text(QueueTab::Queue, added, ColumnAction), QStringLiteral("Idle"));
    QCOMPARE(b.text(QueueTab::Queue, added, ColumnRetry), QStringLiteral("77"));
    QCOMPARE(b.text(QueueTab::Queue, added, ColumnCount), QStringLiteral("2/5"));

    // Extra braces around the number are dropped too; without a prefix no template is used.
    const std::int32_t braced = b.view.addUrl(QStringLiteral("{{7}}ftp://host.example/other.bin"), false);
    QCOMPARE(core::snapshotOrVanished(b.engine.queue, braced).retryTime, 77);
    const std::int32_t plain = b.view.addUrl(QStringLiteral("ftp://host.example/plain.bin"), false);
    QCOMPARE(core::snapshotOrVanished(b.engine.queue, plain).retryTime, b.engine.queue.defaults().retryTime);
    QCOMPARE(saved.count(), 1);
}

void QueueViewTest::badUrlShowsErrorAndAddsNothing()
{
    ViewBundle b;
    QSignalSpy saved(&b.engine.document, &bw::app::CBellwickDoc::saved);
    test::MessageBoxCatcher catcher;
    catcher.arm();
    QCOMPARE(b.view.addUrl(QStringLiteral("not a url"), true), 0);
    QVERIFY(catcher.seen);
    QCOMPARE(catcher.text, QStringLiteral("URL parsing error"));
    QCOMPARE(catcher.caption, QStringLiteral("Error"));
    QCOMPARE(b.engine.queue.count(), std::size_t(0));
    QCOMPARE(b.list(QueueTab::Queue)->rowCount(), 0);
    QCOMPARE(saved.count(), 0);
}

void QueueViewTest::dropAddsEachPieceInOrderAndSaves()
{
    ViewBundle b;
    QSignalSpy saved(&b.engine.document, &bw::app::CBellwickDoc::saved);
    QMimeData data;
    data.setText(
        QStringLiteral("ftp://one.example/a.bin") + QChar(8) + QStringLiteral("http://two.example/b/c.txt"));
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&b.view, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&b.view, &drop);
    QCOMPARE(drop.dropAction(), Qt::CopyAction);

    const std::vector<std::int32_t> ids = b.engine.queue.ids();
    QCOMPARE(ids.size(), std::size_t(2));
    QCOMPARE(core::snapshotOrVanished(b.engine.queue, ids[0]).url, std::string("ftp://one.example/a.bin"));
    QCOMPARE(core::snapshotOrVanished(b.engine.queue, ids[1]).url, std::string("http://two.example/b/c.txt"));
    QCOMPARE(saved.count(), 2);
    QCOMPARE(b.list(QueueTab::Queue)->rowCount(), 2);

    core::QueueList reloaded;
    QCOMPARE(engine::loadQueueFile(b.engine.queueFile(), reloaded).loadedCount, 2);
    QCOMPARE(
        core::snapshotOrVanished(reloaded, reloaded.ids()[1]).url, std::string("http://two.example/b/c.txt"));

    // An empty piece between two separators is a bad URL of its own.
    test::MessageBoxCatcher catcher;
    catcher.arm();
    b.view.dropText(QStringLiteral("ftp://three.example/d") + QChar(8) + QChar(8)
        + QStringLiteral("ftp://four.example/e"));
    QVERIFY(catcher.seen);
    QCOMPARE(b.engine.queue.count(), std::size_t(4));
}

void QueueViewTest::rowsFollowStatus_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("upload");
    QTest::addColumn<QString>("tabs"); // "QACE": Queue, Active, Complete, Errors
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("image");
    QTest::newRow("idle") << 1 << false << "Q"
                          << "Idle" << kImageIdleDownload;
    QTest::newRow("idle upload") << 1 << true << "Q"
                                 << "Idle" << kImageIdleUpload;
    QTest::newRow("finished") << 2 << false << "C"
                              << "Complete" << kImageIdleDownload;
    QTest::newRow("transfer failed") << 4 << false << "QE"
                                     << "Idle - Error" << kImageIdleDownload;
    QTest::newRow("ratio") << 6 << false << "QE"
                           << "Idle - Ratio" << kImageIdleDownload;
    QTest::newRow("queued for removal") << 8 << false << "CE"
                                        << "Complete" << kImageIdleDownload;
    QTest::newRow("bad url") << 11 << false << "QE"
                             << "Idle - Error" << kImageIdleDownload;
    QTest::newRow("failed manual") << 12 << false << "QE"
                                   << "Idle - Error" << kImageIdleDownload;
    QTest::newRow("manual complete") << 13 << false << "C"
                                     << "Complete" << kImageIdleDownload;
    QTest::newRow("invalid password") << 16 << false << "QE"
                                      << "Idle - Error" << kImageIdleDownload;
    QTest::newRow("reconnect later") << 17 << false << "Q"
                                     << "Idle" << kImageIdleDownload;
    QTest::newRow("stopped by the user") << -1 << false << "Q"
                                         << "Stopped" << kImageIdleDownload;
    QTest::newRow("active") << 129 << true << "QA"
                            << "Active" << kImageActiveUpload;
    QTest::newRow("connecting") << 130 << false << "QA"
                                << "Connecting" << kImageActiveDownload;
    QTest::newRow("transferring, no size yet") << 132 << false << "QA"
                                               << "Downloading" << kImageActiveDownload;
    QTest::newRow("manual pending without a browser") << 133 << false << "Q"
                                                      << "Manual - Pending" << kImageManualPending;
    QTest::newRow("manual active") << 135 << false << "QA"
                                   << "Manual - Active" << kImageManualActive;
}

void QueueViewTest::rowsFollowStatus()
{
    QFETCH(int, status);
    QFETCH(bool, upload);
    QFETCH(QString, tabs);
    QFETCH(QString, action);
    QFETCH(int, image);
    ViewBundle b;
    const std::string source = (b.engine.dir / "up.bin").string();
    const std::int32_t id = upload ? b.engine.queue.addItem("ftpu://host.example/in/up.bin", source)
                                   : b.add("ftp://host.example/pub/down.bin");
    QVERIFY(id != 0);
    b.view.refreshItem(id);
    if (status < 0)
        b.engine.queue.stopItem(id);
    else
        b.engine.queue.setStatus(id, core::ItemStatus{status});
    b.view.refreshItem(id);
    const QString letters = QStringLiteral("QACE");
    for (int tab = 0; tab < kQueueTabCount; ++tab) {
        const auto which = static_cast<QueueTab>(tab);
        const int row = b.row(which, id);
        QCOMPARE(row >= 0, tabs.contains(letters[tab]));
        if (row < 0)
            continue;
        QCOMPARE(b.list(which)->itemText(row, ColumnAction), action);
        QCOMPARE(b.list(which)->itemImage(row), image);
        QCOMPARE(b.list(which)->itemText(row, ColumnPort), QStringLiteral("21"));
    }
}

void QueueViewTest::itemMarkedForRemovalLeavesEveryTab()
{
    ViewBundle b;
    const std::int32_t id = b.add("ftp://host.example/pub/down.bin");
    b.engine.queue.setStatus(id, core::ItemStatus::StatusTransferring);
    b.view.refreshItem(id);
    QVERIFY(b.row(QueueTab::Active, id) >= 0);
    QVERIFY(!b.engine.queue.removeItem(id)); // running: only marked
    b.view.refreshItem(id);
    for (int tab = 0; tab < kQueueTabCount; ++tab)
        QCOMPARE(b.row(static_cast<QueueTab>(tab), id), -1);

    // An id the queue no longer knows leaves no row behind either.
    const std::int32_t gone = b.add("ftp://host.example/pub/gone.bin");
    b.view.refreshItem(gone);
    QVERIFY(b.engine.queue.removeItem(gone));
    b.view.refreshItem(gone);
    QCOMPARE(b.row(QueueTab::Queue, gone), -1);
}

void QueueViewTest::progressColumns()
{
    ViewBundle b;
    const std::int32_t id = b.add("ftp://host.example/pub/down.bin");
    b.engine.queue.setStatus(id, core::ItemStatus::StatusTransferring);
    b.engine.queue.setProgress(id, 20000, 40000);
    b.view.refreshItem(id);
    const int row = b.row(QueueTab::Active, id);
    TiledListCtrl *active = b.list(QueueTab::Active);
    QCOMPARE(active->itemText(row, ColumnAction), QStringLiteral("Downloading - 50%"));
    QCOMPARE(active->itemText(row, ColumnBytes), QStringLiteral("19.5 KiB (50%)"));
    QCOMPARE(active->itemText(row, ColumnTotal), QStringLiteral("39.1 KiB"));
    QCOMPARE(active->record(row).percent, 50);
    QCOMPARE(active->record(row).progressColumn, int(ColumnAction));

    b.engine.queue.setProgress(id, 50, 99);
    b.view.refreshItem(id);
    QCOMPARE(active->itemText(row, ColumnAction), QStringLiteral("Downloading - 0%"));
    QCOMPARE(active->itemText(row, ColumnBytes), QStringLiteral("50 B"));

    b.engine.queue.setProgress(id, 3'000'000'000, 6'000'000'000);
    b.view.refreshItem(id);
    QCOMPARE(active->itemText(row, ColumnBytes), QStringLiteral("2.8 GiB (50%)"));
    // The exact counts stay one hover away.
    QVERIFY(b.view.rowToolTip(active, row)
                .contains(QStringLiteral("3,000,000,000 bytes of 6,000,000,000 bytes")));

    b.engine.queue.setProgress(id, 0, 0);
    b.view.refreshItem(id);
    QCOMPARE(active->itemText(row, ColumnAction), QStringLiteral("Downloading"));
}

void QueueViewTest::countColumnDropsHugeLimits()
{
    ViewBundle b;
    const std::int32_t id = b.add("ftp://host.example/pub/down.bin");
    b.engine.queue.setAttempts(id, 3);
    b.engine.queue.setRetryCount(id, 9998);
    b.view.refreshItem(id);
    QCOMPARE(b.text(QueueTab::Queue, id, ColumnCount), QStringLiteral("3/9998"));
    b.engine.queue.setRetryCount(id, 9999);
    b.view.refreshItem(id);
    QCOMPARE(b.text(QueueTab::Queue, id, ColumnCount), QStringLiteral("3"));
    b.engine.queue.setRetryCount(id, 50000);
    b.view.refreshItem(id);
    QCOMPARE(b.text(QueueTab::Queue, id, ColumnCount), QStringLiteral("3"));
}

void QueueViewTest::fullRefreshRotatesThroughQueue()
{
    ViewBundle b;
    std::vector<std::int32_t> ids;
    for (int n = 0; n < 60; ++n)
        ids.push_back(b.add("ftp://host.example/pub/file" + std::to_string(n)));
    // A transferring item is redrawn on every full refresh, wherever it stands.
    b.engine.queue.setStatus(ids[59], core::ItemStatus::StatusTransferring);

    TiledListCtrl *queue = b.list(QueueTab::Queue);
    b.view.fullRefresh();
    QCOMPARE(queue->rowCount(), 26);
    QVERIFY(b.row(QueueTab::Queue, ids[24]) >= 0);
    QCOMPARE(b.row(QueueTab::Queue, ids[25]), -1);
    QVERIFY(b.row(QueueTab::Queue, ids[59]) >= 0);
    QVERIFY(b.row(QueueTab::Active, ids[59]) >= 0);
    QCOMPARE(b.view.rotationStart(), 25);

    b.view.fullRefresh();
    QCOMPARE(queue->rowCount(), 51);
    QVERIFY(b.row(QueueTab::Queue, ids[49]) >= 0);
    QCOMPARE(b.view.rotationStart(), 50);

    b.view.fullRefresh();
    QCOMPARE(queue->rowCount(), 60);
    QCOMPARE(b.view.rotationStart(), 0); // 75 passed the 60 items walked: start again

    // The next round begins at the top again and picks up changes there.
    b.engine.queue.setStatus(ids[0], core::ItemStatus::StatusTransferFailed);
    b.view.fullRefresh();
    QCOMPARE(b.text(QueueTab::Queue, ids[0], ColumnAction), QStringLiteral("Idle - Error"));
    QVERIFY(b.row(QueueTab::Errors, ids[0]) >= 0);
}

void QueueViewTest::fullRefreshDropsCompletedItems()
{
    ViewBundle b;
    const std::int32_t done = b.add("ftp://host.example/pub/done.bin");
    const std::int32_t waiting = b.add("ftp://host.example/pub/waiting.bin");
    b.engine.queue.finishItem(done, core::ItemStatus::StatusFinished);
    b.view.refreshItem(done);
    QVERIFY(b.row(QueueTab::Complete, done) >= 0);

    b.view.fullRefresh();
    QVERIFY(!b.engine.queue.contains(done));
    QVERIFY(b.engine.queue.contains(waiting));
    // The "Complete" tab keeps listing what completed.
    QVERIFY(b.row(QueueTab::Complete, done) >= 0);
    QCOMPARE(b.text(QueueTab::Complete, done, ColumnAction), QStringLiteral("Complete"));
}

// Carries the queue's change notices to the view as the window does: an item's notice refreshes its rows
// at once, a notice for all items waits for the timer's full refresh.
struct ViewNotifier : core::QueueNotifier
{
    CFtpTreeView &view;
    int fullRefreshesAsked = 0;

    explicit ViewNotifier(CFtpTreeView &target)
        : view(target)
    {}

    void notify(unsigned message, std::uint64_t, std::int64_t itemId, const std::string &) override
    {
        if (message != core::kWmQueueChanged)
            return;
        if (itemId != 0)
            view.queueRefresh(static_cast<std::int32_t>(itemId));
        else
            ++fullRefreshesAsked;
    }
};

void QueueViewTest::itemFinishingBetweenRefreshesMovesToComplete()
{
    ViewBundle b;
    ViewNotifier notifier(b.view);
    b.engine.queue.setNotifier(&notifier);
    std::vector<std::int32_t> ids;
    for (int n = 0; n < 60; ++n)
        ids.push_back(b.add("ftp://host.example/pub/tree/file" + std::to_string(n)));
    // Every item gets its Queue row, as the rotation gives it them.
    for (int round = 0; round < 3; ++round)
        b.view.fullRefresh();
    QCOMPARE(b.list(QueueTab::Queue)->rowCount(), 60);
    QCOMPARE(b.view.rotationStart(), 0);

    // Item 40 is picked, transferred and finished by a worker whose last notice came before the end
    // (a small file: one progress notice, then the final status without one).
    const std::int32_t id = ids[40];
    b.engine.queue.setAttempts(id, 1);
    b.engine.queue.transferStarted(id);
    b.engine.queue.setProgress(id, 0, 5000);
    b.engine.queue.transferEnded(id);
    b.engine.queue.setProgress(id, 5000, 5000);
    b.engine.queue.setNotifier(nullptr);
    b.engine.queue.finishItem(id, core::ItemStatus{2});
    QCOMPARE(b.text(QueueTab::Queue, id, ColumnAction), QStringLiteral("Active"));

    // The next full refresh walks items 0 to 24 only; the finished one still leaves every tab but
    // "Complete", where it shows what it got.
    b.view.fullRefresh();
    QVERIFY(!b.engine.queue.contains(id));
    for (const QueueTab tab : {QueueTab::Queue, QueueTab::Active, QueueTab::Errors})
        QCOMPARE(b.row(tab, id), -1);
    QVERIFY(b.row(QueueTab::Complete, id) >= 0);
    QCOMPARE(b.text(QueueTab::Complete, id, ColumnAction), QStringLiteral("Complete"));
    QCOMPARE(b.text(QueueTab::Complete, id, ColumnBytes), QStringLiteral("4.9 KiB (100%)"));
    QCOMPARE(b.text(QueueTab::Complete, id, ColumnTotal), QStringLiteral("4.9 KiB"));
    QCOMPARE(b.text(QueueTab::Complete, id, ColumnCount), QStringLiteral("1/10"));
    QCOMPARE(b.list(QueueTab::Queue)->rowCount(), 59);

    // And it stays listed there through later refreshes.
    for (int round = 0; round < 3; ++round)
        b.view.fullRefresh();
    QVERIFY(b.row(QueueTab::Complete, id) >= 0);
}

void QueueViewTest::httpItemFinishingWithoutItsOwnRefreshReachesComplete()
{
    ViewBundle b;
    ViewNotifier notifier(b.view);
    b.engine.queue.setNotifier(&notifier);
    const std::int32_t id = b.add("http://host.example/files/page.html");
    b.view.refreshItem(id);
    // The HTTP steps as a worker takes them, each with its notice.
    b.engine.queue.transferStarted(id);
    b.engine.queue.notifyQueueChanged(false, id);
    b.engine.queue.setProgress(id, 2048, 2048);
    b.engine.queue.notifyQueueChanged(true, id);
    b.engine.queue.transferEnded(id);
    b.engine.queue.notifyQueueChanged(false, id);
    QCOMPARE(b.text(QueueTab::Active, id, ColumnAction), QStringLiteral("Active"));
    // The final status arrives between two refreshes with no notice of its own.
    b.engine.queue.finishItem(id, core::ItemStatus{2});
    b.view.fullRefresh();

    QVERIFY(!b.engine.queue.contains(id));
    QCOMPARE(b.row(QueueTab::Queue, id), -1);
    QCOMPARE(b.row(QueueTab::Active, id), -1);
    QVERIFY(b.row(QueueTab::Complete, id) >= 0);
    QCOMPARE(b.text(QueueTab::Complete, id, ColumnAction), QStringLiteral("Complete"));
    QCOMPARE(b.text(QueueTab::Complete, id, ColumnBytes), QStringLiteral("2.0 KiB (100%)"));
    b.engine.queue.setNotifier(nullptr);
}

void QueueViewTest::rowsOfVanishedItemsGo()
{
    ViewBundle b;
    std::vector<std::int32_t> ids;
    for (int n = 0; n < 40; ++n)
        ids.push_back(b.add("ftp://host.example/pub/v" + std::to_string(n)));
    b.view.fullRefresh();
    b.view.fullRefresh();
    b.engine.queue.setStatus(ids[30], core::ItemStatus{4});
    b.view.refreshItem(ids[30]);
    QVERIFY(b.row(QueueTab::Errors, ids[30]) >= 0);
    // Removed behind the view's back (no refresh of their own), outside the next batch.
    for (const std::int32_t id : {ids[30], ids[35]})
        QVERIFY(b.engine.queue.removeItem(id));
    b.view.fullRefresh();
    for (const std::int32_t id : {ids[30], ids[35]}) {
        for (int tab = 0; tab < kQueueTabCount; ++tab)
            QCOMPARE(b.row(static_cast<QueueTab>(tab), id), -1);
    }
    QCOMPARE(b.list(QueueTab::Queue)->rowCount(), 38);
}

void QueueViewTest::deleteErasesIdleAndMarksRunning()
{
    ViewBundle b;
    const std::int32_t idle = b.add("ftp://host.example/pub/idle.bin");
    const std::int32_t running = b.add("ftp://host.example/pub/running.bin");
    b.engine.queue.setStatus(running, core::ItemStatus::StatusTransferring);
    b.view.refreshItem(idle);
    b.view.refreshItem(running);
    QVERIFY(!b.view.canDelete());

    TiledListCtrl *queue = b.list(QueueTab::Queue);
    queue->selectRow(b.row(QueueTab::Queue, idle));
    queue->selectRow(b.row(QueueTab::Queue, running), false);
    QVERIFY(b.view.canDelete());
    b.view.deleteSelection();

    QVERIFY(!b.engine.queue.contains(idle));
    QVERIFY(b.engine.queue.contains(running));
    QVERIFY(core::snapshotOrVanished(b.engine.queue, running).removeWhenDone);
    for (int tab = 0; tab < kQueueTabCount; ++tab) {
        QCOMPARE(b.row(static_cast<QueueTab>(tab), idle), -1);
        QCOMPARE(b.row(static_cast<QueueTab>(tab), running), -1);
    }
    QVERIFY(!b.view.canDelete());
}

void QueueViewTest::editRetryDelayAppliesToSelection()
{
    ViewBundle b;
    const std::int32_t first = b.add("ftp://host.example/pub/a.bin");
    const std::int32_t second = b.add("ftp://host.example/pub/b.bin");
    const std::int32_t other = b.add("ftp://host.example/pub/c.bin");
    for (const std::int32_t id : {first, second, other})
        b.view.refreshItem(id);
    b.engine.queue.setRetryTime(first, 12);

    QString shownCaption;
    QString shownText;
    UserPrompts prompts = UserPrompts::modalDialogs();
    prompts.askText = [&](QWidget *, const QString &caption, const QString &, const QString &text) {
        shownCaption = caption;
        shownText = text;
        return std::optional<QString>(QStringLiteral(" 45 seconds"));
    };
    b.view.setPrompts(prompts);
    TiledListCtrl *queue = b.list(QueueTab::Queue);
    queue->selectRow(b.row(QueueTab::Queue, first));
    queue->selectRow(b.row(QueueTab::Queue, second), false);
    QSignalSpy saved(&b.engine.document, &bw::app::CBellwickDoc::saved);
    b.view.editRetryDelay();

    QCOMPARE(shownCaption, QStringLiteral("Edit Retry Delay"));
    QCOMPARE(shownText, QStringLiteral("12"));
    QCOMPARE(core::snapshotOrVanished(b.engine.queue, first).retryTime, 45);
    QCOMPARE(core::snapshotOrVanished(b.engine.queue, second).retryTime, 45);
    QVERIFY(core::snapshotOrVanished(b.engine.queue, other).retryTime != 45);
    QCOMPARE(b.text(QueueTab::Queue, second, ColumnRetry), QStringLiteral("45"));
    QCOMPARE(saved.count(), 1);

    // Text without a leading number reads as 0; Reset Retry Count clears attempts.
    prompts.askText = [](QWidget *, const QString &, const QString &, const QString &) {
        return std::optional<QString>(QStringLiteral("many"));
    };
    b.view.setPrompts(prompts);
    b.view.editRetryCountLimit();
    QCOMPARE(core::snapshotOrVanished(b.engine.queue, first).retryCount, 0);
    b.engine.queue.setAttempts(second, 4);
    b.view.resetRetryCount();
    QCOMPARE(core::snapshotOrVanished(b.engine.queue, second).attempts, 0);
}

void QueueViewTest::tooltipShowsStatusName()
{
    ViewBundle b;
    const std::int32_t id = b.add("ftp://host.example/pub/ratio.bin");
    b.engine.queue.setStatus(id, core::ItemStatus::StatusRatioNeedsUpload);
    b.view.refreshItem(id);
    const int row = b.row(QueueTab::Errors, id);
    QCOMPARE(b.list(QueueTab::Errors)->listModel()->toolTip(row, ColumnHost),
        QStringLiteral("Probable ratio site.  May need to upload."));
}

void QueueViewTest::pendingManualConnectionIsHandedOver()
{
    ViewBundle b;
    FakeRemoteBrowser remote;
    b.view.setRemoteBrowser(&remote);
    QSignalSpy handover(&b.view, &CFtpTreeView::manualHandover);
    const std::int32_t id = b.engine.queue.addItem("ftp://user:secret@host.example:21", "");
    b.engine.queue.setStatus(id, core::ItemStatus::StatusInactiveManualConnection);
    b.view.refreshItem(id);
    QCOMPARE(remote.takenOver, QList<std::int32_t>{id});
    QCOMPARE(handover.count(), 1);
    QCOMPARE(handover.first().first().value<std::int32_t>(), id);
    QCOMPARE(b.text(QueueTab::Queue, id, ColumnAction), QStringLiteral("Manual - Active"));
    QCOMPARE(b.list(QueueTab::Queue)->itemImage(b.row(QueueTab::Queue, id)), kImageManualActive);

    // While the browser is busy with it, another pending request waits.
    const std::int32_t second = b.engine.queue.addItem("ftp://user:secret@other.example:21", "");
    b.engine.queue.setStatus(second, core::ItemStatus::StatusInactiveManualConnection);
    b.view.refreshItem(second);
    QCOMPARE(remote.takenOver.size(), 1);
    QCOMPARE(b.text(QueueTab::Queue, second, ColumnAction), QStringLiteral("Manual - Pending"));
}

void QueueViewTest::localFileDroppedWhileBrowsingIsUploaded()
{
    ViewBundle b;
    FakeRemoteBrowser remote;
    remote.connected = true;
    remote.heldItem = b.engine.queue.addItem("ftp://user:secret@host.example:2121/", "");
    remote.directory = QStringLiteral("\\pub\\incoming/");
    b.view.setRemoteBrowser(&remote);

    const std::filesystem::path source = b.engine.dir / "notes.txt";
    test::writeFile(source, "hello");
    const std::int32_t id =
        b.view.addUrl(QStringLiteral("file://") + QString::fromStdString(source.string()), true);
    QVERIFY(id != 0);
    QCOMPARE(core::snapshotOrVanished(b.engine.queue, id).url,
        std::string("ftpu://user:secret@host.example:2121/pub/incoming/notes.txt"));
    QCOMPARE(core::snapshotOrVanished(b.engine.queue, id).scheme, core::SchemeFtpUpload);
    // The upload reads the dropped file, not a file of that name in the download folder.
    QCOMPARE(core::snapshotOrVanished(b.engine.queue, id).localPath, source.string());
    QCOMPARE(b.list(QueueTab::Queue)->itemImage(b.row(QueueTab::Queue, id)), kImageIdleUpload);

    // A site browsed over TLS gets the upload over TLS, in the same form.
    const struct
    {
        const char *site;
        const char *upload;
        core::UrlScheme scheme;
    } tlsSites[] = {
        {"ftpes://user:secret@host.example:21/",
            "ftpesu://user:secret@host.example:21/pub/incoming/notes.txt", core::SchemeFtpesUpload},
        {"ftps://user:secret@host.example:990/",
            "ftpsu://user:secret@host.example:990/pub/incoming/notes.txt", core::SchemeFtpsUpload},
        {"sftp://user:secret@host.example:22/", "sftpu://user:secret@host.example:22/pub/incoming/notes.txt",
            core::SchemeSftpUpload},
    };

    for (const auto &site : tlsSites) {
        remote.heldItem = b.engine.queue.addItem(site.site, "");
        const std::int32_t tls =
            b.view.addUrl(QStringLiteral("file://") + QString::fromStdString(source.string()), false);
        QCOMPARE(core::snapshotOrVanished(b.engine.queue, tls).url, std::string(site.upload));
        QCOMPARE(core::snapshotOrVanished(b.engine.queue, tls).scheme, site.scheme);
        QCOMPARE(b.list(QueueTab::Queue)->itemImage(b.row(QueueTab::Queue, tls)), kImageIdleUpload);
    }

    // Without a browsed site the local URL is queued as it is.
    remote.heldItem = 0;
    const std::int32_t plain =
        b.view.addUrl(QStringLiteral("file://") + QString::fromStdString(source.string()), false);
    QCOMPARE(core::snapshotOrVanished(b.engine.queue, plain).scheme, core::SchemeLocal);
}

void QueueViewTest::editUrlRewritesRow()
{
    ViewBundle b;
    const std::int32_t id = b.add("ftp://old.example/pub/a.bin");
    b.view.refreshItem(id);
    b.list(QueueTab::Queue)->selectRow(b.row(QueueTab::Queue, id));
    QString offered;
    QString answer = QStringLiteral("ftp://new.example/files/b.bin");
    UserPrompts prompts = UserPrompts::modalDialogs();
    prompts.askText = [&](QWidget *, const QString &caption, const QString &label, const QString &text) {
        offered = caption + u'|' + label + u'|' + text;
        return std::optional<QString>(answer);
    };
    QString error;
    prompts.showError = [&](QWidget *, const QString &text, const QString &) {
        error = text;
    };
    b.view.setPrompts(prompts);
    QSignalSpy saved(&b.engine.document, &bw::app::CBellwickDoc::saved);

    b.view.editUrl();
    QCOMPARE(offered, QStringLiteral("Add/Edit URL|URL:|ftp://old.example/pub/a.bin"));
    QCOMPARE(core::snapshotOrVanished(b.engine.queue, id).url, answer.toStdString());
    QCOMPARE(b.text(QueueTab::Queue, id, ColumnHost), QStringLiteral("new.example"));
    QCOMPARE(b.text(QueueTab::Queue, id, ColumnFile), QStringLiteral("b.bin"));
    QCOMPARE(saved.count(), 1);
    // The new file gets its own local path, as Add URL would give it: the old file's length must not
    // become the new file's resume offset.
    const std::string newPath = (b.engine.downloads() / "b.bin").string();
    QCOMPARE(core::snapshotOrVanished(b.engine.queue, id).localPath, newPath);
    QCOMPARE(b.text(QueueTab::Queue, id, ColumnLocalPath), QString::fromStdString(newPath));

    // A URL that does not parse changes nothing.
    b.list(QueueTab::Queue)->selectRow(b.row(QueueTab::Queue, id));
    answer = QStringLiteral("nonsense");
    b.view.editUrl();
    QCOMPARE(error, QStringLiteral("URL parsing error"));
    QCOMPARE(core::snapshotOrVanished(b.engine.queue, id).url, std::string("ftp://new.example/files/b.bin"));
    QCOMPARE(saved.count(), 1);
}

void QueueViewTest::editUrlKeepsManualAndUploadFiles()
{
    ViewBundle b;
    const std::int32_t manual = b.engine.queue.addItem("ftp://u:p@host.example:21", "");
    const std::int32_t upload = b.engine.queue.addItem("ftpu://host.example/in/a.bin", "/srv/out/a.bin");
    const std::int32_t tlsUpload = b.engine.queue.addItem("ftpesu://host.example/in/t.bin", "/srv/out/t.bin");
    const std::int32_t sftpUpload =
        b.engine.queue.addItem("sftpu://host.example/~/in/s.bin", "/srv/out/s.bin");
    QString answer;
    UserPrompts prompts = UserPrompts::modalDialogs();
    prompts.askText = [&](QWidget *, const QString &, const QString &, const QString &) {
        return std::optional<QString>(answer);
    };
    b.view.setPrompts(prompts);
    b.view.setHidePassword(false);
    const QList<QPair<std::int32_t, QString>> edits{{manual, "ftp://u:p@other.example:21"},
        {upload, "ftpu://host.example/in/b.bin"}, {tlsUpload, "ftpsu://host.example/in/u.bin"},
        {sftpUpload, "sftpu://host.example/~/in/v.bin"}};
    for (const auto &[id, url] : edits) {
        b.view.refreshItem(id);
        b.list(QueueTab::Queue)->selectRow(b.row(QueueTab::Queue, id));
        answer = url;
        b.view.editUrl();
        QCOMPARE(core::snapshotOrVanished(b.engine.queue, id).url, url.toStdString());
    }
    // The manual connection stays a manual connection; the upload still sends the same file.
    QCOMPARE(core::snapshotOrVanished(b.engine.queue, manual).localPath, std::string());
    QCOMPARE(core::snapshotOrVanished(b.engine.queue, upload).localPath, std::string("/srv/out/a.bin"));
    QCOMPARE(core::snapshotOrVanished(b.engine.queue, tlsUpload).localPath, std::string("/srv/out/t.bin"));
    QCOMPARE(core::snapshotOrVanished(b.engine.queue, sftpUpload).localPath, std::string("/srv/out/s.bin"));
}

void QueueViewTest::editUrlHidesPassword_data()
{
    QTest::addColumn<bool>("hide");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("stored");
    const QString secret = QStringLiteral("ftp://me:s3cr%40t@host.example/pub/a.bin");
    QTest::newRow("masked, host changed") << true << secret << "ftp://me:********@host.example/pub/a.bin"
                                          << "ftp://me:********@mirror.example/pub/a.bin"
                                          << "ftp://me:s3cr%40t@mirror.example/pub/a.bin";
    QTest::newRow("masked, new password typed")
        << true << secret << "ftp://me:********@host.example/pub/a.bin"
        << "ftp://me:fresh@host.example/pub/a.bin"
        << "ftp://me:fresh@host.example/pub/a.bin";
    QTest::newRow("masked, password with a colon") << true << "ftp://me:a:b@host.example/x"
                                                   << "ftp://me:********@host.example/x"
                                                   << "ftp://me:********@host.example/y"
                                                   << "ftp://me:a:b@host.example/y";
    QTest::newRow("nothing to hide") << true << "http://host.example/a.bin"
                                     << "http://host.example/a.bin"
                                     << "http://host.example/b.bin"
                                     << "http://host.example/b.bin";
    QTest::newRow("shown when not hiding") << false << secret << secret << secret + "2" << secret + "2";
    // Every scheme with a login hides it, the TLS ones too.
    for (const char *scheme : {"https", "ftps", "ftpes", "ftpsu", "ftpesu", "sftp", "sftpu"}) {
        const QString prefix = QString::fromLatin1(scheme) + QStringLiteral("://");
        QTest::newRow(scheme) << true << prefix + "me:s3cr%40t@host.example/pub/a.bin"
                              << prefix + "me:********@host.example/pub/a.bin"
                              << prefix + "me:********@mirror.example/pub/a.bin"
                              << prefix + "me:s3cr%40t@mirror.example/pub/a.bin";
    }
}

void QueueViewTest::editUrlHidesPassword()
{
    QFETCH(bool, hide);
    QFETCH(QString, url);
    QFETCH(QString, shown);
    QFETCH(QString, answer);
    QFETCH(QString, stored);
    ViewBundle b;
    b.view.setHidePassword(hide);
    const std::int32_t id = b.add(url.toStdString());
    b.view.refreshItem(id);
    b.list(QueueTab::Queue)->selectRow(b.row(QueueTab::Queue, id));
    QString offered;
    UserPrompts prompts = UserPrompts::modalDialogs();
    prompts.askText = [&](QWidget *, const QString &, const QString &, const QString &text) {
        offered = text;
        return std::optional<QString>(answer);
    };
    b.view.setPrompts(prompts);
    b.view.editUrl();
    QCOMPARE(offered, shown);
    QCOMPARE(QString::fromStdString(core::snapshotOrVanished(b.engine.queue, id).url), stored);
}

QTEST_MAIN(QueueViewTest)
#include "queue_view_test.moc"
