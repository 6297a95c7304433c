#include "Sonos/Views/SignInWebView.h"

#include "Platform/Logging.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QOpenGLContext>

#include <unistd.h>

// QtGui's setter for the context that every GL context of the application
// shares with (exported, but declared only in a private header).
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);

namespace {
// The module's file: next to the program (the build tree), else in the
// installed library folder, given relative to the installed program.
QStringList modulePaths()
{
    const QDir programDir(QCoreApplication::applicationDirPath());
    const QString file = QStringLiteral(ROOMWRIGHT_SIGNIN_MODULE_FILE);
    return {programDir.filePath(file),
        QDir::cleanPath(programDir.filePath(QStringLiteral(ROOMWRIGHT_SIGNIN_INSTALL_DIR) + u'/' + file))};
}

// The web engine draws through a GL context shared with the application's.
// Qt makes that context at start when asked with Qt::AA_ShareOpenGLContexts,
// which would load the GL driver in every run, signed in or not; it is made
// here, before the module brings the web engine in.
void shareGLContexts()
{
    if (QOpenGLContext::globalShareContext())
        return;
    auto *context = new QOpenGLContext(qApp);
    context->setFormat(QSurfaceFormat::defaultFormat());
    // Without a GL driver the context stays invalid and the engine draws in software.
    context->create();
    qt_gl_set_global_share_context(context);
}

// The web engine builds its pages' accessibility trees only when told at
// its start; Qt WebEngine 6.4 does not tell it for a screen reader that is
// already listening, and the page then shows it nothing but an empty
// document. Told here, before the module brings the engine in.
void showPagesToScreenReaders()
{
    if (!QAccessible::isActive())
        return;
    const QByteArray flag("--force-renderer-accessibility");
    const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.split(' ').contains(flag))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", (flags + ' ' + flag).trimmed());
}

// Chromium's sandbox does not start for the root user, and the web engine
// then ends the whole program as it starts. The engine runs as root only
// with its sandbox turned off by whoever started the program
// (QTWEBENGINE_DISABLE_SANDBOX, or --no-sandbox among the engine's flags);
// the program never turns it off itself.
bool sandboxRefusesUser()
{
    if (::getuid() != 0 && ::geteuid() != 0)
        return false;
    if (qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        return false;
    return !qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").simplified().split(u' ').contains(u"--no-sandbox");
}

// Resolves the entry point once; a failed load is retried on the next call.
CreateSignInWebView entryPoint(QString *error)
{
    static CreateSignInWebView entry = nullptr;
    if (entry)
        return entry;
    shareGLContexts();
    showPagesToScreenReaders();
    QStringList reasons;
    for (const QString &path : modulePaths()) {
        QLibrary library(path);
        if (!library.load()) {
            reasons << library.errorString();
            continue;
        }
        // The library object may go; the module stays loaded for the views it made.
        entry = reinterpret_cast<CreateSignInWebView>(library.resolve(ROOMWRIGHT_SIGNIN_ENTRY));
        if (entry)
            return entry;
        reasons << library.errorString();
    }
    if (error)
        *error = reasons.join(QStringLiteral("; "));
    return nullptr;
}
} // namespace

SignInWebView *SignInWebView::create(QWidget *parent, Events events, QString *error)
{
    if (sandboxRefusesUser()) {
        qCWarning(lcAuth, "The sign-in web view is not started: the web engine's sandbox refuses the root user");
        if (error)
            *error = QStringLiteral("The sign-in page does not open for the root user. "
                                    "Quit Roomwright and start it again as your own user.");
        return nullptr;
    }
    QString reason;
    const CreateSignInWebView entry = entryPoint(&reason);
    if (!entry) {
        qCWarning(lcAuth, "The sign-in web view could not be loaded: %s", qPrintable(reason));
        if (error)
            *error = QStringLiteral("The sign-in page could not be shown.");
        return nullptr;
    }
    return entry(parent, std::move(events));
}
