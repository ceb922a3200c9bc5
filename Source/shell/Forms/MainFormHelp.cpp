// The help commands of the main window: the online help (also F1 in a dialog and the start
// page's help link) and the pages of the database model, both in the one help window; and the
// species-validation administration window of the MANAGE menu.
#include <QUrl>

#include "MainForm.h"
#include "NDFFValidationAdministrationForm.h"
#include "WebBrowserForm.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"

namespace {

constexpr auto WebBrowserName = "formWebBrowser";

// The open help window, restored and raised; null when none is open.
TformWebBrowser* RaiseOpenWebBrowser(TformMain& window)
{
    auto* form = window.findChild<TformWebBrowser*>(QLatin1String(WebBrowserName),
                                                    Qt::FindDirectChildrenOnly);
    if (!form) return nullptr;
    form->showNormal();
    form->raise();
    form->activateWindow();
    return form;
}

void OpenWebBrowser(TformMain& window, const QString& caption, const QString& url)
{
    auto* form = new TformWebBrowser(window, &window);
    form->setWindowTitle(caption);
    form->SetURL(url);
    form->show();
    form->raise();
    form->activateWindow();
}

}  // namespace

void TformMain::RegisterHelpHandlers()
{
    auto on = [this](const char* name, std::function<void()> handler) {
        FHandlers[QString::fromLatin1(name)] = std::move(handler);
    };
    on("actHelpIndex", [this] { LaunchHelp(false, QString()); });
    on("actHelpVUDA", [this] { LaunchHelp(true, QString()); });
    on("actHelpDbModel", [this] { ShowDataModelPages(); });
    on("actAnalyseNDFFAdministration", [this] {
        TformNDFFValidationAdministration* form =
            TformNDFFValidationAdministration::ShowSingle(*this, this);
        form->OnSelectionChanged = [this] { RefreshPlotObservationList(); };
    });
}

QString TformMain::HelpAddress(bool _isVUDA, const QString& _helpTopic) const
{
    const QString language =
        _isVUDA && FDb && FDb->IsOpen() ? QStringLiteral("NL") : QStringLiteral("EN");
    QString address = GeneralFunctions::ServerBaseUrlFixed() + QStringLiteral("Reridure3/Help/") +
                      language + QStringLiteral("/Index.html");
    const QString topic = _helpTopic.isEmpty() ? FHelpTopic : _helpTopic;
    if (!topic.isEmpty()) address += QLatin1Char('?') + topic + QStringLiteral(".htm");
    return address;
}

void TformMain::LaunchHelp(bool _isVUDA, const QString& _helpTopic)
{
    // 1.
    if (!ConnectedToInternet()) {
        GeneralFunctions::ShowWarning(QStringLiteral("Help is only available online"));
        return;
    }
    // 4. An open help window keeps its page.
    if (RaiseOpenWebBrowser(*this)) return;
    OpenWebBrowser(*this, QStringLiteral("Help"), HelpAddress(_isVUDA, _helpTopic));
}

QString TformMain::DataModelAddress() const
{
    const QString language =
        FDb && FDb->IsOpen() && FDb->IsDutchDb() ? QStringLiteral("NL") : QStringLiteral("EN");
    // The server's host with the scheme (and port) of the server address, so that the
    // browser gets a whole address.
    const QUrl base(GeneralFunctions::ServerBaseUrl());
    QString root = (base.scheme().isEmpty() ? QStringLiteral("https") : base.scheme()) +
                   QStringLiteral("://") + GeneralFunctions::ServerHost();
    if (base.port() > 0) root += QLatin1Char(':') + QString::number(base.port());
    return root + QStringLiteral("/Reridure3/DbModel/") + language + QStringLiteral("/Index.html");
}

void TformMain::ShowDataModelPages()
{
    if (RaiseOpenWebBrowser(*this)) return;
    OpenWebBrowser(*this, QStringLiteral("Database model Reridure 3"), DataModelAddress());
}
