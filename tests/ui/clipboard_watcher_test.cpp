// SPDX-License-Identifier: MIT
// The clipboard watch on the offscreen platform (its clipboard works within the process): off by
// default, one URL or every URL of a text, nothing queued twice, and the one non-modal prompt that asks
// first and gathers later copies.
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>

#include "ui/clipboard_watcher.h"

using namespace bw::ui;

namespace {

struct Watch
{
    QWidget parent;
    QStringList queued; // what the queue holds
    QList<QStringList> added; // each call of addUrls
    ClipboardWatcher watcher{[this](const QString &url) { return queued.contains(url); },
        [this](const QStringList &urls) {
            added << urls;
            queued << urls;
        },
        &parent};

    explicit Watch(ClipboardOptions options)
    {
        QGuiApplication::clipboard()->clear();
        watcher.setSettleMs(10);
        watcher.setOptions(options);
    }

    static void copy(const QString &text) { QGuiApplication::clipboard()->setText(text); }
};

} // namespace

class ClipboardWatcherTest : public QObject
{
    Q_OBJECT

private slots:

    void offByDefaultQueuesNothing()
    {
        Watch w{ClipboardOptions{}};
        QSignalSpy queued(&w.watcher, &ClipboardWatcher::urlsQueued);
        Watch::copy(QStringLiteral("ftp://h.example/a.zip"));
        QVERIFY(!queued.wait(200));
        QVERIFY(w.added.isEmpty());
    }

    void queuesACopiedUrlOnce()
    {
        Watch w{{true, false, false}};
        QSignalSpy queued(&w.watcher, &ClipboardWatcher::urlsQueued);
        Watch::copy(QStringLiteral("  https://h.example/a.iso\n"));
        QTRY_COMPARE_WITH_TIMEOUT(w.added.size(), 1, 5000);
        QCOMPARE(w.added.first(), QStringList{QStringLiteral("https://h.example/a.iso")});

        // Copied again after something else: already queued, so not added twice.
        Watch::copy(QStringLiteral("plain words"));
        Watch::copy(QStringLiteral("https://h.example/a.iso"));
        Watch::copy(QStringLiteral("ftp://h.example/b.iso"));
        QTRY_COMPARE_WITH_TIMEOUT(w.added.size(), 2, 5000);
        QCOMPARE(w.added.last(), QStringList{QStringLiteral("ftp://h.example/b.iso")});
        QCOMPARE(queued.count(), 2);
    }

    void withoutExtractionOnlyATextThatIsOneUrlCounts()
    {
        Watch w{{true, false, false}};
        QCOMPARE(w.watcher.candidates(QStringLiteral("see ftp://h.example/a")), QStringList{});
        QCOMPARE(w.watcher.candidates(QStringLiteral("mailto:x@h.example")), QStringList{});
        QCOMPARE(w.watcher.candidates(QStringLiteral("ftp://h.example/a ftp://h.example/b")), QStringList{});
        w.watcher.setOptions({true, false, true});
        QCOMPARE(w.watcher.candidates(QStringLiteral("see ftp://h.example/a and http://h.example/b.")),
            (QStringList{QStringLiteral("ftp://h.example/a"), QStringLiteral("http://h.example/b")}));
    }

    void extractionQueuesEveryUrlOfOneCopy()
    {
        Watch w{{true, false, true}};
        w.queued << QStringLiteral("ftp://h.example/old");
        Watch::copy(QStringLiteral("Mirrors: ftp://h.example/old, http://m1.example/f.iso and\n"
                                   "<https://m2.example/f.iso>"));
        QTRY_COMPARE_WITH_TIMEOUT(w.added.size(), 1, 5000);
        QCOMPARE(w.added.first(),
            (QStringList{
                QStringLiteral("http://m1.example/f.iso"), QStringLiteral("https://m2.example/f.iso")}));
    }

    void verifyAsksOnceAndGathersLaterCopies()
    {
        Watch w{{true, true, false, true}};
        Watch::copy(QStringLiteral("ftp://h.example/1"));
        QTRY_VERIFY_WITH_TIMEOUT(w.watcher.prompt() && w.watcher.prompt()->isVisible(), 5000);
        QDialog *prompt = w.watcher.prompt();
        QVERIFY(!prompt->isModal());
        Watch::copy(QStringLiteral("ftp://u:secret@h.example/2"));
        auto *list = prompt->findChild<QListWidget *>();
        QTRY_COMPARE_WITH_TIMEOUT(list->count(), 2, 5000);
        // "Hide passwords" is on: the prompt shows the mask, the queue gets the real URL.
        QCOMPARE(list->item(1)->text(), QStringLiteral("ftp://u:********@h.example/2"));
        QCOMPARE(w.watcher.prompt(), prompt); // one prompt, not one per URL
        QVERIFY(w.added.isEmpty());

        // The user unticks one and adds the rest.
        list->item(0)->setCheckState(Qt::Unchecked);
        auto *buttons = prompt->findChild<QDialogButtonBox *>();
        QPushButton *add = nullptr;
        for (QAbstractButton *button : buttons->buttons()) {
            if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole)
                add = qobject_cast<QPushButton *>(button);
        }
        QVERIFY(add);
        add->click();
        QCOMPARE(w.added, QList<QStringList>{QStringList{QStringLiteral("ftp://u:secret@h.example/2")}});
        QVERIFY(!w.watcher.prompt());

        // Cancel queues nothing.
        Watch::copy(QStringLiteral("ftp://h.example/3"));
        QTRY_VERIFY_WITH_TIMEOUT(w.watcher.prompt(), 5000);
        w.watcher.prompt()->reject();
        QVERIFY(!w.watcher.prompt());
        QCOMPARE(w.added.size(), 1);
    }

    // A copied upload would send the user's files: with or without Verify it is only offered, unticked.
    void copiedUploadsAreOnlyOfferedUnticked_data()
    {
        QTest::addColumn<bool>("verify");
        QTest::newRow("verify off") << false;
        QTest::newRow("verify on") << true;
    }

    void copiedUploadsAreOnlyOfferedUnticked()
    {
        QFETCH(bool, verify);
        Watch w{{true, verify, true}};
        Watch::copy(QStringLiteral("get ftp://h.example/a.iso, send ftpu://h.example/.ssh"));
        QTRY_VERIFY_WITH_TIMEOUT(w.watcher.prompt() && w.watcher.prompt()->isVisible(), 5000);
        auto *list = w.watcher.prompt()->findChild<QListWidget *>();
        QTRY_COMPARE_WITH_TIMEOUT(list->count(), verify ? 2 : 1, 5000);
        const QListWidgetItem *upload = list->item(list->count() - 1);
        QCOMPARE(upload->text(), QStringLiteral("ftpu://h.example/.ssh"));
        QCOMPARE(upload->checkState(), Qt::Unchecked);
        const QList<QStringList> downloads{QStringList{QStringLiteral("ftp://h.example/a.iso")}};
        QCOMPARE(w.added, verify ? QList<QStringList>{} : downloads);
        auto *buttons = w.watcher.prompt()->findChild<QDialogButtonBox *>();
        for (QAbstractButton *button : buttons->buttons()) {
            if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole)
                button->click();
        }
        QCOMPARE(w.added, downloads); // the unticked upload stays out
    }

    void whatWasOnTheClipboardBeforeTheWatchIsNotNews()
    {
        QGuiApplication::clipboard()->setText(QStringLiteral("ftp://h.example/before"));
        Watch w{ClipboardOptions{}};
        Watch::copy(QStringLiteral("ftp://h.example/before"));
        w.watcher.setOptions({true, false, false});
        QSignalSpy queued(&w.watcher, &ClipboardWatcher::urlsQueued);
        Watch::copy(QStringLiteral("ftp://h.example/after"));
        QTRY_COMPARE_WITH_TIMEOUT(w.added.size(), 1, 5000);
        QCOMPARE(w.added.first(), QStringList{QStringLiteral("ftp://h.example/after")});
    }
};

QTEST_MAIN(ClipboardWatcherTest)
#include "clipboard_watcher_test.moc"
