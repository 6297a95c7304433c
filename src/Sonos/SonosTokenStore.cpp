/*
 * Reads, writes and deletes one secret-store item, turning exceptions into status numbers for
 * write and load and dropping them for clear. Each operation first copies the store pointer, so a
 * suspended one does not depend on this object still existing.
 */
#include "Sonos/SonosTokenStore.h"

#include "Platform/SecretStore.h"
#include "Platform/Tasks.h"

namespace {
// A failure's status is never mistaken for success or a missing item.
int statusOf(const SecretStoreError &error)
{
    // An error may carry a number this class uses itself: 0 or -1 becomes -2, while 5 is returned
    // as it is.
    const int code = error.code();
    if (code == SonosTokenStore::success || code == SonosTokenStore::itemNotFound)
        return SonosTokenStore::unknownFailure;
    return code;
}

QCoro::Task<void> removeItem(std::shared_ptr<SecretStore> store)
{
    try {
        co_await store->remove(SonosTokenStore::service(), SonosTokenStore::key());
    } catch (...) {
        // Deleting is best effort; its status is ignored.
    }
}
} // namespace

SonosTokenStore::SonosTokenStore(std::shared_ptr<SecretStore> store) : m_store(std::move(store)) {}

QCoro::Task<int> SonosTokenStore::write(QByteArray bytes) const
{
    auto store = m_store;
    int status = success;
    try {
        co_await store->write(service(), key(), bytes);
    } catch (const SecretStoreError &error) {
        status = statusOf(error);
    } catch (...) {
        status = unknownFailure;
    }
    co_return status;
}

QCoro::Task<SonosTokenStore::Loaded> SonosTokenStore::load() const
{
    auto store = m_store;
    Loaded loaded;
    try {
        // No bytes without an exception means the item is missing, not that reading failed.
        auto bytes = co_await store->read(service(), key());
        if (bytes)
            loaded.bytes = *bytes;
        else
            loaded.status = itemNotFound;
    } catch (const SecretStoreError &error) {
        loaded.status = statusOf(error);
    } catch (...) {
        loaded.status = unknownFailure;
    }
    co_return loaded;
}

void SonosTokenStore::clear() const
{
    auto store = m_store;
    // The pointer is passed by value, so the coroutine's own frame keeps the store alive until the
    // deletion ends.
    startDetached([store](CancelToken) { return removeItem(store); });
}
