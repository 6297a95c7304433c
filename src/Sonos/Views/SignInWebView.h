#pragma once

#include <QString>
#include <QUrl>

#include <functional>

class QWidget;

// The web view of the sign-in window. It lives in a module of its own,
// roomwright-signin, loaded the first time a sign-in window asks for one, so
// that the tray process maps the web engine (its GL driver and its threads)
// only once somebody signs in. The module sees nothing of ours but this
// header: calls go through the virtual functions and the callbacks.
class SignInWebView {
public:
    // What the page reports; each callback runs on the main thread.
    struct Events {
        // Whether the page may follow a navigation to the URL.
        std::function<bool(const QUrl &)> decidePolicy;
        // A page finished loading; the URL is the page's own.
        std::function<void(const QUrl &)> loaded;
        // A load failed with the engine's code and description.
        std::function<void(const QUrl &, int, const QString &)> failed;
        // The page's render process ended.
        std::function<void()> processEnded;
    };

    virtual ~SignInWebView() = default;

    // The view itself, a child of the parent given at creation, which deletes it.
    virtual QWidget *widget() = 0;
    virtual void load(const QUrl &url) = 0;
    // Stops loading and reports nothing more.
    virtual void stop() = 0;

    // Loads the module if needed and makes a view inside `parent`; null when
    // no view can be made here (the module does not load, or the web engine
    // would refuse the user), with `error` set to the user's sentence. The
    // module stays loaded.
    static SignInWebView *create(QWidget *parent, Events events, QString *error);
};

// The module's one entry point, resolved by name.
using CreateSignInWebView = SignInWebView *(*)(QWidget *parent, SignInWebView::Events events);
#define ROOMWRIGHT_SIGNIN_ENTRY "roomwrightCreateSignInWebView"
