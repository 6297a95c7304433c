/*
 * Takes two tokens from the user and hands them to the framework's connectAccess, then either
 * shows the sentence that comes back or empties the fields and emits closed. attach() ties the
 * pieces together: a request from the framework puts the view on the sheet host, closed has the
 * host dismiss it, and the callback given to the host ends the request. m_check stands for the
 * running attempt; it keeps a second one from starting and lets Cancel or destruction drop the
 * result. Code that runs after a wait goes through guarded pointers, since view, host and
 * framework can each go first.
 */
#include "AppleMusic/Views/ConnectAppleMusicView.h"

#include "AppleMusic/AppleMusicFramework.h"
#include "LookKit/Accessibility.h"
#include "LookKit/Hardware.h"
#include "LookKit/LookKit.h"
#include "LookKit/PlainButton.h"
#include "LookKit/SheetHost.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

QLineEdit *passwordField(const QString &identifier, const QString &label, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setEchoMode(QLineEdit::Password);
    field->setFont(LookKit::font(13));
    field->setPlaceholderText(label);
    field->setClearButtonEnabled(false);
    // No token ever lands on the clipboard from here, nor in undo history
    // that outlives the overlay.
    field->setContextMenuPolicy(Qt::NoContextMenu);
    Accessibility::describe(field, identifier, label);
    return field;
}

} // namespace

ConnectAppleMusicView::ConnectAppleMusicView(AppleMusicFramework *framework, QWidget *parent)
    : QWidget(parent), m_framework(framework)
{
    // A child QWidget paints no background by default, so what lies under the overlay could show
    // through without this.
    setAutoFillBackground(true);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(10);

    auto *title = new QLabel(tr("Connect Apple Music"), this);
    title->setTextFormat(Qt::PlainText);
    title->setFont(LookKit::font(15, QFont::DemiBold));
    Accessibility::setIdentifier(title, QStringLiteral("connectAppleMusicTitle"));
    column->addWidget(title);

    m_developerToken = passwordField(QStringLiteral("appleMusicDeveloperToken"), tr("Developer token"), this);
    m_userToken = passwordField(QStringLiteral("appleMusicUserToken"), tr("Music user token"), this);
    column->addWidget(m_developerToken);
    column->addWidget(m_userToken);

    m_message = new QLabel(this);
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_message->setFont(LookKit::font(12));
    m_message->hide();
    Accessibility::setIdentifier(m_message, QStringLiteral("connectAppleMusicMessage"));
    column->addWidget(m_message);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new PlainButton(this);
    m_cancel->setFont(LookKit::font(13));
    m_cancel->setLabelText(tr("Cancel"));
    m_cancel->setAction([this] { cancel(); });
    Accessibility::describe(m_cancel, QStringLiteral("cancelConnectAppleMusic"), tr("Cancel"));
    m_connect = new PlainButton(this);
    m_connect->setFont(LookKit::font(13, QFont::DemiBold));
    m_connect->setLabelText(tr("Connect"));
    m_connect->setColor(Hardware::orange());
    m_connect->setAction([this] { connectTokens(); });
    Accessibility::describe(m_connect, QStringLiteral("connectAppleMusic"), tr("Connect"));
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_connect);
    column->addLayout(buttons);

    // Return in the first field moves on to the second; Return there submits, just as Connect
    // does.
    connect(m_developerToken, &QLineEdit::returnPressed, this, [this] { m_userToken->setFocus(); });
    connect(m_userToken, &QLineEdit::returnPressed, this, [this] { connectTokens(); });
}

ConnectAppleMusicView::~ConnectAppleMusicView()
{
    // The field widgets still exist here: QWidget's destructor deletes the children after this
    // body, so clearing them is valid.
    m_check.cancel();
    clearFields();
}

QSize ConnectAppleMusicView::sizeHint() const { return QSize(340, QWidget::sizeHint().height()); }

void ConnectAppleMusicView::attach(SheetHost *host, AppleMusicFramework *framework)
{
    // The host is the context of the connection, so the handler ends with it. A request that
    // arrives while this overlay is already the top sheet opens no second one.
    QPointer<SheetHost> guardHost(host);
    QPointer<AppleMusicFramework> guardFramework(framework);
    QObject::connect(framework, &AppleMusicFramework::authorizationRequested, host, [guardHost, guardFramework] {
        if (!guardHost || !guardFramework || qobject_cast<ConnectAppleMusicView *>(guardHost->topSheet()))
            return;
        auto *view = new ConnectAppleMusicView(guardFramework);
        QPointer<ConnectAppleMusicView> guardView(view);
        // Dismisses only while this view is the top sheet, so that a sheet presented over it is
        // not closed in its place.
        QObject::connect(view, &ConnectAppleMusicView::closed, guardHost, [guardHost, guardView] {
            if (guardHost && guardView && guardHost->topSheet() == guardView)
                guardHost->dismiss();
        });
        guardHost->present(view, [guardFramework, guardView] {
            if (guardView)
                guardView->clearFields();
            // Closed by Escape or Cancel without new tokens: the request ends.
            if (guardFramework)
                guardFramework->dismissAuthorizationRequest();
        });
        view->m_developerToken->setFocus();
    });
}

void ConnectAppleMusicView::clearFields()
{
    m_developerToken->clear();
    m_userToken->clear();
}

// Cancel stays enabled during a check, which leaves the user a way out of a slow one.
void ConnectAppleMusicView::setChecking(bool checking)
{
    m_connect->setEnabled(!checking);
    m_developerToken->setEnabled(!checking);
    m_userToken->setEnabled(!checking);
}

// The check is cancelled before closed goes out, so a result that arrives afterwards returns early
// and leaves the view alone.
void ConnectAppleMusicView::cancel()
{
    m_check.cancel();
    clearFields();
    emit closed();
}

void ConnectAppleMusicView::connectTokens()
{
    // Return in the user token field gets here as well as the button, so the guard sits here and
    // not just in the button's enabled state. isValid() comes first because m_check is empty until
    // the first attempt.
    if (!m_framework || (m_check.isValid() && !m_check.isFinished()))
        return;
    // The tokens are copied before the task starts; it works on these bytes even when the fields
    // are cleared meanwhile.
    const QByteArray developer = m_developerToken->text().toUtf8();
    const QByteArray user = m_userToken->text().toUtf8();
    setChecking(true);
    m_message->hide();
    QPointer<ConnectAppleMusicView> self(this);
    QPointer<AppleMusicFramework> framework = m_framework;
    m_check = TaskHandle<void>::start([self, framework, developer, user](CancelToken cancel) -> QCoro::Task<void> {
        if (!framework)
            co_return;
        // The view may be destroyed or cancelled during this wait, so self is tested again before
        // its members are touched.
        const std::optional<QString> failure = co_await framework->connectAccess(developer, user);
        if (!self || cancel.isCancelled())
            co_return;
        // Unlocks the fields for both outcomes. After a failure they keep their text, so that the
        // user can correct one token without entering both again.
        self->setChecking(false);
        if (!failure) {
            self->clearFields();
            emit self->closed();
            co_return;
        }
        self->m_message->setText(*failure);
        self->m_message->show();
    });
}
