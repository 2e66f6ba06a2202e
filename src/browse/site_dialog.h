// SPDX-License-Identifier: MIT
// The "Connection Entries" dialog: the saved sites in a list, the fields of the site being edited, Add
// and Update (which save "database.usr" at once), Advanced... for the per-site options, Connect and
// Close. Also the Connect command's state and the manual-connection request it queues. GUI thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

#include <QDialog>
#include <QString>

#include "browse/site_list.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace bw::core {
class QueueList;
}

namespace bw::engine {
class KeyringService;
class SettingsStore;
} // namespace bw::engine

namespace bw::widgets {
class TiledListCtrl;
}

namespace bw::browse {

// The site being edited: what the dialog's controls show, plus the four options without controls.
struct SiteFields
{
    QString name;
    QString address;
    std::int32_t port = 21;
    bool anonymous = true;
    QString user;
    QString password;
    SiteOptions options;
};

// The site list's Protocol column: "FTP", "FTP, explicit TLS", "FTP, implicit TLS" or "SFTP".
QString siteProtocolText(const SiteOptions &options);

// Where the site file lives: "database.usr" in the per-user data folder.
std::filesystem::path siteFilePath();

class CSiteDialog : public QDialog
{
    Q_OBJECT

public:
    static constexpr const char *kCaption = "Connection Entries";

    // Works on `sites` directly and saves it to `filePath` after every Add and Update. The options
    // start from the settings, as does the password masking ("HidePassword").
    CSiteDialog(SiteList &sites, std::filesystem::path filePath, const engine::SettingsStore &settings,
        const SiteFields &initial, QWidget *parent = nullptr);

    // The fields as last read from the controls (Connect reads them before closing).
    SiteFields fields() const { return m_fields; }

    // The buttons and the list. Add, Update and Connect return false when the port is out of range; Add
    // and Update also when a name, the address or a user is missing, or Update has no site selected.
    bool addSite();
    bool updateSite();
    bool connectSite();
    // Delete (button or Del in the list): removes the selected sites after asking, and saves.
    bool deleteSites();
    void onAnonymousClicked();
    // A TLS choice in the box: the port follows between 21 and 990.
    void onTlsChosen(int index);
    // A protocol choice: SFTP turns TLS off and the port follows between 21/990 and 22.
    void onProtocolChosen(int index);
    // A mouse click in the list: the first selected row's entry, or empty fields with port 21. Typed
    // edits not yet added or updated are discarded only after asking; false when the user kept them.
    bool onListClicked();
    void editAdvanced();

    // Replaces the property sheet of Advanced...: edits the options in place, true on OK.
    void setAdvancedEditor(std::function<bool(QWidget *parent, SiteOptions &options)> editor)
    {
        m_advancedEditor = std::move(editor);
    }

    // Replaces the message box of the port range check.
    void setRangeReporter(std::function<void(QWidget *parent, const QString &text)> reporter)
    {
        m_rangeReporter = std::move(reporter);
    }

    // Replaces the question before typed edits are thrown away; true discards them.
    void setDiscardConfirmer(std::function<bool(QWidget *parent, const QString &text)> confirmer)
    {
        m_discardConfirmer = std::move(confirmer);
    }

    // Replaces the "Delete the selected sites?" question; true goes ahead.
    void setDeleteConfirmer(std::function<bool(QWidget *parent, const QString &text)> confirmer)
    {
        m_deleteConfirmer = std::move(confirmer);
    }

    QLineEdit *nameEdit() const { return m_name; }

    QLineEdit *addressEdit() const { return m_address; }

    QLineEdit *portEdit() const { return m_port; }

    QComboBox *tlsBox() const { return m_tls; }

    QComboBox *protocolBox() const { return m_protocol; }

    QCheckBox *anonymousBox() const { return m_anonymous; }

    QLineEdit *userEdit() const { return m_user; }

    QLineEdit *passwordEdit() const { return m_password; }

    widgets::TiledListCtrl *siteList() const { return m_list; }

    QPushButton *button(const QString &objectName) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // What the controls show, to tell typed edits from what was filled in.
    struct ControlTexts
    {
        QString name, address, port, user, password;
        int tls = 0;
        int protocol = 0;
        bool anonymous = false;
        bool operator==(const ControlTexts &) const = default;
    };

    // Controls into the fields, with the port range check.
    bool readControls();
    // After readControls: reports what an Add or Update lacks; false when something does.
    bool checkRequiredFields();
    ControlTexts controlTexts() const;

    bool hasUnsavedEdits() const { return controlTexts() != m_shownTexts; }

    // The first selected row's entry into the controls (the list click without the question).
    void showSelectedSite();
    void markShown(int row);
    void fillControls();
    void updateUserEnabling(bool anonymous);
    SiteEntry entryFromFields() const;
    void setRow(int row, const SiteEntry &entry);

    SiteList &m_sites;
    std::filesystem::path m_filePath;
    const engine::SettingsStore &m_settings;
    SiteFields m_fields;
    std::function<bool(QWidget *, SiteOptions &)> m_advancedEditor;
    std::function<void(QWidget *, const QString &)> m_rangeReporter;
    std::function<bool(QWidget *, const QString &)> m_deleteConfirmer;
    std::function<bool(QWidget *, const QString &)> m_discardConfirmer;
    ControlTexts m_shownTexts; // what the controls showed after the last fill, Add or Update
    int m_shownRow = -1; // the list row the controls hold, -1 for none
    QLineEdit *m_name;
    QLineEdit *m_address;
    QLineEdit *m_port;
    QComboBox *m_tls;
    QComboBox *m_protocol;
    QCheckBox *m_anonymous;
    QLineEdit *m_user;
    QLineEdit *m_password;
    widgets::TiledListCtrl *m_list;
};

// The Connect command's memory of the last manual connection and the saved sites, held by the window.
struct ConnectState
{
    QString siteName;
    QString host;
    std::int32_t port = 21;
    bool anonymous = true;
    QString user;
    QString password;
    SiteTls tls = SiteTls::None;
    SiteProtocol protocol = SiteProtocol::Ftp;
    SiteList sites;
    std::filesystem::path sitesFile;

    ConnectState();

    SiteFields fields() const;
    // Takes the dialog's values; anonymous logins use "anonymous" and the placeholder password.
    void take(const SiteFields &fields);
};

// Queues the manual connection "ftp://user:password@host:port" (ftpes:// or ftps:// for a TLS site,
// sftp:// for an SFTP site) with
// an empty local path and the site's options. Returns the new item's id, or 0 when the queue refused the URL.
// An empty password with a working keyring leaves the password out, for the worker to look up.
std::int32_t queueManualConnection(core::QueueList &queue, const std::string &user,
    const std::string &password, const std::string &host, std::int32_t port, const SiteOptions &options,
    engine::KeyringService *keyring = nullptr);

// The Connect command: runs the dialog (through `runDialog`, which the window's tests may replace) and,
// on Connect, remembers the values and queues the connection. Returns the item's id or 0.
std::int32_t runConnectCommand(QWidget *parent, ConnectState &state, const engine::SettingsStore &settings,
    core::QueueList &queue, const std::function<int(CSiteDialog &)> &runDialog = {});

} // namespace bw::browse
