/*
 * Answers catalogue, library and recommendation requests through the Apple Music web API. A public
 * call checks access, builds an encoded path, with the user's storefront in it for the catalogue,
 * and goes through address() and get() to send(), which checks the target and signs the request.
 * AppleMusicWebDecoding then turns the JSON into items and collections that carry what nextBatch()
 * needs to continue them. The tokens come from the secret store at construction or from
 * connectAccess(), which tries a new pair before keeping it.
 */
#include "AppleMusic/AppleMusicWebFramework.h"

#include "AppleMusic/AppleCatalogItem.h"
#include "Platform/Json.h"
#include "Platform/KeyValueStore.h"
#include "Platform/Logging.h"
#include "Platform/SecretStore.h"
#include "Platform/Services.h"

#include <QHostAddress>
#include <QMetaMethod>
#include <QPointer>

#include <algorithm>

using namespace std::chrono_literals;

// These three names locate the stored tokens for reading, writing and removing. Changing one
// leaves tokens saved earlier unfound.
const QString AppleMusicWebFramework::secretService = QStringLiteral("com.quon.app.applemusic");
const QString AppleMusicWebFramework::developerTokenKey = QStringLiteral("developerToken");
const QString AppleMusicWebFramework::userTokenKey = QStringLiteral("musicUserToken");

namespace {

const QString apiService = QStringLiteral("appleMusicAPI");
const QString apiDefault = QStringLiteral("https://api.music.apple.com");
// Bounds the recursion a nested reply can cause. From a top item at depth 0, related items are
// decoded at depths 1, 2 and 3; those at depth 3 get no relationships or views of their own.
constexpr int maxDepth = 3;

const QString rejectedTokens = QStringLiteral("Apple Music didn’t accept these tokens. Check both and try again.");
const QString unreachable = QStringLiteral("Apple Music couldn’t be reached. Check your connection and try again.");
const QString missingTokens = QStringLiteral("Enter both tokens to connect Apple Music.");
const QString notKept = QStringLiteral("The tokens couldn’t be saved in your keyring. Try again.");

// With a maximum of 100, a limit of 0 or -5 becomes 1 and 500 becomes 100. The maximum must be at
// least 1, as std::clamp requires ordered bounds.
int clamped(int limit, int maximum) { return std::clamp(limit, 1, maximum); }

QList<std::pair<QString, QString>> limitQuery(int limit, int maximum)
{
    return {{QStringLiteral("limit"), QString::number(clamped(limit, maximum))}};
}

// An id or storefront as one path segment; "." and ".." would move up the
// path once QUrl normalises them, so they are refused.
QString pathSegment(const QString &text)
{
    if (text.isEmpty() || text == QLatin1String(".") || text == QLatin1String(".."))
        throw AppleMusicRequestError::invalidIdentifier();
    // A slash is encoded as well, so "a/b" becomes "a%2Fb" and stays one segment.
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// Query values with spaces as "+" and every other reserved character
// percent-encoded, so "+" itself travels as "%2B".
QString queryValue(const QString &text)
{
    // The comma is exempt because it separates list values: "songs,albums" stays as it is, while
    // "rock & roll" becomes "rock+%26+roll".
    return QString::fromLatin1(QUrl::toPercentEncoding(text, ",")).replace(QLatin1String("%20"), QLatin1String("+"));
}

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// Some texts arrive as an object around the string. A missing object and a missing string inside
// it both give an absent value.
std::optional<QString> displayString(const QJsonObject &attributes, const QString &key)
{
    const auto object = Json::optionalObject(attributes, key);
    if (!object)
        return std::nullopt;
    return Json::optionalString(*object, QStringLiteral("stringForDisplay"));
}

std::map<QString, AppleMusicCollection> collections(const QJsonObject &object, const QString &key, int depth)
{
    std::map<QString, AppleMusicCollection> result;
    const auto named = Json::optionalObject(object, key);
    if (!named || depth >= maxDepth)
        return result;
    for (auto it = named->constBegin(); it != named->constEnd(); ++it) {
        const QJsonObject entry = Json::object(it.value(), "relationship");
        // A relationship the reply only names, without its data, stays absent.
        if (!entry.contains(QStringLiteral("data")))
            continue;
        // Each nested collection gets the general page maximum and no results key, so nextBatch()
        // treats it like a plain collection.
        result.emplace(it.key(),
            AppleMusicWebDecoding::collection(entry, AppleMusicWebFramework::collectionLimit, {}, depth + 1));
    }
    return result;
}

// Used both to look up the storefront and to test new tokens. Only the first entry counts; an
// empty list or empty id is a decoding failure, so an empty storefront is never remembered.
QString storefrontID(const QByteArray &body)
{
    const QJsonArray data = Json::requiredArray(Json::parseObject(body), QStringLiteral("data"));
    if (data.isEmpty())
        throw DecodingError(QStringLiteral("storefront"));
    const QString id = Json::requiredString(Json::object(data.first(), "storefront"), QStringLiteral("id"));
    if (id.isEmpty())
        throw DecodingError(QStringLiteral("storefront"));
    return id;
}

} // namespace

QString AppleMusicRequestError::description() const { return AppleCatalogError::unavailable().errorDescription(); }

const char *AppleMusicRequestError::what() const noexcept
{
    switch (m_kind) {
    case Kind::status:
        return "Apple Music request refused";
    case Kind::refusedAddress:
        return "Apple Music address refused";
    case Kind::invalidIdentifier:
        return "Apple Music identifier refused";
    }
    return "Apple Music request failed";
}

// Accepts "/v1/me/library/songs?offset=25" but refuses "//host/x", which a URL parser reads as a
// host, as well as full addresses and backslashes. This keeps a reply from steering the next
// signed request to another host.
bool AppleMusicWebDecoding::isRootRelativePath(const QString &text)
{
    if (!text.startsWith(QLatin1Char('/')) || text.startsWith(QLatin1String("//")) || text.contains(QLatin1Char('\\')))
        return false;
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && url.scheme().isEmpty() && url.host().isEmpty() && url.path().startsWith(QLatin1Char('/'));
}

// Only the id and type must be present; a resource without attributes is still an item, with an
// empty name. A failure here also fails the collection being decoded.
AppleMusicItem AppleMusicWebDecoding::item(const QJsonValue &value, int depth)
{
    const QJsonObject object = Json::object(value, "resource");
    AppleMusicItem item;
    item.id = Json::requiredString(object, QStringLiteral("id"));
    item.apiType = Json::requiredString(object, QStringLiteral("type"));
    // Needed before the attributes are read, because a recommendation keeps its name under "title"
    // and not under "name".
    item.type = AppleMusicItem::typeOf(item.apiType);
    if (const auto attributes = Json::optionalObject(object, QStringLiteral("attributes"))) {
        if (item.type == AppleMusicItem::Type::recommendation) {
            item.name = displayString(*attributes, QStringLiteral("title")).value_or(QString());
            item.reason = displayString(*attributes, QStringLiteral("reason"));
        } else {
            item.name = Json::optionalString(*attributes, QStringLiteral("name")).value_or(QString());
        }
        item.artistName = Json::optionalString(*attributes, QStringLiteral("artistName"));
        item.curatorName = Json::optionalString(*attributes, QStringLiteral("curatorName"));
        item.stationProviderName = Json::optionalString(*attributes, QStringLiteral("stationProviderName"));
        item.playlistType = Json::optionalString(*attributes, QStringLiteral("playlistType"));
        if (const auto url = Json::optionalString(*attributes, QStringLiteral("url"))) {
            const QUrl address(*url, QUrl::StrictMode);
            // An address that is malformed or relative is dropped and the item kept, whereas an
            // artwork object without its "url" string fails the item.
            if (address.isValid() && !address.isRelative())
                item.url = address;
        }
        if (const auto artwork = Json::optionalObject(*attributes, QStringLiteral("artwork")))
            item.artwork = AppleMusicArtwork{Json::requiredString(*artwork, QStringLiteral("url"))};
        item.playParameters = Json::optionalObject(*attributes, QStringLiteral("playParameters"));
    }
    // Both calls get the item's own depth and lead back to item() one level deeper, until
    // `maxDepth` ends the descent.
    item.relationships = collections(object, QStringLiteral("relationships"), depth);
    item.views = collections(object, QStringLiteral("views"), depth);
    return item;
}

AppleMusicCollection AppleMusicWebDecoding::collection(const QJsonObject &object, int maxLimit,
    const QString &resultsKey, int depth)
{
    AppleMusicCollection result;
    // The page maximum and results key travel with the collection, so nextBatch() can continue it
    // without knowing which request produced it.
    result.maxLimit = maxLimit;
    result.resultsKey = resultsKey;
    for (const QJsonValue &value : Json::requiredArray(object, QStringLiteral("data")))
        result.items.push_back(item(value, depth));
    if (const auto next = Json::optionalString(object, QStringLiteral("next"))) {
        // No "next" means this is the last page. One that is not a plain path fails the whole
        // collection.
        if (!isRootRelativePath(*next))
            throw DecodingError(QStringLiteral("next"));
        result.next = *next;
    }
    return result;
}

AppleMusicSearchResults AppleMusicWebDecoding::searchResults(const QJsonObject &object, int maxLimit)
{
    AppleMusicSearchResults results;
    const auto groups = Json::optionalObject(object, QStringLiteral("results"));
    if (!groups)
        return results;
    for (auto it = groups->constBegin(); it != groups->constEnd(); ++it)
        results.groups.emplace(it.key(), collection(Json::object(it.value(), "results"), maxLimit, it.key()));
    return results;
}

AppleMusicWebFramework::AppleMusicWebFramework(Dependencies dependencies, QObject *parent)
    : AppleMusicFramework(parent),
      m_transport(dependencies.transport ? dependencies.transport : HttpTransport::shared()),
      m_secrets(dependencies.secrets ? dependencies.secrets : &KeychainSecretStore::shared()),
      m_settings(dependencies.settings)
{
    // The stored tokens are read in a detached task, so construction does not wait for the
    // keyring; ready() waits for it. The guarded pointer covers an object destroyed before the
    // task gets to run.
    QPointer<AppleMusicWebFramework> self(this);
    m_loading = startDetached([self](CancelToken) -> QCoro::Task<void> {
        if (self)
            co_await self->loadAccess();
    });
}

AppleMusicWebFramework::~AppleMusicWebFramework()
{
    // Callers suspended in requestAuthorization() would otherwise wait for ever.
    if (m_pendingAuthorization)
        m_pendingAuthorization->fire();
}

std::shared_ptr<AppleMusicFramework> AppleMusicWebFramework::shared()
{
    // Created on the first call and then shared by the whole process.
    static std::shared_ptr<AppleMusicFramework> framework = std::make_shared<AppleMusicWebFramework>();
    return framework;
}

QCoro::Task<void> AppleMusicWebFramework::ready()
{
    // The wait uses a copy of the task handle, so it does not depend on the member once suspended.
    auto loading = m_loading;
    co_await loading.result();
}

QCoro::Task<void> AppleMusicWebFramework::loadAccess()
{
    QPointer<AppleMusicWebFramework> self(this);
    // Copied out because the object may be gone when the second read starts; only the store is
    // needed until then.
    SecretStore *secrets = m_secrets;
    std::optional<QByteArray> developer;
    std::optional<QByteArray> user;
    bool failed = false;
    try {
        developer = co_await secrets->read(secretService, developerTokenKey);
        user = co_await secrets->read(secretService, userTokenKey);
    } catch (const SecretStoreError &error) {
        qCWarning(lcAuth, "Apple Music tokens unreadable, keyring status %d", error.code());
        failed = true;
    }
    // A connection made while the store was being read wins.
    if (!self || self->m_connected)
        co_return;
    // An unreadable store shows as restricted. A missing or empty token is no error and leaves the
    // status as it was.
    if (failed) {
        self->setStatus(AuthorizationStatus::restricted);
    } else if (developer && user && !developer->isEmpty() && !user->isEmpty()) {
        // The tokens are set before the status, because a listener to its signal may send a
        // request at once.
        self->m_developerToken = *developer;
        self->m_userToken = *user;
        self->setStatus(AuthorizationStatus::authorized);
    }
}

void AppleMusicWebFramework::setStatus(AuthorizationStatus status)
{
    if (m_status == status)
        return;
    m_status = status;
    emit authorizationStatusChanged();
}

QCoro::Task<AppleMusicFramework::AuthorizationStatus> AppleMusicWebFramework::requestAuthorization()
{
    if (m_status == AuthorizationStatus::authorized)
        co_return copyOf(m_status);
    // Without anything to show the connect overlay there is nobody to ask.
    if (!isSignalConnected(QMetaMethod::fromSignal(&AppleMusicFramework::authorizationRequested)))
        co_return copyOf(m_status);
    // Callers that ask at the same time share one latch, so a single answer releases them all.
    if (!m_pendingAuthorization)
        m_pendingAuthorization = std::make_shared<Latch>();
    // The local copy must be taken before the signal: a listener may dismiss the request at once,
    // which clears the member. It also keeps the latch alive during the wait.
    auto pending = m_pendingAuthorization;
    QPointer<AppleMusicWebFramework> self(this);
    emit authorizationRequested();
    co_await *pending;
    // The latch carries no answer. A successful connection has set the status by now, while a
    // dismissal leaves it unchanged.
    co_return self ? copyOf(self->m_status) : AuthorizationStatus::notDetermined;
}

void AppleMusicWebFramework::dismissAuthorizationRequest()
{
    // The member is emptied before the latch fires, so a caller that resumes and asks again gets a
    // new latch and not the spent one.
    if (auto pending = std::exchange(m_pendingAuthorization, nullptr))
        pending->fire();
}

// Returns the message to show when the connection fails, and an absent value when it succeeds.
// Cancellation during the trial request is passed on as an exception.
QCoro::Task<std::optional<QString>> AppleMusicWebFramework::connectAccess(QByteArray developerToken,
    QByteArray userToken)
{
    // White space around a token would otherwise end up in the request headers and the keyring.
    const QByteArray developer = developerToken.trimmed();
    const QByteArray user = userToken.trimmed();
    if (developer.isEmpty() || user.isEmpty())
        co_return missingTokens;
    QPointer<AppleMusicWebFramework> self(this);
    SecretStore *secrets = m_secrets;

    QString storefront;
    try {
        HttpRequest request;
        request.url = address(QStringLiteral("/v1/me/storefront"), Query());
        // The candidate pair is passed to send() directly, since credentials() would throw without
        // access or return the pair in use. That pair stays in effect until the new one has been
        // accepted and saved.
        Credentials candidate;
        candidate.developerToken = developer;
        candidate.userToken = user;
        const HttpResponse response = co_await send(request, candidate);
        // Only these two statuses blame the tokens. Another status outside 2xx, a transport
        // failure or a reply without a storefront is reported as unreachable.
        if (response.status == 401 || response.status == 403)
            co_return rejectedTokens;
        if (!response.isSuccess())
            co_return unreachable;
        storefront = storefrontID(response.body);
    } catch (const CancellationError &) {
        // Must come before the general handler, which would turn a cancellation into an error
        // message.
        throw;
    } catch (const std::exception &) {
        co_return unreachable;
    }

    // The clean-up below has to wait for the store, and co_await is not allowed inside a catch
    // handler, so the handler only records the failure.
    bool kept = true;
    try {
        co_await secrets->write(secretService, developerTokenKey, developer);
        co_await secrets->write(secretService, userTokenKey, user);
    } catch (const SecretStoreError &error) {
        qCWarning(lcAuth, "Apple Music tokens not saved, keyring status %d", error.code());
        kept = false;
    }
    if (!kept) {
        // Half a pair is no access: take back what was written.
        try {
            co_await secrets->remove(secretService, developerTokenKey);
            co_await secrets->remove(secretService, userTokenKey);
        } catch (const SecretStoreError &) {
        }
        co_return notKept;
    }
    // The tokens are already saved, so this still counts as success even though there is no object
    // left to update.
    if (!self)
        co_return std::nullopt;
    // Makes a loadAccess() that is still reading leave the new tokens alone.
    self->m_connected = true;
    self->m_developerToken = developer;
    self->m_userToken = user;
    self->m_storefront = storefront;
    // Set after the tokens and storefront, so listeners find them in place, and before the waiting
    // callers are released, so they read the new status.
    self->setStatus(AuthorizationStatus::authorized);
    self->dismissAuthorizationRequest();
    co_return std::nullopt;
}

QUrl AppleMusicWebFramework::apiBase() const { return Services::base(apiService, apiDefault, m_settings); }

bool AppleMusicWebFramework::isAllowedAddress(const QUrl &url) const
{
    const QUrl base = apiBase();
    // Scheme, host and port must all equal those of the base. QUrl reports an omitted port as -1,
    // so an explicit 443 does not match a base without a port.
    if (!url.isValid() || url.scheme() != base.scheme() || url.host() != base.host() || url.port() != base.port())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    // Plain http is accepted only towards this machine, so the tokens do not cross a network
    // unencrypted.
    return url.scheme() == QLatin1String("http") && isLoopbackHost(url.host());
}

// `path` is already percent-encoded; query values are encoded here.
QUrl AppleMusicWebFramework::address(const QString &path, const Query &query) const
{
    QUrl url = apiBase();
    QString joined = url.path(QUrl::FullyEncoded);
    if (joined.endsWith(QLatin1Char('/')))
        joined.chop(1);
    // Tolerant mode keeps existing escapes, so "%2F" in a segment stays "%2F"; decoded mode would
    // encode its percent sign again.
    url.setPath(joined + path, QUrl::TolerantMode);
    QStringList pairs;
    // Only the value is encoded, so names must be plain text such as "limit".
    for (const auto &[name, value] : query)
        pairs.append(name + QLatin1Char('=') + queryValue(value));
    // A null string removes the query altogether, where an empty one would leave a bare "?".
    url.setQuery(pairs.isEmpty() ? QString() : pairs.join(QLatin1Char('&')), QUrl::TolerantMode);
    return url;
}

// Also serves as the access check: it throws unless the status is authorized, so no request is
// signed with empty tokens.
AppleMusicWebFramework::Credentials AppleMusicWebFramework::credentials() const
{
    if (m_status != AuthorizationStatus::authorized)
        throw AppleCatalogError::accessRequired();
    return Credentials{m_developerToken, m_userToken};
}

QCoro::Task<HttpResponse> AppleMusicWebFramework::send(HttpRequest request, Credentials credentials)
{
    // Checked before the headers are added, so an address outside the base never gets the tokens.
    if (!isAllowedAddress(request.url))
        throw AppleMusicRequestError::refusedAddress();
    // A redirect's target would not pass the check above, yet could receive the signed headers. A
    // 3xx therefore comes back as an ordinary status, which get() and dataRequest() treat as a
    // failure.
    request.followRedirects = false;
    request.useCookies = false;
    // Zero stands for no choice by the caller; the 15 seconds of a rating request are kept.
    if (request.timeout.count() == 0)
        request.timeout = 30s;
    request.setHeader("Authorization", "Bearer " + credentials.developerToken);
    request.setHeader("Music-User-Token", credentials.userToken);
    auto transport = m_transport;
    HttpResponse response = co_await transport->send(std::move(request));
    // Other statuses are returned and not thrown, because connectAccess() has to tell 401 and 403
    // from the rest.
    if (!response.isSuccess())
        qCDebug(lcApi, "Apple Music request answered with status %d", response.status);
    co_return response;
}

QCoro::Task<QByteArray> AppleMusicWebFramework::get(QUrl url, CancelToken cancel)
{
    HttpRequest request;
    request.url = url;
    request.cancel = cancel;
    const Credentials signing = credentials();
    const HttpResponse response = co_await send(request, signing);
    if (!response.isSuccess())
        throw AppleMusicRequestError::withStatus(response.status);
    co_return response.body;
}

// Sends a request built by the caller, with its own method, body and time-out. Its address must
// still match the base, as send() checks it too.
QCoro::Task<QByteArray> AppleMusicWebFramework::dataRequest(HttpRequest request)
{
    const Credentials signing = credentials();
    const HttpResponse response = co_await send(std::move(request), signing);
    if (!response.isSuccess())
        throw AppleMusicRequestError::withStatus(response.status);
    co_return response.body;
}

QCoro::Task<QString> AppleMusicWebFramework::storefront(CancelToken cancel)
{
    // Once known, the storefront is not asked for again; connectAccess() replaces it along with
    // the tokens.
    if (m_storefront)
        co_return copyOf(*m_storefront);
    QPointer<AppleMusicWebFramework> self(this);
    const QByteArray body = co_await get(address(QStringLiteral("/v1/me/storefront"), Query()), cancel);
    const QString id = storefrontID(body);
    // Reached only after a valid reply. A failure leaves nothing remembered, so the next call asks
    // again.
    if (self)
        self->m_storefront = id;
    co_return id;
}

// `rest` must start with a slash and be encoded already; only the storefront is encoded here. For
// a storefront "us", "/search" becomes "/v1/catalog/us/search".
QCoro::Task<QString> AppleMusicWebFramework::catalogPath(QString rest, CancelToken cancel)
{
    const QString id = co_await storefront(cancel);
    co_return QStringLiteral("/v1/catalog/") + pathSegment(id) + rest;
}

QCoro::Task<AppleMusicCollection> AppleMusicWebFramework::collection(QString path, Query query, int maxLimit,
    CancelToken cancel)
{
    // `maxLimit` does not shorten this request, whose limit is already in the query; it is kept in
    // the result for later pages.
    const QByteArray body = co_await get(address(path, query), cancel);
    co_return AppleMusicWebDecoding::collection(Json::parseObject(body), maxLimit);
}

QCoro::Task<AppleMusicSearchResults> AppleMusicWebFramework::search(QString path, QString term, QStringList types,
    int limit, CancelToken cancel)
{
    // Each prepend goes in front of the last, so the final order is term, types, limit.
    Query query = limitQuery(limit, searchLimit);
    query.prepend({QStringLiteral("types"), types.join(QLatin1Char(','))});
    query.prepend({QStringLiteral("term"), term});
    const QByteArray body = co_await get(address(path, query), cancel);
    co_return AppleMusicWebDecoding::searchResults(Json::parseObject(body), searchLimit);
}

QCoro::Task<AppleMusicSearchResults> AppleMusicWebFramework::searchCatalog(QString term, QStringList types, int limit,
    CancelToken cancel)
{
    // Called only for its exception, so missing access is reported before the storefront is looked
    // up.
    credentials();
    const QString path = co_await catalogPath(QStringLiteral("/search"), cancel);
    co_return co_await search(path, term, types, limit, cancel);
}

QCoro::Task<std::optional<AppleMusicItem>> AppleMusicWebFramework::catalogResource(QString type, QString id,
    QStringList relationships, QStringList views, CancelToken cancel)
{
    credentials();
    // Built before the storefront is looked up, so an unusable type or id fails without a request.
    const QString rest = QLatin1Char('/') + pathSegment(type) + QLatin1Char('/') + pathSegment(id);
    const QString path = co_await catalogPath(rest, cancel);
    Query query;
    if (!relationships.isEmpty())
        query.append({QStringLiteral("include"), relationships.join(QLatin1Char(','))});
    if (!views.isEmpty())
        query.append({QStringLiteral("views"), views.join(QLatin1Char(','))});
    QByteArray body;
    try {
        body = co_await get(address(path, query), cancel);
    } catch (const AppleMusicRequestError &error) {
        // A resource that does not exist is an absent value, as is an empty "data" list below.
        // Other statuses remain failures.
        if (error.kind() == AppleMusicRequestError::Kind::status && error.status() == 404)
            co_return std::nullopt;
        throw;
    }
    const QJsonArray data = Json::requiredArray(Json::parseObject(body), QStringLiteral("data"));
    if (data.isEmpty())
        co_return std::nullopt;
    co_return AppleMusicWebDecoding::item(data.first());
}

QCoro::Task<AppleMusicCollection> AppleMusicWebFramework::relationship(Source source, QString type, QString id,
    QString relationship, int limit, CancelToken cancel)
{
    credentials();
    const QString rest = QLatin1Char('/') + pathSegment(type) + QLatin1Char('/') + pathSegment(id) + QLatin1Char('/')
        + pathSegment(relationship);
    QString path = QStringLiteral("/v1/me/library") + rest;
    // Only the catalogue path contains a storefront; a library request goes out without looking it
    // up.
    if (source == Source::catalog)
        path = co_await catalogPath(rest, cancel);
    co_return co_await collection(path, limitQuery(limit, collectionLimit),
        collectionLimit, cancel);
}

QCoro::Task<AppleMusicCollection> AppleMusicWebFramework::libraryCollection(QString type, int limit, CancelToken cancel)
{
    credentials();
    // The type is encoded as one segment, so it cannot reach a deeper library path.
    const QString path = QStringLiteral("/v1/me/library/") + pathSegment(type);
    co_return co_await collection(path, limitQuery(limit, collectionLimit),
        collectionLimit, cancel);
}

QCoro::Task<AppleMusicCollection> AppleMusicWebFramework::recentlyAdded(int limit, CancelToken cancel)
{
    credentials();
    co_return co_await collection(QStringLiteral("/v1/me/library/recently-added"),
        limitQuery(limit, recentlyAddedLimit), recentlyAddedLimit, cancel);
}

QCoro::Task<AppleMusicSearchResults> AppleMusicWebFramework::searchLibrary(QString term, QStringList types, int limit,
    CancelToken cancel)
{
    credentials();
    co_return co_await search(QStringLiteral("/v1/me/library/search"), term, types, limit, cancel);
}

QCoro::Task<AppleMusicCollection> AppleMusicWebFramework::recommendations(int limit, CancelToken cancel)
{
    credentials();
    co_return co_await collection(QStringLiteral("/v1/me/recommendations"),
        limitQuery(limit, recommendationsLimit), recommendationsLimit,
        cancel);
}

QCoro::Task<std::optional<AppleMusicCollection>> AppleMusicWebFramework::nextBatch(AppleMusicCollection current,
    int limit, CancelToken cancel)
{
    // The last page needs neither access nor a request, so this comes before the access check.
    if (!current.next)
        co_return std::nullopt;
    credentials();
    // The collection is handed in by the caller, so its path is checked again here and not only
    // when a reply is decoded.
    if (!AppleMusicWebDecoding::isRootRelativePath(*current.next))
        throw AppleMusicRequestError::refusedAddress();
    const QUrl next(*current.next, QUrl::StrictMode);
    QUrl url = apiBase();
    // The path replaces that of the base and is not appended to it; scheme, host and port are
    // kept.
    url.setPath(next.path(QUrl::FullyEncoded), QUrl::TolerantMode);
    QStringList pairs;
    for (const QString &pair : next.query(QUrl::FullyEncoded).split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        // The limit already in the link is dropped so that the new one does not appear beside it.
        // With a limit of 50 and a maximum of 100, "offset=25&limit=25" becomes
        // "offset=25&limit=50".
        if (!pair.startsWith(QLatin1String("limit=")) && pair != QLatin1String("limit"))
            pairs.append(pair);
    }
    pairs.append(QStringLiteral("limit=") + QString::number(clamped(limit, current.maxLimit)));
    url.setQuery(pairs.join(QLatin1Char('&')), QUrl::TolerantMode);
    const QByteArray body = co_await get(url, cancel);
    const QJsonObject object = Json::parseObject(body);
    // Without a key the reply is a plain collection. With one it is a search reply whose groups
    // lie under "results".
    if (current.resultsKey.isEmpty())
        co_return AppleMusicWebDecoding::collection(object, current.maxLimit);
    const auto results = AppleMusicWebDecoding::searchResults(object, current.maxLimit);
    const auto it = results.groups.find(current.resultsKey);
    // A reply without this group means the search has no more of that kind, the same answer as
    // having no next page.
    if (it == results.groups.end())
        co_return std::nullopt;
    co_return it->second;
}
