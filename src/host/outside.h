// Pages and folders outside the program: opening an outside web page in the user's browser (only the
// state services on the allow-list) and showing a file in the file manager.
#pragma once

#include <QString>
#include <QStringList>

namespace varnel {

// The hosts whose pages may be opened: the state spatial portal, the land registry's online services
// and its electronic plan-lodgement service.
QStringList configuredUrlHosts();

// True when `url` parses as an https address on exactly one of `hosts` (case-insensitive), with no
// user name or password and no port but the default (443). The parsed address is compared, never the text, so
// "https://H.evil.example", "https://H@evil.example" or "https://evil.example/?H" never pass.
bool urlAllowed(const QString& url, const QStringList& hosts);

// Opens an allowed page in the default browser; false when refused or the browser did not open.
bool openExternalUrl(const QString& url);

// Shows the file selected in the file manager (the desktop's FileManager1 service, else the folder
// opened). Empty when it worked, else "no-such-path" or "Could not open the file manager: {error}".
QString revealInFolder(const QString& path);

}  // namespace varnel
