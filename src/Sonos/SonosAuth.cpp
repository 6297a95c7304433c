#include "Sonos/SonosAuth.h"

#include "Platform/Clock.h"
#include "Platform/HttpTransport.h"
#include "Platform/Json.h"
#include "Platform/Logging.h"
#include "Platform/SecretStore.h"
#include "Platform/UnicodeText.h"
#include "Sonos/SonosError.h"
#include "Sonos/SonosTokenStore.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

using namespace std::chrono_literals;

namespace {
// Tokens live for hours; this bound only keeps a wild "expires_in" from
// overflowing the date arithmetic.
constexpr qint64 longestLifetimeSeconds = 100LL * 366 * 24 * 3600;

// The token endpoint's answer outside 200–299, with the OAuth error its
// reply names ("" when none).
struct TokenRefusal : std::exception {
    long status;
    QString error;
    TokenRefusal(long status, QString error) : status(status), error(std::move(error)) {}
    const char *what() const noexcept override { return "token endpoint refusal"; }
};

QString oauthError(const QByteArray &body)
{
    const QJsonValue error = QJsonDocument::fromJson(body).object().value(QStringLiteral("error"));
    return error.toString();
}

// The service refuses the client itself: these keys get the same answer
// every time, whatever the grant.
bool refusesKeys(const QString &error)
{
    return error == QLatin1String("invalid_client") || error == QLatin1String("unauthorized_client");
}

// The refresh token was revoked or has expired: "invalid_grant", or a 400 or
// 401 that names no error. Trying it again gets the same answer.
bool endsGrant(const TokenRefusal &refusal)
{
    if (refusal.error == QLatin1String("invalid_grant"))
        return true;
    return refusal.error.isEmpty() && (refusal.status == 400 || refusal.status == 401);
}
} // namespace

QByteArray StoredToken::encode() const
{
    QJsonObject object{
        {QStringLiteral("access"), access},
        {QStringLiteral("refresh"), refresh},
        {QStringLiteral("expiry"), secondsSinceReferenceDate(expiry)},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<StoredToken> StoredToken::decode(const QByteArray &bytes)
{
    try {
        const QJsonObject object = Json::parseObject(bytes);
        StoredToken token;
        token.access = Json::requiredString(object, QStringLiteral("access"));
        token.refresh = Json::requiredString(object, QStringLiteral("refresh"));
        token.expiry = dateFromReferenceSeconds(Json::requiredNumber(object, QStringLiteral("expiry")));
        if (!token.expiry.isValid())
            return std::nullopt;
        return token;
    } catch (const DecodingError &) {
        return std::nullopt;
    }
}

SonosAuth::SonosAuth() : SonosAuth(Dependencies{}) {}

SonosAuth::SonosAuth(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_transport(dependencies.transport ? std::move(dependencies.transport) : HttpTransport::shared())
    , m_clock(dependencies.clock ? dependencies.clock : &Clock::system())
    , m_secrets(dependencies.secrets ? std::move(dependencies.secrets)
                                     : std::shared_ptr<SecretStore>(&KeychainSecretStore::shared(), [](SecretStore *) {}))
    , m_settings(dependencies.settings)
    , m_keys(std::move(dependencies.configFolder))
    , m_signInWindow(dependencies.signInWindow ? std::move(dependencies.signInWindow) : SonosLogin::Window(SonosLogin::callback))
    , m_refreshID(QUuid::createUuid())
{
}

SonosAuth::~SonosAuth()
{
    // Work still running finds no token and an outdated generation.
    m_refreshID = QUuid();
    m_authorizationID.reset();
    m_stored.reset();
    std::exchange(m_refreshTask, {}).cancel();
}

SonosConfig::Client SonosAuth::usableKeys(const SonosConfig::Keys &keys) const
{
    switch (keys.problem) {
    case SonosConfig::Keys::Problem::missing:
        throw SonosError::missingCredentials(m_keys.folder());
    case SonosConfig::Keys::Problem::unreadable:
        throw SonosError::unreadableKeys(m_keys.folder());
    case SonosConfig::Keys::Problem::none:
        break;
    }
    if (m_refusedKeys == m_keys.reads())
        throw SonosError::keysRefused(m_keys.folder());
    return keys.client;
}

QCoro::Task<bool> SonosAuth::restore()
{
    QPointer<SonosAuth> self(this);
    const QUuid generation = m_refreshID;
    const SonosTokenStore store(m_secrets);
    const SonosTokenStore::Loaded loaded = co_await store.load();
    if (!self || m_refreshID != generation)
        co_return false;
    if (loaded.status != SonosTokenStore::success && loaded.status != SonosTokenStore::itemNotFound)
        qCCritical(lcAuth, "restore Keychain status %d", loaded.status);
    if (!loaded.bytes)
        co_return false;
    // A damaged item stays until a save overwrites it or sign-out deletes it.
    const std::optional<StoredToken> token = StoredToken::decode(*loaded.bytes);
    if (!token)
        co_return false;
    m_stored = token;
    co_return true;
}

QCoro::Task<void> SonosAuth::authorize()
{
    QPointer<SonosAuth> self(this);
    // A sign-in reads the keys afresh, so keys the service refused before
    // are tried once more.
    const SonosConfig::Keys &keys = m_keys.reload();
    m_refusedKeys.reset();
    const SonosConfig::Client client = usableKeys(keys);

    // The new generation is in place before the running refresh is
    // cancelled, so nothing its waiters do on being woken starts another.
    const QUuid generation = QUuid::createUuid();
    TaskHandle<QString> running = std::exchange(m_refreshTask, {});
    m_refreshID = generation;
    m_authorizationID = generation;
    running.cancel();

    const QString state = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    QUrl url = SonosConfig::authorizeURL(m_settings);
    const QList<std::pair<QString, QString>> items{
        {QStringLiteral("client_id"), client.id},
        {QStringLiteral("response_type"), QStringLiteral("code")},
        {QStringLiteral("state"), state},
        {QStringLiteral("scope"), QStringLiteral("playback-control-all")},
        {QStringLiteral("redirect_uri"), client.redirect},
    };
    url.setQuery(QString::fromLatin1(UnicodeText::formEncoded(items, UnicodeText::FormValues::urlQuery)),
        QUrl::StrictMode);

    std::exception_ptr error;
    try {
        SonosLogin::Window window = m_signInWindow;
        const QUrl returned = co_await window(url, client.redirect);
        if (!self || m_refreshID != generation)
            throw CancellationError();
        const std::optional<QString> code = SonosConfig::authorizationCode(returned, state);
        if (!code)
            throw SonosError::authorization();
        co_await exchange(*code, generation);
    } catch (...) {
        error = std::current_exception();
    }
    if (self && m_authorizationID == generation)
        m_authorizationID.reset();
    if (error)
        std::rethrow_exception(error);
}

QCoro::Task<void> SonosAuth::exchange(QString code, QUuid generation)
{
    QPointer<SonosAuth> self(this);
    const QByteArray body = form({
        {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
        {QStringLiteral("code"), code},
        {QStringLiteral("redirect_uri"), m_keys.current().client.redirect},
    });
    // The caller's cancellation does not reach a code exchange; the
    // generation decides whether its token is kept.
    const CancelToken never;
    TokenResponse reply;
    try {
        reply = co_await tokenRequest(body, never);
    } catch (const TokenRefusal &refusal) {
        throw SonosError::http(int(refusal.status));
    }
    if (!self)
        throw CancellationError();
    const std::optional<QString> fallback = reply.refreshToken;
    co_await save(reply, fallback, generation, never);
}

QCoro::Task<QString> SonosAuth::validToken()
{
    if (!m_stored)
        throw SonosError::authorization();
    if (m_stored->expiry > m_clock->now().addSecs(60)) {
        QString access = m_stored->access;
        co_return access;
    }
    QString token = co_await forceRefresh();
    co_return token;
}

QCoro::Task<QString> SonosAuth::forceRefresh()
{
    if (m_authorizationID)
        throw CancellationError();
    if (m_refreshTask.isValid()) {
        const TaskHandle<QString> running = m_refreshTask;
        QString token = co_await running.result();
        co_return token;
    }
    if (!m_stored)
        throw SonosError::authorization();

    QPointer<SonosAuth> self(this);
    const QString refreshToken = m_stored->refresh;
    const QUuid generation = QUuid::createUuid();
    m_refreshID = generation;
    const TaskHandle<QString> task = TaskHandle<QString>::start(
        [self, refreshToken, generation](CancelToken cancel) { return runRefresh(self, refreshToken, generation, cancel); });
    m_refreshTask = task;

    QString token;
    std::exception_ptr error;
    try {
        token = co_await task.result();
    } catch (...) {
        error = std::current_exception();
    }
    if (self && m_refreshID == generation)
        m_refreshTask = {};
    if (error)
        std::rethrow_exception(error);
    co_return token;
}

QCoro::Task<QString> SonosAuth::runRefresh(QPointer<SonosAuth> self, QString refreshToken, QUuid generation,
    CancelToken cancel)
{
    if (!self)
        throw CancellationError();
    co_await self->refresh(refreshToken, generation, cancel);
    if (!self || self->m_refreshID != generation)
        throw CancellationError();
    if (!self->m_stored)
        throw SonosError::authorization();
    QString access = self->m_stored->access;
    co_return access;
}

QCoro::Task<void> SonosAuth::refresh(QString refreshToken, QUuid generation, CancelToken cancel)
{
    QPointer<SonosAuth> self(this);
    const QByteArray body = form({
        {QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
        {QStringLiteral("refresh_token"), refreshToken},
    });
    TokenResponse reply;
    std::exception_ptr failure;
    try {
        reply = co_await tokenRequest(body, cancel);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const bool current = !cancel.isCancelled() && self && m_refreshID == generation;
        try {
            std::rethrow_exception(failure);
        } catch (const TokenRefusal &refusal) {
            // The service no longer takes this refresh token: the sign-in
            // has ended. The token is let go, so nothing is sent with it any
            // more; every caller hears that a new sign-in is needed until one
            // is saved. The keychain item stays, and the next start says the
            // same. Work overtaken by a sign-in or sign-out ends nothing.
            if (!current)
                throw SonosError::http(int(refusal.status));
            if (endsGrant(refusal)) {
                m_stored.reset();
                throw SonosError::authorization();
            }
        } catch (const SonosError &) {
            // The keys: missing, unreadable or refused. The sign-in is kept
            // for when they are put right.
            throw;
        } catch (const CancellationError &) {
            throw;
        } catch (...) {
            if (!current)
                throw;
        }
        // Any other failure passes (the service failed, did not answer in
        // time or answered nonsense): the token is kept and the next caller
        // tries again.
        throw SonosError::refreshFailed();
    }
    cancel.throwIfCancelled();
    if (!self)
        throw CancellationError();
    // A reply without a new refresh token keeps the one that was used.
    const std::optional<QString> fallback = refreshToken;
    co_await save(reply, fallback, generation, cancel);
}

QCoro::Task<TokenResponse> SonosAuth::tokenRequest(QByteArray body, CancelToken cancel)
{
    QPointer<SonosAuth> self(this);
    const SonosConfig::Client client = usableKeys(m_keys.current());
    const quint64 keysRead = m_keys.reads();
    HttpRequest request;
    request.method = "POST";
    request.url = SonosConfig::tokenURL(m_settings);
    request.timeout = 15s;
    request.body = body;
    request.cancel = cancel;
    request.setHeader("Authorization", "Basic " + (client.id + QLatin1Char(':') + client.secret).toUtf8().toBase64());
    request.setHeader("Content-Type", "application/x-www-form-urlencoded;charset=utf-8");

    const std::shared_ptr<HttpTransport> transport = m_transport;
    const HttpResponse response = co_await transport->send(request);
    if (!response.isSuccess()) {
        qCCritical(lcAuth, "token status %ld", long(response.status));
        const QString error = oauthError(response.body);
        if (refusesKeys(error)) {
            if (self)
                self->m_refusedKeys = keysRead;
            throw SonosError::keysRefused(self ? self->m_keys.folder() : QString());
        }
        throw TokenRefusal(response.status, error);
    }
    TokenResponse reply = TokenResponse::decode(response.body);
    co_return reply;
}

QCoro::Task<void> SonosAuth::save(TokenResponse reply, std::optional<QString> fallbackRefresh, QUuid generation,
    CancelToken cancel)
{
    QPointer<SonosAuth> self(this);
    cancel.throwIfCancelled();
    if (m_refreshID != generation)
        throw CancellationError();

    StoredToken token;
    token.access = reply.accessToken;
    token.refresh = reply.refreshToken ? *reply.refreshToken : fallbackRefresh.value_or(QString());
    token.expiry = m_clock->now().addSecs(std::clamp(reply.expiresIn, -longestLifetimeSeconds, longestLifetimeSeconds));

    const SonosTokenStore store(m_secrets);
    const QByteArray bytes = token.encode();
    const int status = co_await store.write(bytes);
    cancel.throwIfCancelled();
    // The item has been written either way; memory follows only while this
    // work is current.
    if (!self || m_refreshID != generation)
        throw CancellationError();
    if (status != SonosTokenStore::success) {
        qCCritical(lcAuth, "save Keychain status %d", status);
        throw SonosKeychainError(status);
    }
    m_stored = token;
}

void SonosAuth::signOut()
{
    // Every field is settled before the running refresh is cancelled, since
    // its waiters wake up inside `cancel()`.
    m_refreshID = QUuid::createUuid();
    m_authorizationID.reset();
    TaskHandle<QString> running = std::exchange(m_refreshTask, {});
    m_stored.reset();
    SonosTokenStore(m_secrets).clear();
    running.cancel();
}

QByteArray SonosAuth::form(const QList<std::pair<QString, QString>> &fields)
{
    return UnicodeText::formEncoded(fields, UnicodeText::FormValues::anyScript);
}
