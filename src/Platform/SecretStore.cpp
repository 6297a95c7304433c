/*
 * Runs each keychain operation as a coroutine that waits for its turn in m_queue, sets up a job,
 * awaits it through runJob() and turns the job's error code into a result or a SecretStoreError.
 */
#include "Platform/SecretStore.h"

#include <QCoroSignal>
#include <qt6keychain/keychain.h>

SecretStoreError::SecretStoreError(int code, QString message) : m_code(code), m_message(std::move(message)) {}

KeychainSecretStore &KeychainSecretStore::shared()
{
    static KeychainSecretStore store;
    return store;
}

namespace {
QCoro::Task<void> runJob(QKeychain::Job &job)
{
    // The job lives in the caller's coroutine frame and its error is read after it finishes, so it
    // must not delete itself.
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    job.start();
    co_await qCoro(&job, &QKeychain::Job::finished);
}
} // namespace

QCoro::Task<std::optional<QByteArray>> KeychainSecretStore::read(QString service, QString key)
{
    // Held until the coroutine ends, by return or by throw; its destructor then lets the next
    // operation in.
    auto turn = co_await m_queue.acquire();
    QKeychain::ReadPasswordJob job(service);
    job.setKey(key);
    co_await runJob(job);
    // A missing item is an ordinary answer, distinct from a stored item with no bytes.
    if (job.error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job.error() != QKeychain::NoError)
        throw SecretStoreError(int(job.error()), job.errorString());
    co_return job.binaryData();
}

QCoro::Task<void> KeychainSecretStore::write(QString service, QString key, QByteArray data)
{
    auto turn = co_await m_queue.acquire();
    QKeychain::WritePasswordJob job(service);
    job.setKey(key);
    job.setBinaryData(data);
    co_await runJob(job);
    if (job.error() != QKeychain::NoError)
        throw SecretStoreError(int(job.error()), job.errorString());
}

QCoro::Task<void> KeychainSecretStore::remove(QString service, QString key)
{
    auto turn = co_await m_queue.acquire();
    QKeychain::DeletePasswordJob job(service);
    job.setKey(key);
    co_await runJob(job);
    if (job.error() != QKeychain::NoError && job.error() != QKeychain::EntryNotFound)
        throw SecretStoreError(int(job.error()), job.errorString());
}
