// SPDX-License-Identifier: MIT
// The "Connection Entries" dialog: what Add, Update, a click in the list, Advanced... and Connect do to
// the fields, the site list and its file.
#include <tuple>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "browse/site_dialog.h"
#include "core/queue_list.h"
#include "core/url.h"
#include "engine/memory_settings_store.h"
#include "support/temp_dir.h"
#include "widgets/tiled_list_ctrl.h"

using namespace bw::browse;

namespace {

SiteEntry namedSite(const std::string &name, int port)
{
    SiteEntry entry;
    entry.name = name;
    entry.address = name + ".example";
    entry.user = "user-" + name;
    entry.password = "pw-" + name;
    entry.port = port;
    entry.options = SiteOptions{11, 12, 13, 1};
    return entry;
}

} // namespace

class SiteDialogTest : public QObject
{
    Q_OBJECT

private:
    struct Fixture
    {
        bw::test::TempDir dir;
        bw::engine::MemorySettingsStore store;
        SiteList sites;

        std::filesystem::path file() const { return dir / "database.usr"; }
    };

    static void typeSite(CSiteDialog &dialog, const QString &name, const QString &port, bool anonymous)
    {
        dialog.nameEdit()->setText(name);
        dialog.addressEdit()->setText(QStringLiteral("ftp.example.org"));
        dialog.portEdit()->setText(port);
        dialog.anonymousBox()->setChecked(anonymous);
        dialog.userEdit()->setText(QStringLiteral("typed-user"));
        dialog.passwordEdit()->setText(QStringLiteral("typed-password"));
    }

private slots:

    void openingShowsSitesAndSettings()
    {
        Fixture f;
        f.sites.append(namedSite("one", 2121));
        f.store.writeInt("Options", "RetryTime", 77);
        f.store.writeInt("Options", "HidePassword", 0);
        SiteFields initial;
        initial.anonymous = true;
        CSiteDialog dialog(f.sites, f.file(), f.store, initial);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Connection Entries"));
        QCOMPARE(dialog.siteList()->rowCount(), 1);
        QCOMPARE(dialog.siteList()->itemText(0, 0), QStringLiteral("one"));
        QCOMPARE(dialog.siteList()->itemText(0, 1), QStringLiteral("one.example"));
        QCOMPARE(dialog.siteList()->itemText(0, 2), QStringLiteral("2121"));
        QCOMPARE(dialog.siteList()->itemText(0, 3), QStringLiteral("FTP"));
        QCOMPARE(dialog.passwordEdit()->echoMode(), QLineEdit::Normal);
        QVERIFY(!dialog.userEdit()->isEnabled());
        QCOMPARE(dialog.fields().options.retryTime, 77);

        f.store.writeInt("Options", "HidePassword", 1);
        CSiteDialog masked(f.sites, f.file(), f.store, initial);
        QCOMPARE(masked.passwordEdit()->echoMode(), QLineEdit::Password);
    }

    void anonymousClickSwitchesUserFields()
    {
        Fixture f;
        SiteFields initial;
        initial.anonymous = false;
        CSiteDialog dialog(f.sites, f.file(), f.store, initial);
        QVERIFY(dialog.userEdit()->isEnabled());
        dialog.anonymousBox()->click();
        QVERIFY(!dialog.userEdit()->isEnabled());
        QVERIFY(!dialog.passwordEdit()->isEnabled());
        dialog.anonymousBox()->click();
        QVERIFY(dialog.passwordEdit()->isEnabled());
    }

    void addStoresAnonymousLoginAndSaves()
    {
        Fixture f;
        CSiteDialog dialog(f.sites, f.file(), f.store, {});
        typeSite(dialog, QStringLiteral("anon"), QStringLiteral("21"), true);
        QVERIFY(dialog.addSite());
        QCOMPARE(f.sites.count(), std::size_t(1));
        QCOMPARE(f.sites.at(0).user, std::string(bw::core::kAnonymousUser));
        QCOMPARE(f.sites.at(0).password, std::string(bw::core::kDefaultAnonymousPassword));
        QCOMPARE(f.sites.at(0).anonymous, 1);
        // The controls keep what was typed.
        QCOMPARE(dialog.userEdit()->text(), QStringLiteral("typed-user"));
        QCOMPARE(dialog.siteList()->rowCount(), 1);
        SiteList onDisk;
        QVERIFY(onDisk.load(f.file(), {}));
        QVERIFY(onDisk.entries() == f.sites.entries());

        typeSite(dialog, QStringLiteral("named"), QStringLiteral("2121"), false);
        QVERIFY(dialog.addSite());
        QCOMPARE(f.sites.at(1).user, std::string("typed-user"));
        QCOMPARE(f.sites.at(1).password, std::string("typed-password"));
    }

    void portOutsideRangeStopsTheAction_data()
    {
        QTest::addColumn<QString>("port");
        QTest::newRow("too big") << "65536";
        QTest::newRow("negative") << "-1";
        QTest::newRow("not a number") << "ftp";
    }

    void portOutsideRangeStopsTheAction()
    {
        QFETCH(QString, port);
        Fixture f;
        f.sites.append(namedSite("one", 21));
        CSiteDialog dialog(f.sites, f.file(), f.store, {});
        QStringList reports;
        dialog.setRangeReporter([&](QWidget *, const QString &text) { reports << text; });
        typeSite(dialog, QStringLiteral("x"), port, false);
        QVERIFY(!dialog.addSite());
        dialog.siteList()->selectRow(0);
        QVERIFY(!dialog.updateSite());
        QVERIFY(!dialog.connectSite());
        QCOMPARE(reports.size(), 3);
        QCOMPARE(f.sites.count(), std::size_t(1));
        QVERIFY(f.sites.at(0) == namedSite("one", 21));
        QVERIFY(!std::filesystem::exists(f.file()));
        QVERIFY(dialog.result() != QDialog::Accepted);
    }

    void addAndUpdateRefuseMissingFields()
    {
        const struct
        {
            const char *name, *address;
            bool anonymous;
            QString report;
        } cases[] = {
            {"", "", false,
                "Enter a name for the site.\nEnter the site's address.\nEnter the user name, or tick "
                "Anonymous."},
            {"x", " ", true, "Enter the site's address."},
            {"x", "h", false, "Enter the user name, or tick Anonymous."},
        };

        for (const auto &c : cases) {
            Fixture f;
            f.sites.append(namedSite("one", 21));
            CSiteDialog dialog(f.sites, f.file(), f.store, {});
            QStringList reports;
            dialog.setRangeReporter([&](QWidget *, const QString &text) { reports << text; });
            dialog.nameEdit()->setText(QString::fromLatin1(c.name));
            dialog.addressEdit()->setText(QString::fromLatin1(c.address));
            dialog.anonymousBox()->setChecked(c.anonymous);
            dialog.userEdit()->clear();
            QVERIFY(!dialog.addSite());
            dialog.siteList()->selectRow(0);
            QVERIFY(!dialog.updateSite());
            QCOMPARE(reports, (QStringList{c.report, c.report}));
            QVERIFY(f.sites.count() == 1 && f.sites.at(0) == namedSite("one", 21));
            QVERIFY(!std::filesystem::exists(f.file()));
        }
    }

    void clickingAnotherSiteAsksBeforeDiscardingTypedEdits()
    {
        Fixture f;
        f.sites.append(namedSite("one", 21));
        f.sites.append(namedSite("two", 22));
        CSiteDialog dialog(f.sites, f.file(), f.store, {});
        QStringList questions;
        bool discard = false;
        dialog.setDiscardConfirmer([&](QWidget *, const QString &text) {
            questions << text;
            return discard;
        });
        dialog.siteList()->selectRow(0);
        QVERIFY(dialog.onListClicked());
        dialog.userEdit()->setText(QStringLiteral("typed"));
        QVERIFY(dialog.onListClicked()); // the same row keeps the typing
        dialog.siteList()->selectRow(1);
        QVERIFY(!dialog.onListClicked());
        QCOMPARE(questions, QStringList{QStringLiteral("Discard the changes typed for \"one\"?")});
        QCOMPARE(dialog.userEdit()->text(), QStringLiteral("typed"));
        QCOMPARE(dialog.siteList()->firstSelectedRow(), 0);

        discard = true;
        dialog.siteList()->selectRow(1);
        QVERIFY(dialog.onListClicked());
        QCOMPARE(dialog.userEdit()->text(), QStringLiteral("user-two"));
        // Nothing typed since: no question.
        dialog.siteList()->selectRow(0);
        QVERIFY(dialog.onListClicked());
        QCOMPARE(questions.size(), 2);
    }

    void updateNeedsASelection()
    {
        Fixture f;
        f.sites.append(namedSite("one", 21));
        CSiteDialog dialog(f.sites, f.file(), f.store, {});
        QStringList reports;
        dialog.setRangeReporter([&](QWidget *, const QString &text) { reports << text; });
        typeSite(dialog, QStringLiteral("changed"), QStringLiteral("2121"), false);
        QVERIFY(!dialog.updateSite());
        QCOMPARE(reports, QStringList{QStringLiteral("Select the site to update in the list first.")});
        QVERIFY(!std::filesystem::exists(f.file()));
        QVERIFY(f.sites.at(0) == namedSite("one", 21));

        dialog.siteList()->selectRow(0);
        typeSite(dialog, QStringLiteral("changed"), QStringLiteral("2121"), false);
        QVERIFY(dialog.updateSite());
        QCOMPARE(f.sites.at(0).name, std::string("changed"));
        QCOMPARE(dialog.siteList()->itemText(0, 0), QStringLiteral("changed"));
        QCOMPARE(dialog.siteList()->itemText(0, 2), QStringLiteral("2121"));
        QVERIFY(std::filesystem::exists(f.file()));
    }

    void clickInTheList()
    {
        Fixture f;
        f.sites.append(namedSite("one", 2121));
        f.store.writeInt("Options", "Timeout", 99);
        SiteFields initial;
        initial.name = QStringLiteral("last");
        initial.port = 990;
        CSiteDialog dialog(f.sites, f.file(), f.store, initial);

        dialog.siteList()->selectRow(0);
        dialog.onListClicked();
        QCOMPARE(dialog.nameEdit()->text(), QStringLiteral("one"));
        QCOMPARE(dialog.portEdit()->text(), QStringLiteral("2121"));
        QCOMPARE(dialog.userEdit()->text(), QStringLiteral("user-one"));
        QVERIFY(dialog.fields().options == (SiteOptions{11, 12, 13, 1}));

        dialog.siteList()->clearSelection();
        dialog.onListClicked();
        QCOMPARE(dialog.nameEdit()->text(), QString());
        QCOMPARE(dialog.portEdit()->text(), QStringLiteral("21"));
        QVERIFY(!dialog.anonymousBox()->isChecked());
        QVERIFY(dialog.userEdit()->isEnabled());
        QCOMPARE(dialog.fields().options.timeout, 99);
    }

    void enterAndDoubleClickConnectToTheSite()
    {
        Fixture f;
        f.sites.append(namedSite("one", 2121));
        f.sites.append(namedSite("two", 2222));
        CSiteDialog enterDialog(f.sites, f.file(), f.store, {});
        enterDialog.siteList()->selectRow(1);
        QTest::keyClick(enterDialog.siteList(), Qt::Key_Return);
        QCOMPARE(enterDialog.result(), int(QDialog::Accepted));
        QCOMPARE(enterDialog.fields().name, QStringLiteral("two"));
        QCOMPARE(enterDialog.fields().port, 2222);

        CSiteDialog clickDialog(f.sites, f.file(), f.store, {});
        clickDialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&clickDialog));
        bw::widgets::TiledListCtrl *list = clickDialog.siteList();
        const QPoint first = list->visualRect(list->listModel()->index(0, 0)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, first);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, first);
        QCOMPARE(clickDialog.result(), int(QDialog::Accepted));
        QCOMPARE(clickDialog.fields().name, QStringLiteral("one"));
    }

    void deleteAsksThenRemovesAndSaves()
    {
        Fixture f;
        f.sites.append(namedSite("one", 21));
        f.sites.append(namedSite("two", 22));
        f.sites.append(namedSite("three", 23));
        CSiteDialog dialog(f.sites, f.file(), f.store, {});
        QStringList asked;
        bool answer = false;
        dialog.setDeleteConfirmer([&](QWidget *, const QString &text) {
            asked << text;
            return answer;
        });
        QVERIFY(!dialog.deleteSites()); // nothing selected, nothing asked
        QVERIFY(asked.isEmpty());
        dialog.siteList()->selectRow(0);
        dialog.siteList()->selectRow(2, false);
        QVERIFY(!dialog.deleteSites());
        QCOMPARE(asked, QStringList{QStringLiteral("Delete the 2 selected sites?")});
        QCOMPARE(f.sites.count(), std::size_t(3));
        answer = true;
        QTest::keyClick(dialog.siteList(), Qt::Key_Delete);
        QCOMPARE(f.sites.count(), std::size_t(1));
        QCOMPARE(f.sites.at(0).name, std::string("two"));
        QCOMPARE(dialog.siteList()->rowCount(), 1);
        QCOMPARE(dialog.siteList()->itemText(0, 0), QStringLiteral("two"));
        SiteList reloaded;
        QVERIFY(reloaded.load(f.file(), {}));
        QCOMPARE(reloaded.count(), std::size_t(1));
        QVERIFY(dialog.button(QStringLiteral("deleteButton")));
    }

    void advancedOptionsReachTheFileThroughAdd()
    {
        Fixture f;
        CSiteDialog dialog(f.sites, f.file(), f.store, {});
        SiteOptions seen;
        dialog.setAdvancedEditor([&](QWidget *, SiteOptions &options) {
            seen = options;
            options = SiteOptions{5, 6, 7, 1};
            return true;
        });
        dialog.editAdvanced();
        QCOMPARE(seen.retryTime, 30);
        QVERIFY(!std::filesystem::exists(f.file()));
        typeSite(dialog, QStringLiteral("s"), QStringLiteral("21"), false);
        QVERIFY(dialog.addSite());
        QVERIFY(f.sites.at(0).options == (SiteOptions{5, 6, 7, 1}));

        dialog.setAdvancedEditor([](QWidget *, SiteOptions &options) {
            options.timeout = 1000;
            return false; // cancelled
        });
        dialog.editAdvanced();
        QCOMPARE(dialog.fields().options.timeout, 7);
    }

    void connectQueuesTheManualConnection()
    {
        Fixture f;
        bw::core::QueueList queue;
        ConnectState state;
        state.sitesFile = f.file();
        const std::int32_t id = runConnectCommand(nullptr, state, f.store, queue, [](CSiteDialog &dialog) {
            dialog.nameEdit()->setText(QStringLiteral("site"));
            dialog.addressEdit()->setText(QStringLiteral("ftp.example.org"));
            dialog.portEdit()->setText(QStringLiteral("2121"));
            dialog.anonymousBox()->setChecked(false);
            dialog.userEdit()->setText(QStringLiteral("joe"));
            dialog.passwordEdit()->setText(QStringLiteral("secret"));
            dialog.setAdvancedEditor([](QWidget *, SiteOptions &options) {
                options = SiteOptions{40, 3, 50, 1};
                return true;
            });
            dialog.editAdvanced();
            dialog.connectSite();
            return dialog.result();
        });
        QVERIFY(id != 0);
        QCOMPARE(bw::core::snapshotOrVanished(queue, id).url,
            std::string("ftp://joe:secret@ftp.example.org:2121"));
        QCOMPARE(bw::core::snapshotOrVanished(queue, id).localPath, std::string());
        QCOMPARE(bw::core::snapshotOrVanished(queue, id).retryTime, 40);
        QCOMPARE(bw::core::snapshotOrVanished(queue, id).retryCount, 3);
        QCOMPARE(bw::core::snapshotOrVanished(queue, id).timeout, 50);
        QVERIFY(bw::core::snapshotOrVanished(queue, id).passive);
        QCOMPARE(state.host, QStringLiteral("ftp.example.org"));
        QCOMPARE(state.user, QStringLiteral("joe"));

        // Anonymous: the remembered login is the anonymous one whatever was typed; Close queues nothing.
        const std::int32_t anonymous =
            runConnectCommand(nullptr, state, f.store, queue, [](CSiteDialog &dialog) {
                dialog.anonymousBox()->setChecked(true);
                dialog.connectSite();
                return dialog.result();
            });
        QCOMPARE(bw::core::snapshotOrVanished(queue, anonymous).user, std::string(bw::core::kAnonymousUser));
        QCOMPARE(state.password, QString::fromLatin1(bw::core::kDefaultAnonymousPassword));
        const std::size_t before = queue.count();
        QCOMPARE(runConnectCommand(nullptr, state, f.store, queue, [](CSiteDialog &) { return 0; }), 0);
        QCOMPARE(queue.count(), before);
    }

    void tlsChoiceIsSavedAndBuildsTheUrl_data()
    {
        QTest::addColumn<int>("tls");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("url");
        QTest::newRow("none") << int(SiteTls::None) << "21"
                              << "ftp://joe:secret@ftp.example.org:21";
        QTest::newRow("explicit") << int(SiteTls::Explicit) << "21"
                                  << "ftpes://joe:secret@ftp.example.org:21";
        QTest::newRow("implicit") << int(SiteTls::Implicit) << "990"
                                  << "ftps://joe:secret@ftp.example.org:990";
    }

    void tlsChoiceIsSavedAndBuildsTheUrl()
    {
        QFETCH(int, tls);
        QFETCH(QString, port);
        QFETCH(QString, url);
        Fixture f;
        bw::core::QueueList queue;
        ConnectState state;
        state.sitesFile = f.file();
        int choices = 0;
        int startIndex = -1;
        QString shownPort;
        const std::int32_t id = runConnectCommand(nullptr, state, f.store, queue, [&](CSiteDialog &dialog) {
            choices = dialog.tlsBox()->count();
            startIndex = dialog.tlsBox()->currentIndex();
            typeSite(dialog, QStringLiteral("site"), QStringLiteral("21"), false);
            dialog.userEdit()->setText(QStringLiteral("joe"));
            dialog.passwordEdit()->setText(QStringLiteral("secret"));
            dialog.tlsBox()->setCurrentIndex(tls);
            dialog.onTlsChosen(tls); // what picking it in the box does: the port follows
            shownPort = dialog.portEdit()->text();
            dialog.addSite();
            dialog.connectSite();
            return dialog.result();
        });
        QCOMPARE(choices, 3);
        QCOMPARE(startIndex, 0); // a new site starts without TLS
        QCOMPARE(shownPort, port);
        QVERIFY(id != 0);
        QCOMPARE(QString::fromStdString(bw::core::snapshotOrVanished(queue, id).url), url);
        QCOMPARE(int(state.tls), tls);

        // The file keeps the choice; the list click and the next opening show it.
        SiteList loaded;
        QVERIFY(loaded.load(f.file(), SiteOptions{}));
        QCOMPARE(loaded.count(), std::size_t(1));
        QCOMPARE(int(loaded.at(0).options.tls), tls);
        CSiteDialog again(loaded, f.file(), f.store, state.fields());
        QCOMPARE(again.tlsBox()->currentIndex(), tls);
        again.siteList()->selectRow(0);
        again.tlsBox()->setCurrentIndex(0);
        again.setDiscardConfirmer([](QWidget *, const QString &) { return true; });
        again.onListClicked();
        QCOMPARE(again.tlsBox()->currentIndex(), tls);
    }

    void protocolChoiceMovesThePort()
    {
        Fixture f;
        CSiteDialog dialog(f.sites, f.file(), f.store, SiteFields{});
        // SFTP turns TLS off and moves a well-known FTP port to 22; FTP moves 22 back to 21.
        const int sftp = int(SiteProtocol::Sftp);
        for (const auto &[tls, port, sftpPort, ftpPort] : {std::tuple{SiteTls::Implicit, "990", "22", "21"},
                 std::tuple{SiteTls::Explicit, "2222", "2222", "2222"},
                 std::tuple{SiteTls::None, "21", "22", "21"}}) {
            dialog.portEdit()->setText(QString::fromLatin1(port));
            dialog.tlsBox()->setCurrentIndex(int(tls));
            dialog.protocolBox()->setCurrentIndex(sftp);
            dialog.onProtocolChosen(sftp);
            QCOMPARE(dialog.portEdit()->text(), QString::fromLatin1(sftpPort));
            QVERIFY(!dialog.tlsBox()->isEnabled());
            dialog.protocolBox()->setCurrentIndex(0);
            dialog.onProtocolChosen(0);
            QCOMPARE(dialog.portEdit()->text(), QString::fromLatin1(ftpPort));
            QVERIFY(dialog.tlsBox()->isEnabled());
        }
    }

    void sftpChoiceIsSavedAndBuildsTheUrl()
    {
        Fixture f;
        bw::core::QueueList queue;
        ConnectState state;
        state.sitesFile = f.file();
        const std::int32_t id = runConnectCommand(nullptr, state, f.store, queue, [&](CSiteDialog &dialog) {
            typeSite(dialog, QStringLiteral("site"), QStringLiteral("21"), false);
            dialog.userEdit()->setText(QStringLiteral("joe"));
            dialog.passwordEdit()->setText(QStringLiteral("secret"));
            dialog.tlsBox()->setCurrentIndex(int(SiteTls::Explicit)); // not kept for SFTP
            dialog.protocolBox()->setCurrentIndex(int(SiteProtocol::Sftp));
            dialog.onProtocolChosen(int(SiteProtocol::Sftp));
            dialog.addSite();
            dialog.connectSite();
            return dialog.result();
        });
        QCOMPARE(
            bw::core::snapshotOrVanished(queue, id).url, std::string("sftp://joe:secret@ftp.example.org:22"));
        QCOMPARE(int(state.tls), int(SiteTls::None));
        // The file keeps the choice and a click on the site shows it again.
        SiteList loaded;
        QVERIFY(loaded.load(f.file(), SiteOptions{}));
        CSiteDialog again(loaded, f.file(), f.store, SiteFields{});
        QCOMPARE(again.siteList()->itemText(0, 3), QStringLiteral("SFTP"));
        again.siteList()->selectRow(0);
        again.onListClicked();
        QCOMPARE(again.protocolBox()->currentIndex(), int(SiteProtocol::Sftp));
    }

    void manualConnectionLoginRoundTrips_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::newRow("escape-like password") << "joe"
                                              << "%41";
        QTest::newRow("percent alone") << "joe"
                                       << "100%";
        QTest::newRow("escaped percent") << "joe"
                                         << "%2541%";
        QTest::newRow("colon in password") << "joe"
                                           << "a:b:c";
        QTest::newRow("at in password") << "joe"
                                        << "p@ss@";
        QTest::newRow("colon and at in user") << "dom:joe@corp"
                                              << "pw";
        QTest::newRow("user shaped like a prefix") << "http://x"
                                                   << "ftp://y";
        // Unescaped, the "/" made "ftp://http://..." an HTTP URL with user "secret".
        QTest::newRow("password of slashes after a scheme-named user") << "http"
                                                                       << "//secret";
        QTest::newRow("everything") << "%:@"
                                    << ":@%00%zz/\\ #?";
        QTest::newRow("empty password") << "joe"
                                        << "";
        QTest::newRow("non-ASCII") << QString::fromUtf8("j\u00f6") << QString::fromUtf8("p\u00e4%3A");
    }

    void manualConnectionLoginRoundTrips()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        bw::core::QueueList queue;
        const std::int32_t id = queueManualConnection(
            queue, user.toStdString(), password.toStdString(), "ftp.example.org", 2121, SiteOptions{});
        QVERIFY(id != 0);
        bw::core::Url parsed;
        QVERIFY(bw::core::parseUrl(bw::core::snapshotOrVanished(queue, id).url, parsed));
        QCOMPARE(QString::fromStdString(parsed.user), user);
        QCOMPARE(QString::fromStdString(parsed.password), password);
        QCOMPARE(parsed.host, std::string("ftp.example.org"));
        QCOMPARE(parsed.port, 2121);
        QCOMPARE(parsed.scheme, bw::core::SchemeFtp);
        // What the item logs in with.
        QCOMPARE(QString::fromStdString(bw::core::snapshotOrVanished(queue, id).user), user);
        QCOMPARE(QString::fromStdString(bw::core::snapshotOrVanished(queue, id).password), password);
    }
};

QTEST_MAIN(SiteDialogTest)
#include "site_dialog_test.moc"
